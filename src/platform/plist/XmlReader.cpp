/*
 * Turns property-list text into a Value by recursive descent over a QXmlStreamReader. The document
 * step checks the root element, then each value is dispatched on its element name to the
 * dictionary, array or scalar reader, and containers come back to the same dispatch for their
 * children. All of them share the stream position: a value reader starts on its element's start
 * tag and, when it succeeds, leaves the stream on the matching end tag. A failure travels up as an
 * empty optional, while the reason stays in the Reader until parseXml copies it out.
 */
#include "platform/plist/IsoDate.h"
#include "platform/plist/XmlCodec.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <charconv>

namespace platform::plist {
namespace {

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string_view withoutPlus(std::string_view text)
{
    return !text.empty() && text.front() == '+' ? text.substr(1) : text;
}

// Integers and reals, also "inf", "-infinity" and "nan"; from_chars takes no leading '+', which the format allows.
template <class Number> std::optional<Number> number(std::string_view text)
{
    // Trimming comes first, since a plus sign behind leading whitespace would otherwise stay and
    // be refused.
    text = withoutPlus(trimmed(text));
    Number result {};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    // The whole text has to be consumed: "12abc" stops at the "a" and "3.5" read as an integer
    // stops at the point, so both give nothing.
    if (text.empty() || error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return result;
}

// Whitespace is taken out before decoding because the strict decoding option refuses any character
// outside the alphabet, and the writer breaks its base64 into indented lines. Empty text gives
// empty data, not a failure.
std::optional<Data> base64(std::string_view text)
{
    QByteArray compact;
    compact.reserve(static_cast<qsizetype>(text.size()));
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            compact.append(c);
    }
    const auto decoded
        = QByteArray::fromBase64Encoding(compact, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return Data(decoded.decoded.begin(), decoded.decoded.end());
}

class Reader {
public:
    // The byte array is a copy, so the reader does not depend on the caller's text staying alive.
    explicit Reader(std::string_view text)
        : m_xml(QByteArray(text.data(), static_cast<qsizetype>(text.size())))
    {
    }

    std::optional<Value> document();
    const std::string& error() const { return m_error; }

private:
    enum class Token { Start, End, Done };

    std::optional<Token> next();
    std::optional<Value> value(int level);
    std::optional<Value> dictionary(int level);
    std::optional<Value> array(int level);
    std::optional<Value> scalar();
    std::optional<std::string> elementText();
    template <class T> std::optional<Value> valid(std::optional<T> parsed, const std::string& element);
    bool atStart(std::optional<Token> token, QLatin1StringView name) const;
    // Reads the elements of a container up to its end tag; readChild starts at each one's start tag.
    template <class ReadChild> bool children(ReadChild readChild);
    // The returned nullopt converts to whichever optional the calling function returns, so a
    // failure is one return statement.
    std::nullopt_t fail(const std::string& reason);
    // The same for the callbacks of children, which answer with a bool.
    bool failed(const std::string& reason)
    {
        fail(reason);
        return false;
    }

    QXmlStreamReader m_xml;
    std::string m_error;
};

std::nullopt_t Reader::fail(const std::string& reason)
{
    // The first reason wins. When next() meets malformed XML, its caller may go on to report
    // something more general, such as a missing value, and that must not hide the parser's own
    // message and line.
    if (m_error.empty())
        m_error = "line " + std::to_string(m_xml.lineNumber()) + ": " + reason;
    return std::nullopt;
}

// The next element boundary; comments, processing instructions and whitespace between elements are skipped.
std::optional<Reader::Token> Reader::next()
{
    for (;;) {
        switch (m_xml.readNext()) {
        case QXmlStreamReader::StartElement:
            return Token::Start;
        case QXmlStreamReader::EndElement:
            return Token::End;
        case QXmlStreamReader::EndDocument:
            return Token::Done;
        case QXmlStreamReader::Invalid:
            return fail(m_xml.errorString().toStdString());
        case QXmlStreamReader::Characters:
            // Indentation arrives as characters too; only other text is an error here, because the
            // text of keys and scalars is read by elementText and does not pass through this loop.
            if (!m_xml.isWhitespace())
                return fail("text outside a value");
            break;
        default:
            break;
        }
    }
}

bool Reader::atStart(std::optional<Token> token, QLatin1StringView name) const
{
    // An empty token, meaning that next() failed, compares unequal to Start, so failure needs no
    // separate test.
    return token == Token::Start && m_xml.name() == name;
}

std::optional<Value> Reader::document()
{
    if (!atStart(next(), QLatin1StringView("plist")))
        return fail("the document is not a property list");
    // An empty plist element gives End here and is refused.
    if (next() != Token::Start)
        return fail("the property list holds no value");
    auto root = value(0);
    if (!root)
        return std::nullopt;
    // The root value has consumed its own end tag, so the next boundary must be the end of plist;
    // a second value would show up as Start.
    if (next() != Token::End)
        return fail("the property list holds more than one value");
    if (next() != Token::Done)
        return fail("content after the property list");
    return root;
}

std::optional<Value> Reader::value(int level)
{
    // The root is level 0, so levels 0 to 511 are accepted. Scalars count as well: one inside the
    // array at level 511 would be at level 512 and is refused.
    if (level >= kMaxDepth)
        return fail("values nested too deeply");
    if (m_xml.name() == QLatin1StringView("dict"))
        return dictionary(level);
    if (m_xml.name() == QLatin1StringView("array"))
        return array(level);
    return scalar();
}

template <class ReadChild> bool Reader::children(ReadChild readChild)
{
    for (;;) {
        const auto token = next();
        // This end tag is the container's own, provided that readChild has read each child through
        // to its end tag. An empty container ends here at once.
        if (token == Token::End)
            return true;
        if (token != Token::Start || !readChild())
            return false;
    }
}

std::optional<Value> Reader::dictionary(int level)
{
    Dictionary entries;
    const bool complete = children([&] {
        if (m_xml.name() != QLatin1StringView("key"))
            return failed("a dictionary entry does not start with a key");
        // Moves from the key's start tag to its end tag, so that the following next() finds the
        // start of the value.
        auto key = elementText();
        if (!key)
            return false;
        if (next() != Token::Start)
            return failed("key \"" + *key + "\" has no value");
        auto entry = value(level + 1);
        // A repeated key is not an error; the last value replaces the earlier ones.
        if (entry)
            entries.insert_or_assign(std::move(*key), std::move(*entry));
        return entry.has_value();
    });
    return complete ? std::optional<Value>(std::move(entries)) : std::nullopt;
}

std::optional<Value> Reader::array(int level)
{
    Array elements;
    const bool complete = children([&] {
        auto element = value(level + 1);
        if (element)
            elements.push_back(std::move(*element));
        return element.has_value();
    });
    return complete ? std::optional<Value>(std::move(elements)) : std::nullopt;
}

std::optional<std::string> Reader::elementText()
{
    // Reads up to the element's end tag and raises an error on a nested element. Empty text is a
    // valid result, so only hasError tells a failure from an empty element.
    const QString text = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    if (m_xml.hasError())
        return fail(m_xml.errorString().toStdString());
    return text.toStdString();
}

std::optional<Value> Reader::scalar()
{
    // Copied before the text is read, because name() is a view into a reader that is about to move
    // on.
    const std::string name = m_xml.name().toString().toStdString();
    const auto text = elementText();
    if (!text)
        return std::nullopt;
    // Strings keep their whitespace as it stands, while numbers and dates are trimmed and base64
    // is stripped of it.
    if (name == "string")
        return Value(*text);
    if (name == "true" || name == "false") {
        // Even a single space between the tags is refused.
        if (!text->empty())
            return fail("<" + name + "> holds text");
        return Value(name == "true");
    }
    if (name == "integer")
        return valid(number<std::int64_t>(*text), name);
    if (name == "real")
        return valid(number<double>(*text), name);
    if (name == "date")
        return valid(isodate::parse(trimmed(*text)), name);
    if (name == "data")
        return valid(base64(*text), name);
    return fail("unknown element <" + name + ">");
}

// The parsed type picks the Value constructor, so a real element holding "1" stays a real and does
// not become an integer.
template <class T> std::optional<Value> Reader::valid(std::optional<T> parsed, const std::string& element)
{
    if (!parsed)
        return fail("<" + element + "> does not hold a valid value");
    return Value(std::move(*parsed));
}

} // namespace

std::optional<Value> parseXml(std::string_view text, std::string* error)
{
    Reader reader(text);
    auto value = reader.document();
    // The caller's string is written only on failure and keeps its old content otherwise.
    if (!value && error)
        *error = reader.error();
    return value;
}

} // namespace platform::plist
