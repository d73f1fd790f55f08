// `varnick --selftest <bundle id>` as a user starts it: the program itself on a virtual display with a
// tray host inside a private session bus (display-session.sh), against a real player on a private
// audio server, with the settings of the run in the audio session's own folder.
#include "integration/AudioSession.h"

#include "platform/workspace/Workspace.h"

#include <QProcess>
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace testsupport;

const std::filesystem::path kReport = "/tmp/varnick-selftest.txt";

class SelfTestProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.isRunning());
        std::filesystem::remove(kReport);
    }

    // Settings of the run in which the moving icon is off, so that nothing keeps the target's tap at 100 %.
    static void turnMovingIconOff()
    {
        const auto folder = std::filesystem::path(qEnvironmentVariable("XDG_CONFIG_HOME").toStdString()) / "varnick";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "com.dorrin.varnick.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
               "\t<key>liveIcon</key>\n\t<false/>\n</dict>\n</plist>\n";
    }

    std::string bundleIDOf(qint64 pid) const
    {
        const auto app = platform::workspace::shared().runningApplication(static_cast<pid_t>(pid));
        return app && app->bundleIdentifier ? *app->bundleIdentifier : "";
    }

    // Runs the program to its end on a display and bus of its own; its exit status, or nothing when it
    // crashed or did not end within a minute and a half.
    static std::optional<int> runProgram(const QStringList& arguments)
    {
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(
            QStringLiteral(VARNICK_DISPLAY_SESSION), QStringList { QStringLiteral(VARNICK_EXECUTABLE) } + arguments);
        if (!program.waitForFinished(90'000)) {
            program.kill();
            program.waitForFinished(2000);
            return std::nullopt;
        }
        return program.exitStatus() == QProcess::NormalExit ? std::optional(program.exitCode()) : std::nullopt;
    }

    static std::string report()
    {
        std::ifstream in(kReport);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Runs the self test against a real player and checks the report up to its measured steps, which
    // must all pass; gives the lines after them.
    std::vector<std::string> runAgainstAPlayer()
    {
        TonePlayer player(TonePlayer::Tool::PwPlay, m_session.stateDir());
        const std::string id = bundleIDOf(player.pid());
        EXPECT_FALSE(id.empty());
        EXPECT_EQ(runProgram({ QStringLiteral("--selftest"), QString::fromStdString(id) }), 0);

        std::istringstream lines(report());
        std::vector<std::string> read;
        for (std::string line; std::getline(lines, line);)
            read.push_back(line);
        if (read.size() < 11) {
            ADD_FAILURE() << report();
            return {};
        }
        EXPECT_EQ(read[0], "target " + id + ", permission granted");
        EXPECT_EQ(read[1], "target playing");
        for (std::size_t i = 2; i < 11; ++i)
            EXPECT_THAT(read[i], ::testing::StartsWith("PASS ")) << report();
        return { read.begin() + 11, read.end() };
    }

    AudioSession m_session;
};

// As a user starts it: the moving icon is on, its meters keep the target's tap, and only the tap's
// removal at the end fails.
TEST_F(SelfTestProgramTest, WithTheDefaultSettingsEveryStepPassesAndTheMeteredTapStays)
{
    EXPECT_THAT(runAgainstAPlayer(), ::testing::ElementsAre("FAIL tap still present at 100% after 8s", "1 FAILED"))
        << report();
}

TEST_F(SelfTestProgramTest, WithTheMovingIconOffEveryStepPassesAndTheProgramEnds)
{
    turnMovingIconOff();
    EXPECT_THAT(runAgainstAPlayer(), ::testing::ElementsAre("PASS tap removed at 100%", "ALL PASS")) << report();
}

TEST_F(SelfTestProgramTest, ATargetThatDoesNotPlayGivesTheTwoLineReport)
{
    EXPECT_EQ(runProgram({ QStringLiteral("--selftest"), QStringLiteral("org.example.absent") }), 0);
    EXPECT_EQ(report(), "target org.example.absent, permission granted\nFAIL target is not playing within 10s\n");
}

} // namespace
