#pragma once

#include "platform/plist/Value.h"

#include <optional>
#include <string>
#include <string_view>

// The XML property-list format: a <plist version="1.0"> document holding one value.
namespace platform::plist {

// Parses a document. Malformed XML, another root element, unknown elements, numbers out of range,
// bad base64, bad dates and nesting deeper than kMaxDepth give nothing, with the reason in *error.
std::optional<Value> parseXml(std::string_view text, std::string* error = nullptr);

// Writes a document: XML header, DOCTYPE, one tab per level. Dates keep whole seconds, as the format
// does. Gives nothing when the value cannot be read back as written (a string or key that is not
// UTF-8 or holds a character XML cannot carry, nesting deeper than kMaxDepth).
std::optional<std::string> writeXml(const Value& value, std::string* error = nullptr);

// Whether writeXml would write the value, found without writing it, with the reason in *error.
bool canWriteXml(const Value& value, std::string* error = nullptr);
// The same for a key and its value as one entry of the document's top-level dictionary.
bool canWriteXml(std::string_view key, const Value& value, std::string* error = nullptr);

// How deeply arrays and dictionaries may nest, so that hostile input cannot exhaust the stack.
inline constexpr int kMaxDepth = 512;

} // namespace platform::plist
