/*
 * Checks how a bundle finds its Info.plist and resource folders and how it reads values from the
 * property list. The search cases build a small install tree in a temporary folder and add
 * candidates from the least to the most preferred, while the reading cases use the shipped file, a
 * dictionary made in memory, or damaged files. A list that cannot be used must leave an empty
 * dictionary and one log line.
 */
#include "platform/bundle/Bundle.h"

#include "platform/log/Log.h"
#include "support/CapturingSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace platform::bundle {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text)
{
    // The parent folders are made first, because an output stream creates a file but no folders.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(BundleTest, ReadsTheShippedInfoPlist)
{
    const Bundle bundle(fs::path(VARNICK_RESOURCES_DIR) / "Info.plist");
    EXPECT_EQ(bundle.bundleIdentifier(), "com.dorrin.varnick");
    EXPECT_EQ(bundle.string("CFBundleName"), "Varnick");
    EXPECT_EQ(bundle.string("CFBundleShortVersionString"), "1.0.0");
    for (const char* key : { "VKCrashReportDSN", "VKTelemetryAppID", "VKContactEmail" })
        EXPECT_EQ(bundle.string(key), "") << key;
    EXPECT_EQ(bundle.object("NoSuchKey"), std::nullopt);
}

TEST(BundleTest, TheBuildPutsTheInfoPlistWhereTheProgramLooks)
{
    const auto found = Bundle::findInfoPlist(VARNICK_BIN_DIR);
    ASSERT_TRUE(found);
    // Compares the parsed dictionaries, so the two files may differ in place and layout but not in
    // content.
    EXPECT_EQ(Bundle(*found).infoDictionary(), Bundle(fs::path(VARNICK_RESOURCES_DIR) / "Info.plist").infoDictionary());
}

TEST(BundleTest, LooksBesideTheExecutableFirstThenInShare)
{
    const testsupport::TempDir prefix;
    const auto bin = prefix / "bin";
    fs::create_directories(bin);
    EXPECT_EQ(Bundle::findInfoPlist(bin), std::nullopt);

    writeFile(prefix / "share/varnick/Info.plist", "");
    EXPECT_EQ(Bundle::findInfoPlist(bin), prefix / "share/varnick/Info.plist");

    // The copy in share stays where it is, so only the order of the search can make this one win.
    writeFile(bin / "Info.plist", "");
    EXPECT_EQ(Bundle::findInfoPlist(bin), bin / "Info.plist");
}

TEST(BundleTest, ResourceFoldersAreFoundLikeTheInfoPlist)
{
    const testsupport::TempDir prefix;
    const auto bin = prefix / "bin";
    fs::create_directories(bin);
    EXPECT_EQ(Bundle::findResource(bin, "chrome"), std::nullopt);

    fs::create_directories(prefix / "share/varnick/chrome");
    EXPECT_EQ(Bundle::findResource(bin, "chrome"), prefix / "share/varnick/chrome");

    fs::create_directories(bin / "chrome");
    EXPECT_EQ(Bundle::findResource(bin, "chrome"), bin / "chrome");
}

TEST(BundleTest, AStringReadOfAnotherTypeGivesNothing)
{
    const Bundle bundle(plist::Dictionary { { "VKCrashReportDSN", plist::Value(42) } });
    EXPECT_EQ(bundle.string("VKCrashReportDSN"), std::nullopt);
    EXPECT_EQ(bundle.object("VKCrashReportDSN"), plist::Value(42));
    EXPECT_EQ(bundle.bundleIdentifier(), std::nullopt);
}

TEST(BundleTest, AMissingOrUnreadableInfoPlistGivesAnEmptyDictionaryAndOneLogLine)
{
    const testsupport::TempDir dir;
    writeFile(dir / "garbage.plist", "<plist><dict><key>CFBundleIdentifier</key>");
    // This one is well formed, but its root is an array where a dictionary is needed.
    writeFile(dir / "array.plist", "<plist><array><string>com.dorrin.varnick</string></array></plist>");
    for (const char* name : { "missing.plist", "garbage.plist", "array.plist" }) {
        // A new sink for each file, made before the bundle, keeps the count of one to that file's
        // own line.
        const log::CapturingSink log;
        const Bundle bundle(dir / name);
        EXPECT_TRUE(bundle.infoDictionary().empty()) << name;
        EXPECT_EQ(log.lines().size(), 1u) << name;
        EXPECT_TRUE(log.contains(name)) << name;
    }
}

} // namespace
} // namespace platform::bundle
