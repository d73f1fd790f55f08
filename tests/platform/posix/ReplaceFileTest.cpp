/*
 * Checks that replaceFile() puts a whole new file at a name, or leaves what was there and gives a
 * reason in problem. The tests read back the contents and list the folder, which would show a
 * temporary file left behind.
 */
#include "platform/posix/ReplaceFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using platform::posix::replaceFile;

namespace {

std::string contents(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> names(const std::filesystem::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no fixed order, so they are sorted for comparison.
    std::sort(found.begin(), found.end());
    return found;
}

TEST(ReplaceFile, WritesANewFileAndReplacesAnOldOneWholeLeavingNothingBeside)
{
    testsupport::TempDir dir;
    std::string problem;
    ASSERT_TRUE(replaceFile(dir / "report.txt", "a much longer first text\n", problem)) << problem;
    EXPECT_EQ(contents(dir / "report.txt"), "a much longer first text\n");
    // The second text is the shorter one: written over the old file without truncation, it would
    // leave the tail of the first behind.
    ASSERT_TRUE(replaceFile(dir / "report.txt", "short\n", problem)) << problem;
    EXPECT_EQ(contents(dir / "report.txt"), "short\n");
    EXPECT_EQ(names(dir.path()), std::vector<std::string> { "report.txt" });
}

// A link planted at the name is replaced by the file, never written through.
TEST(ReplaceFile, ALinkAtTheNameIsReplacedNotFollowed)
{
    testsupport::TempDir dir;
    {
        // The temporary stream closes at the end of the statement, so the text is written out
        // before the link is made.
        std::ofstream(dir / "victim") << "keep me";
    }
    std::filesystem::create_symlink(dir / "victim", dir / "report.txt");
    std::string problem;
    ASSERT_TRUE(replaceFile(dir / "report.txt", "report\n", problem)) << problem;
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "report.txt"));
    EXPECT_EQ(contents(dir / "report.txt"), "report\n");
    EXPECT_EQ(contents(dir / "victim"), "keep me");
}

TEST(ReplaceFile, AFileThatCannotBeWrittenLeavesTheOldOneAndSaysWhy)
{
    testsupport::TempDir dir;
    std::string problem;
    EXPECT_FALSE(replaceFile(dir / "missing" / "report.txt", "text", problem));
    EXPECT_NE(problem.find("cannot create a temporary file"), std::string::npos) << problem;

    // a folder at the name cannot be replaced by a file
    std::filesystem::create_directory(dir / "taken");
    // Cleared so that the reason checked next comes from this call alone.
    problem.clear();
    EXPECT_FALSE(replaceFile(dir / "taken", "text", problem));
    EXPECT_NE(problem.find("cannot replace"), std::string::npos) << problem;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken"));
    // No temporary file may remain after the failed replacement either.
    EXPECT_EQ(names(dir.path()), std::vector<std::string> { "taken" });
}

} // namespace
