/*
 * Writes a Value as an XML property list and can also tell beforehand whether that would succeed.
 * Writer walks the tree depth first and appends to one byte array through a QXmlStreamWriter,
 * placing the line breaks and tabs itself. The canWriteXml functions walk the same tree without
 * output, with their own UTF-8 and character checks. The two walks have to accept the same values,
 * so a change to the depth limit or the text rules in one belongs in the other too.
 */
#include "platform/plist/IsoDate.h"
#include "platform/plist/XmlCodec.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QXmlStreamWriter>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace platform::plist {
namespace {

// Base64 lines stay within a readable width whatever the indentation.
constexpr qsizetype kBase64LineLength = 68;

// Infinities and NaN get names that the reader's number parsing accepts once it has removed the
// plus sign. A whole number such as 1.0 comes out as "1" and still reads back as a real, because
// the element name decides the type.
std::string formatReal(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "+infinity" : "-infinity";
    char buffer[32];
    // The shortest form that reads back as the same double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminator, so the end pointer gives the length. The longest shortest
    // form of a double has 24 characters and fits the buffer.
    return std::string(buffer, result.ptr);
}

class Writer {
public:
    Writer()
        : m_xml(&m_out)
    {
    }

    std::optional<std::string> document(const Value& root);
    const std::string& error() const { return m_error; }

private:
    bool value(const Value& value, int level);
    // Writes an empty container as one tag, else each child on a line of its own, one level deeper.
    template <class Children, class WriteChild>
    bool container(QLatin1StringView element, const Children& children, int level, WriteChild writeChild);
    bool dictionary(const Dictionary& entries, int level);
    bool array(const Array& elements, int level);
    void data(const Data& bytes, int level);
    bool text(QLatin1StringView element, const std::string& text);
    void newLine(int level);
    bool fail(const std::string& reason);

    // Declared before the stream writer, which holds a pointer to it: it has to be built first and
    // destroyed last.
    QByteArray m_out;
    QXmlStreamWriter m_xml;
    std::string m_error;
};

bool Writer::fail(const std::string& reason)
{
    if (m_error.empty())
        m_error = reason;
    return false;
}

void Writer::newLine(int level)
{
    // The stream writer's automatic formatting is off by default, so line breaks between elements
    // come from here. Level 2 gives a line feed and two tabs.
    m_xml.writeCharacters(QLatin1Char('\n') + QString(level, QLatin1Char('\t')));
}

std::optional<std::string> Writer::document(const Value& root)
{
    m_xml.writeStartDocument();
    m_xml.writeCharacters(QStringLiteral("\n"));
    m_xml.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                  "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    m_xml.writeCharacters(QStringLiteral("\n"));
    m_xml.writeStartElement(QStringLiteral("plist"));
    m_xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    newLine(0);
    // On failure elements may still be open in the buffer; the partial text is dropped with the
    // Writer.
    if (!value(root, 0))
        return std::nullopt;
    newLine(0);
    m_xml.writeEndElement();
    m_xml.writeEndDocument();
    // Catches stream errors that no text check has reported, so that damaged output is not
    // returned as a success.
    if (m_xml.hasError()) {
        fail("the property list could not be written");
        return std::nullopt;
    }
    return m_out.toStdString();
}

bool Writer::value(const Value& value, int level)
{
    // The same limit and the same counting from level 0 as in the reader, so whatever passes here
    // is not too deep to be read back.
    if (level >= kMaxDepth)
        return fail("values nested too deeply");
    return value.visit([&](const auto& held) -> bool {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, bool>) {
            // Booleans are empty tags; the reader refuses text inside them.
            m_xml.writeEmptyElement(held ? QStringLiteral("true") : QStringLiteral("false"));
        } else if constexpr (std::is_same_v<Held, std::int64_t>) {
            m_xml.writeTextElement(QStringLiteral("integer"), QString::number(held));
        } else if constexpr (std::is_same_v<Held, double>) {
            m_xml.writeTextElement(QStringLiteral("real"), QString::fromStdString(formatReal(held)));
        } else if constexpr (std::is_same_v<Held, std::string>) {
            return text(QLatin1StringView("string"), held);
        } else if constexpr (std::is_same_v<Held, Data>) {
            data(held, level);
        } else if constexpr (std::is_same_v<Held, Date>) {
            m_xml.writeTextElement(QStringLiteral("date"), QString::fromStdString(isodate::format(held)));
        } else if constexpr (std::is_same_v<Held, Array>) {
            return array(held, level);
        } else {
            return dictionary(held, level);
        }
        return true;
    });
}

template <class Children, class WriteChild>
bool Writer::container(QLatin1StringView element, const Children& children, int level, WriteChild writeChild)
{
    if (children.empty()) {
        m_xml.writeEmptyElement(element);
        return true;
    }
    m_xml.writeStartElement(element);
    for (const auto& child : children) {
        // The level passed in is the container's own: children go one tab deeper, and the end tag
        // returns to the container's column. An array holding 1 at level 0 puts the integer
        // element behind one tab and the closing tag behind none.
        newLine(level + 1);
        if (!writeChild(child))
            return false;
    }
    newLine(level);
    m_xml.writeEndElement();
    return true;
}

bool Writer::dictionary(const Dictionary& entries, int level)
{
    // Entries come in the map's key order, so equal dictionaries give the same text.
    return container(QLatin1StringView("dict"), entries, level, [&](const auto& entry) {
        if (!text(QLatin1StringView("key"), entry.first))
            return false;
        // The container has already started a line for the key; this puts the value on its own
        // line at the same depth.
        newLine(level + 1);
        return value(entry.second, level + 1);
    });
}

bool Writer::array(const Array& elements, int level)
{
    return container(
        QLatin1StringView("array"), elements, level, [&](const Value& element) { return value(element, level + 1); });
}

void Writer::data(const Data& bytes, int level)
{
    const QByteArray encoded
        = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())).toBase64();
    m_xml.writeStartElement(QStringLiteral("data"));
    // The line length is a multiple of four, so each full line holds 17 whole base64 groups, or 51
    // bytes. 60 bytes encode to 80 characters and make lines of 68 and 12. Empty data skips the
    // loop and leaves only whitespace, which the reader strips back to empty data.
    for (qsizetype at = 0; at < encoded.size(); at += kBase64LineLength) {
        newLine(level);
        m_xml.writeCharacters(QString::fromLatin1(encoded.mid(at, kBase64LineLength)));
    }
    newLine(level);
    m_xml.writeEndElement();
}

bool Writer::text(QLatin1StringView element, const std::string& text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts lazily, when its result is assigned to a QString. Naming the type here
    // makes that happen before hasError is asked; with auto the check would come too early. Being
    // stateless, the decoder treats a sequence cut off at the end as an error and does not wait
    // for more input.
    const QString decoded = decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (decoder.hasError())
        return fail("a string is not UTF-8");
    m_xml.writeStartElement(element);
    // A carriage return written as is would read back as a line feed.
    const auto pieces = decoded.split(QLatin1Char('\r'));
    // A reference goes between neighbouring pieces, so "a\rb" becomes a, the reference, then b. A
    // carriage return at either end gives an empty piece there and is kept as well.
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            m_xml.writeEntityReference(QStringLiteral("#13"));
        m_xml.writeCharacters(pieces[i]);
    }
    m_xml.writeEndElement();
    // The writer flags characters that XML cannot carry (control characters, U+FFFE) and drops them.
    if (m_xml.hasError())
        return fail("a string holds a character that XML cannot carry");
    return true;
}

// The next code point of strict UTF-8 (no overlong form, no surrogate, nothing past U+10FFFF),
// advancing `at`; nothing for a malformed sequence.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& at)
{
    // The caller guarantees that at is inside the text. After a failure it may point into the
    // middle of a sequence, so scanning must stop there.
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80)
        return lead;
    // length counts the continuation bytes still to come, point starts with the payload bits of
    // the lead byte, and least is the smallest code point that needs this many bytes.
    int length = 0;
    char32_t point = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 1, point = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 2, point = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 3, point = lead & 0x07, least = 0x10000;
    } else {
        // A continuation byte with no lead byte before it ends up here, as do lead values of 0xF8
        // and above.
        return std::nullopt;
    }
    for (int i = 0; i < length; ++i, ++at) {
        if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80)
            return std::nullopt;
        // Each continuation byte adds six bits: E2 82 AC starts at 0x2, grows to 0x82 and ends as
        // 0x20AC.
        point = (point << 6) | (static_cast<unsigned char>(text[at]) & 0x3F);
    }
    // The lower bound catches overlong forms: C0 80 decodes to 0, which is below 0x80.
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return std::nullopt;
    return point;
}

// The characters of XML 1.0: the writer flags every other one.
bool isXmlCharacter(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

bool refuse(std::string* error, const char* reason)
{
    if (error)
        *error = reason;
    return false;
}

bool canWriteText(std::string_view text, std::string* error)
{
    // There is no step in the loop header because nextCodePoint moves the position by at least one
    // byte.
    for (std::size_t at = 0; at < text.size();) {
        const auto point = nextCodePoint(text, at);
        if (!point)
            return refuse(error, "a string is not UTF-8");
        if (!isXmlCharacter(*point))
            return refuse(error, "a string holds a character that XML cannot carry");
    }
    return true;
}

// Follows the nesting of Writer::value without producing output. Numbers, booleans, dates and data
// need only the depth check, since their text is generated from characters that XML can carry.
bool canWriteAt(const Value& value, int level, std::string* error)
{
    if (level >= kMaxDepth)
        return refuse(error, "values nested too deeply");
    return value.visit([&](const auto& held) -> bool {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, std::string>) {
            return canWriteText(held, error);
        } else if constexpr (std::is_same_v<Held, Array>) {
            // all_of stops at the first element that fails, so the reason reported is that of the
            // first problem in document order.
            return std::all_of(
                held.begin(), held.end(), [&](const Value& element) { return canWriteAt(element, level + 1, error); });
        } else if constexpr (std::is_same_v<Held, Dictionary>) {
            return std::all_of(held.begin(), held.end(), [&](const auto& entry) {
                return canWriteText(entry.first, error) && canWriteAt(entry.second, level + 1, error);
            });
        } else {
            return true;
        }
    });
}

} // namespace

bool canWriteXml(const Value& value, std::string* error)
{
    return canWriteAt(value, 0, error);
}

bool canWriteXml(std::string_view key, const Value& value, std::string* error)
{
    // The enclosing dictionary takes level 0, so the value starts at level 1 and has one level
    // less to nest in than a root value.
    return canWriteText(key, error) && canWriteAt(value, 1, error);
}

// Needs no earlier call to canWriteXml, as the Writer makes its own checks along the way. The
// error string is touched only on failure.
std::optional<std::string> writeXml(const Value& value, std::string* error)
{
    Writer writer;
    auto text = writer.document(value);
    if (!text && error)
        *error = writer.error();
    return text;
}

} // namespace platform::plist
