/*
 * Holds the text behind the opaque string reference, from its creation to its release.
 */
#include "platform/coreaudio/CFString.h"

namespace platform::coreaudio {

class CFStringObject {
public:
    explicit CFStringObject(std::string_view text)
        : m_text(text)
    {
    }
    const std::string& text() const { return m_text; }

private:
    const std::string m_text;
};

CFStringRef CFStringCreateWithUTF8(std::string_view text)
{
    return new CFStringObject(text);
}

std::string CFStringGetUTF8(CFStringRef string)
{
    return string ? string->text() : std::string();
}

void CFRelease(CFStringRef string)
{
    // No reference count is kept: one release ends the string for every copy of the pointer.
    delete string;
}

} // namespace platform::coreaudio
