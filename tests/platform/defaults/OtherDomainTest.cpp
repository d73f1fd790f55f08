/*
 * Checks the free functions that read a domain without a UserDefaults object. Each test puts files
 * in place through the fixture, reads them with copyKeyList and copyAppValue, and then looks at
 * the folder to see that reading changed nothing.
 */
#include "DefaultsFixture.h"

#include "platform/defaults/UserDefaults.h"

namespace platform::defaults {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

class OtherDomainTest : public DefaultsFixture { };

TEST_F(OtherDomainTest, ReadsKeysAndValuesWithoutWritingTheDomain)
{
    const Dictionary old {
        { "modes", Value(plist::Data { '[', ']' }) },
        { "duckEnabled", Value(false) },
        { "excluded", Value(Array { Value("us.zoom.xos") }) },
    };
    writeDomain("com.example.varnick", old);
    // Kept as raw text so that even a rewrite with equal values but different formatting would
    // show.
    const std::string before = readText(fileOf("com.example.varnick"));

    // The keys are expected in sorted order, not in the order they were listed above.
    EXPECT_EQ(copyKeyList("com.example.varnick"), (std::vector<std::string> { "duckEnabled", "excluded", "modes" }));
    for (const auto& [key, value] : old)
        EXPECT_EQ(copyAppValue(key, "com.example.varnick"), value) << key;
    EXPECT_EQ(copyAppValue("look", "com.example.varnick"), std::nullopt);

    EXPECT_EQ(readText(fileOf("com.example.varnick")), before);
    EXPECT_EQ(folderEntries(), std::vector<std::string> { "com.example.varnick.plist" });
}

TEST_F(OtherDomainTest, AMissingOrUnreadableDomainGivesNothingAndStaysAsItIs)
{
    EXPECT_EQ(copyKeyList("com.example.none"), std::nullopt);
    EXPECT_EQ(copyAppValue("modes", "com.example.none"), std::nullopt);
    EXPECT_EQ(copyKeyList("../varnick/com.example.none"), std::nullopt);

    writeText("com.example.broken", "<plist><dict><key>modes</key>");
    EXPECT_EQ(copyKeyList("com.example.broken"), std::nullopt);
    EXPECT_EQ(copyAppValue("modes", "com.example.broken"), std::nullopt);
    // Unlike UserDefaults, these readers leave a damaged file under its own name and make no copy.
    EXPECT_EQ(folderEntries(), std::vector<std::string> { "com.example.broken.plist" });

    writeDomain("com.example.empty", {});
    // A domain that exists but is empty gives an empty list, which callers can tell from the
    // nothing of a missing one.
    EXPECT_EQ(copyKeyList("com.example.empty"), std::vector<std::string> {});
}

} // namespace
} // namespace platform::defaults
