// The self test against a real tone player on a private audio server: the Mixer, its taps and the
// self test's own timers all real, as `varnick --selftest <bundle id>` runs them.
#include "integration/SessionMixerTest.h"

#include "App/SelfTest.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using namespace testsupport;

class SelfTestSoundTest : public SessionMixerTest {
protected:
    // Runs the self test of the target to its finish (the real timers of the main run loop).
    std::vector<std::string> runSelfTest(const std::string& target)
    {
        SelfTest::Environment environment;
        environment.defaults = m_defaults.get();
        environment.reportPath = m_session.stateDir() / "report.txt";
        SelfTest test(*m_mixer, target, environment);
        int finished = 0;
        test.run([&] { ++finished; });
        EXPECT_TRUE(spinUntil([&] { return finished > 0; }, 60s));
        EXPECT_EQ(finished, 1);
        return test.lines();
    }

    std::string report() const
    {
        std::ifstream in(m_session.stateDir() / "report.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(SelfTestSoundTest, EveryStepPassesAgainstARealPlayer)
{
    TonePlayer player(TonePlayer::Tool::PwPlay, m_session.stateDir());
    const std::string id = bundleIDOf(player.pid());
    ASSERT_FALSE(id.empty());
    const Mixer::SelfTestSnapshot before = m_mixer->selfTestSnapshot();

    const std::vector<std::string> lines = runSelfTest(id);

    ASSERT_EQ(lines.size(), 13u) << report();
    EXPECT_EQ(lines[0], "target " + id + ", permission granted");
    EXPECT_EQ(lines[1], "target playing");
    for (std::size_t i = 2; i < 11; ++i)
        EXPECT_THAT(lines[i], ::testing::StartsWith("PASS ")) << report();
    EXPECT_EQ(lines[11], "PASS tap removed at 100%");
    EXPECT_EQ(lines[12], "ALL PASS");
    std::string expected;
    for (const std::string& line : lines)
        expected += line + "\n";
    EXPECT_EQ(report(), expected);

    const Mixer::SelfTestSnapshot after = m_mixer->selfTestSnapshot();
    EXPECT_EQ(after.modes, before.modes);
    EXPECT_EQ(after.current, before.current);
    EXPECT_FALSE(m_mixer->selfTestHasTap(id));
}

TEST_F(SelfTestSoundTest, ATargetThatDoesNotPlayGivesTheTwoLineReport)
{
    // an application that only records, and one that does not run at all
    Recorder recorder("test-mic", m_session.stateDir() / "mic.wav");
    const std::string recording = bundleIDOf(recorder.pid());
    ASSERT_FALSE(recording.empty());
    ASSERT_TRUE(spinUntil([&] { return m_mixer->meeting().apps.count(recording) > 0; }));
    for (const std::string& target : { recording, std::string("org.example.absent") }) {
        SCOPED_TRACE(target);
        const std::vector<std::string> lines = runSelfTest(target);
        EXPECT_EQ(report(), "target " + target + ", permission granted\nFAIL target is not playing within 10s\n");
        EXPECT_EQ(lines.size(), 2u);
        EXPECT_FALSE(m_mixer->selfTestHasTap(target));
    }
}

} // namespace
