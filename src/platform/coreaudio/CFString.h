#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace platform::coreaudio {

class CFDictionary;

// An immutable string handed out through the C-style calls as one pointer; whoever receives one
// from a "create" or "copy" owns it and gives it back with CFRelease.
class CFStringObject;
using CFStringRef = const CFStringObject*;
static_assert(sizeof(CFStringRef) == 8, "a string property is read as one 8-byte pointer");
// The options argument of calls that take a dictionary; the program only ever passes null.
using CFDictionaryRef = const CFDictionary*;

CFStringRef CFStringCreateWithUTF8(std::string_view text);
// The text of the string; empty for a null reference.
std::string CFStringGetUTF8(CFStringRef string);
void CFRelease(CFStringRef string);

// Owns one CFString reference and releases it when it goes.
class ScopedCFString {
public:
    ScopedCFString() = default;
    // Takes over a reference the caller owns.
    explicit ScopedCFString(CFStringRef string)
        : m_string(string)
    {
    }
    explicit ScopedCFString(std::string_view text)
        : m_string(CFStringCreateWithUTF8(text))
    {
    }
    ~ScopedCFString() { reset(); }
    ScopedCFString(ScopedCFString&& other) noexcept
        : m_string(std::exchange(other.m_string, nullptr))
    {
    }
    ScopedCFString& operator=(ScopedCFString&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_string = std::exchange(other.m_string, nullptr);
        }
        return *this;
    }
    ScopedCFString(const ScopedCFString&) = delete;
    ScopedCFString& operator=(const ScopedCFString&) = delete;

    CFStringRef get() const { return m_string; }
    explicit operator bool() const { return m_string != nullptr; }
    std::string str() const { return CFStringGetUTF8(m_string); }

    void reset()
    {
        if (m_string)
            CFRelease(std::exchange(m_string, nullptr));
    }

private:
    CFStringRef m_string = nullptr;
};

} // namespace platform::coreaudio
