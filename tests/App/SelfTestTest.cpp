// The self test over a Mixer on the fake audio system, in simulated time: every 50 ms the target's
// tap renders one buffer of its sound and the Mixer ticks, and the self test's sleeps end when the
// clock reaches them.
#include "App/SelfTest.h"

#include "Model/MixerFixture.h"
#include "platform/log/Log.h"
#include "support/CapturingSink.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace ca = platform::coreaudio;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;

namespace modeltest {
namespace {

using namespace std::chrono_literals;
using Monotonic = platform::dispatch::Clock::Monotonic;

constexpr pid_t kPid = 1001;
constexpr ca::AudioObjectID kObject = 11;
constexpr float kTone = 0.5f;

class SelfTestTest : public MixerFixture {
protected:
    void SetUp() override
    {
        addApp(kPid, kMusic, "Spotify", { kObject });
        // nothing watches: no popover and no moving icon, so a tap back at 100 % goes
        mixer().setLiveIcon(false);
    }

    SelfTest::Environment environment()
    {
        SelfTest::Environment environment;
        environment.defaults = &defaults();
        environment.reportPath = m_dir / "report.txt";
        environment.schedule = [this](std::chrono::nanoseconds delay, std::function<void()> work) {
            m_wakeups.push_back({ m_clock.monotonic() + delay, std::move(work) });
        };
        return environment;
    }

    // Starts the Mixer (its tick driven from here) and a self test of the target.
    SelfTest& startSelfTest(const std::string& target)
    {
        start();
        m_test = std::make_unique<SelfTest>(mixer(), target, environment());
        m_test->run([this] { ++m_finishedCalls; });
        return *m_test;
    }

    // Simulated time: the earliest of the next tick and the next wakeup happens first.
    void runFor(std::chrono::milliseconds duration)
    {
        const Monotonic end = m_clock.monotonic() + duration;
        while (m_clock.monotonic() < end) {
            const auto wakeup = std::min_element(
                m_wakeups.begin(), m_wakeups.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            if (wakeup != m_wakeups.end() && wakeup->first <= m_nextTick && wakeup->first <= end) {
                m_clock.advance(std::max(wakeup->first - m_clock.monotonic(), std::chrono::nanoseconds::zero()));
                auto work = std::move(wakeup->second);
                m_wakeups.erase(wakeup);
                work();
            } else if (m_nextTick <= end) {
                m_clock.advance(m_nextTick - m_clock.monotonic());
                m_nextTick += 50ms;
                // the buffer before the tick: the meters' decay then falls between the tap's last buffer and
                // a reading, as it does every few ticks on a real audio server
                renderBuffer();
                peer().step();
            } else {
                m_clock.advance(end - m_clock.monotonic());
            }
        }
    }
    void runToFinish()
    {
        for (int second = 0; second < 120 && !m_test->isFinished(); ++second)
            runFor(1s);
        ASSERT_TRUE(m_test->isFinished());
    }

    // One buffer of the target's sound through its tap, as the audio server's cycle does.
    void renderBuffer()
    {
        const ProcessTap* tap = peer().tap(kMusic);
        if (!tap)
            return;
        std::vector<float> heard(2 * 256);
        for (std::size_t i = 0; i < heard.size(); ++i)
            heard[i] = (i / 2) % 2 == 0 ? m_amplitude : -m_amplitude;
        std::vector<float> played(heard.size());
        ca::AudioBuffer inBuffer { 2, static_cast<ca::UInt32>(heard.size() * sizeof(float)), heard.data() };
        ca::AudioBuffer outBuffer { 2, static_cast<ca::UInt32>(played.size() * sizeof(float)), played.data() };
        const ca::AudioBufferList input { 1, &inBuffer };
        ca::AudioBufferList output { 1, &outBuffer };
        m_backend->runIOCycle(tap->aggregateID(), input, output);
    }

    std::string report() const
    {
        std::ifstream in(m_dir / "report.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::vector<std::pair<Monotonic, std::function<void()>>> m_wakeups;
    Monotonic m_nextTick = m_clock.monotonic() + 50ms;
    float m_amplitude = kTone;
    std::unique_ptr<SelfTest> m_test;
    int m_finishedCalls = 0;
};

TEST_F(SelfTestTest, AHealthyVolumePathPassesEveryStepAndTheTapGoesAtTheEnd)
{
    platform::log::CapturingSink log;
    const SelfTest& test = startSelfTest(kMusic);
    runToFinish();

    // the three steps at 100 % may meet the tap still there or already gone
    const auto atFull = [](const std::string& name) {
        return ::testing::AnyOf(
            "PASS " + name + ": out/in = 1.000 (expect 1.00, in 0.500)", "PASS " + name + ": no tap needed at 100%");
    };
    EXPECT_THAT(test.lines(),
        ElementsAre("target com.spotify.client, permission granted", "target playing",
            "PASS volume 30%: out/in = 0.300 (expect 0.30, in 0.500)", atFull("150% is capped to 100%"),
            "PASS mute: out/in = 0.000 (expect 0.00, in 0.500)",
            "PASS unmute at 50%: out/in = 0.500 (expect 0.50, in 0.500)",
            "PASS call starts → ducked to 30%: out/in = 0.300 (expect 0.30, in 0.500)",
            "PASS call still holding (1s after end): out/in = 0.300 (expect 0.30, in 0.500)",
            atFull("call ended → back to 100%"), "PASS focus mode at 40%: out/in = 0.400 (expect 0.40, in 0.500)",
            atFull("normal mode back to 100%"), "PASS tap removed at 100%", "ALL PASS"));
    EXPECT_EQ(test.failures(), 0);
    EXPECT_EQ(m_finishedCalls, 1);

    // every line reaches the system log as it stands, "%" and all
    std::vector<std::string> logged;
    for (const std::string& line : log.lines()) {
        if (line.starts_with("Varnick selftest: "))
            logged.push_back(line.substr(18));
    }
    EXPECT_EQ(logged, test.lines());

    std::string expected;
    for (const std::string& line : test.lines())
        expected += line + "\n";
    EXPECT_EQ(report(), expected);
}

TEST_F(SelfTestTest, ATargetThatDoesNotPlayGivesTheTwoLineReportAfterTenSeconds)
{
    addApp(1002, kVlc, "VLC", { 12 }, false);
    for (const std::string& target : { std::string(kVlc), std::string("org.example.absent") }) {
        SCOPED_TRACE(target);
        startSelfTest(target);
        runFor(9900ms);
        EXPECT_FALSE(m_test->isFinished());
        runFor(400ms);
        ASSERT_TRUE(m_test->isFinished());
        EXPECT_EQ(report(), "target " + target + ", permission granted\nFAIL target is not playing within 10s\n");
        EXPECT_EQ(m_test->failures(), 1);
        EXPECT_EQ(m_backend->callCount(ca::FakeBackend::Call::CreateProcessTap), 0);
        relaunch();
    }
}

TEST_F(SelfTestTest, ATargetThatStartsLateIsWaitedFor)
{
    setPlaying(kObject, false);
    startSelfTest(kMusic);
    runFor(3s);
    setPlaying(kObject, true);
    runToFinish();
    EXPECT_EQ(m_test->lines().back(), "ALL PASS");
}

// What the faults the self test exists to find look like in its report.
TEST_F(SelfTestTest, FaultsOfTheVolumePathAreFailedAndCounted)
{
    struct Case {
        const char* fault;
        std::function<void(Mixer&, float& amplitude)> arrange;
        std::vector<std::string> failed;
        std::string summary;
    };
    const Case cases[] = {
        { "boost allowed", [](Mixer& m, float&) { m.setAllowBoost(true); },
            { "FAIL 150% is capped to 100%: out/in = 1.500 (expect 1.00, in 0.500)" }, "1 FAILED" },
        { "metering keeps the tap", [](Mixer& m, float&) { m.setLiveIcon(true); },
            { "FAIL tap still present at 100% after 8s" }, "1 FAILED" },
        { "both",
            [](Mixer& m, float&) {
                m.setAllowBoost(true);
                m.setLiveIcon(true);
            },
            { "FAIL 150% is capped to 100%: out/in = 1.500 (expect 1.00, in 0.500)",
                "FAIL tap still present at 100% after 8s" },
            "2 FAILED" },
        // the target goes silent once it was seen playing
        { "the tap hears nothing", [](Mixer&, float& amplitude) { amplitude = 0.0f; },
            { "FAIL volume 30%: tap hears nothing (input 0)",
                "FAIL 150% is capped to 100%: tap hears nothing (input 0)", "FAIL mute: tap hears nothing (input 0)",
                "FAIL unmute at 50%: tap hears nothing (input 0)",
                "FAIL call starts → ducked to 30%: tap hears nothing (input 0)",
                "FAIL call still holding (1s after end): tap hears nothing (input 0)",
                "FAIL call ended → back to 100%: tap hears nothing (input 0)",
                "FAIL focus mode at 40%: tap hears nothing (input 0)",
                "FAIL normal mode back to 100%: tap hears nothing (input 0)" },
            "9 FAILED" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        mixer().setLiveIcon(false);
        mixer().setAllowBoost(false);
        m_amplitude = kTone;
        c.arrange(mixer(), m_amplitude);
        startSelfTest(kMusic);
        runToFinish();
        std::vector<std::string> failed;
        std::copy_if(m_test->lines().begin(), m_test->lines().end(), std::back_inserter(failed),
            [](const std::string& line) { return line.starts_with("FAIL"); });
        EXPECT_THAT(failed, ElementsAreArray(c.failed));
        EXPECT_EQ(m_test->failures(), static_cast<int>(c.failed.size()));
        EXPECT_EQ(m_test->lines().back(), c.summary);
        // with the tap kept for metering, the steps at 100 % still measure a ratio near 1 and pass
        if (mixer().liveIcon()) {
            EXPECT_THAT(m_test->lines()[10], StartsWith("PASS normal mode back to 100%: out/in = 1.000"));
        }
        m_test.reset();
        relaunch();
        m_wakeups.clear();
    }
}

TEST_F(SelfTestTest, TheUsersSettingsAreBackAndSavedAfterTheRun)
{
    mixer().selectMode("focus");
    mixer().setVolume(kMusic, 0.7);
    mixer().setDuckEnabled(false);
    mixer().setAllowBoost(true);
    const Mixer::SelfTestSnapshot before = mixer().selfTestSnapshot();

    startSelfTest(kMusic);
    runFor(6s);
    // while it runs, the steps' settings are in force
    EXPECT_EQ(mixer().currentModeID(), "normal");
    EXPECT_TRUE(mixer().duckEnabled());
    EXPECT_TRUE(mixer().selfTestMeeting().has_value());
    runToFinish();

    const auto check = [&](const Mixer& m) {
        EXPECT_EQ(m.modes(), before.modes);
        EXPECT_EQ(m.currentModeID(), "focus");
        EXPECT_FALSE(m.duckEnabled());
    };
    check(mixer());
    EXPECT_TRUE(mixer().allowBoost());
    EXPECT_FALSE(mixer().selfTestMeeting().has_value());
    // the finish flushed the settings: the next launch reads them from the file (where boost is
    // stored, though every launch starts with it off)
    m_test.reset();
    relaunch();
    platform::defaults::UserDefaults reread("com.dorrin.varnick", m_dir.path());
    EXPECT_EQ(reread.boolValue("allowBoost"), true);
    Mixer next(reread, std::make_unique<RecordingBridge>(), MixerServices {});
    check(next);
}

// Quitting during the run: the settings are the user's again, and nothing more happens.
TEST_F(SelfTestTest, ARunEndedEarlyPutsTheSettingsBackAndDoesNothingMore)
{
    mixer().selectMode("focus");
    mixer().setDuckEnabled(false);
    const Mixer::SelfTestSnapshot before = mixer().selfTestSnapshot();
    startSelfTest(kMusic);
    runFor(5s);
    ASSERT_FALSE(m_wakeups.empty());
    ASSERT_NE(mixer().modes(), before.modes);

    m_test.reset();
    EXPECT_EQ(mixer().modes(), before.modes);
    EXPECT_EQ(mixer().currentModeID(), "focus");
    EXPECT_FALSE(mixer().duckEnabled());
    EXPECT_FALSE(mixer().selfTestMeeting().has_value());
    runFor(40s);
    EXPECT_EQ(m_finishedCalls, 0);
    EXPECT_EQ(mixer().modes(), before.modes);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "report.txt"));
}

TEST_F(SelfTestTest, AReportThatCannotBeWrittenStillFinishesTheRun)
{
    platform::log::CapturingSink log;
    start();
    auto env = environment();
    env.reportPath = m_dir / "no-such-folder" / "report.txt";
    m_test = std::make_unique<SelfTest>(mixer(), "org.example.absent", env);
    m_test->run([this] { ++m_finishedCalls; });
    runFor(11s);
    EXPECT_EQ(m_finishedCalls, 1);
    EXPECT_TRUE(log.contains("Varnick selftest: FAIL target is not playing within 10s"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "no-such-folder"));
}

// The program quits from the finish, which ends the run's object inside its own call.
TEST_F(SelfTestTest, TheFinishMayEndTheRun)
{
    start();
    m_test = std::make_unique<SelfTest>(mixer(), "org.example.absent", environment());
    m_test->run([this] {
        ++m_finishedCalls;
        m_test.reset();
    });
    runFor(11s);
    EXPECT_EQ(m_finishedCalls, 1);
    EXPECT_EQ(m_test, nullptr);
}

TEST(SelfTestJudgement, RatiosAreJudgedInSinglePrecisionWithTheirTolerance)
{
    struct Case {
        float expected;
        std::optional<std::pair<float, float>> levels; // input, output
        const char* line;
        bool failed;
    };
    const Case cases[] = {
        // tolerance 0.06 up to an expectation of 0.75, 8 % above
        { 0.30f, std::pair(0.5f, 0.135f), "PASS step: out/in = 0.270 (expect 0.30, in 0.500)", false },
        { 0.50f, std::pair(0.5f, 0.30f), "FAIL step: out/in = 0.600 (expect 0.50, in 0.500)", true },
        { 1.00f, std::pair(0.5f, 0.535f), "PASS step: out/in = 1.070 (expect 1.00, in 0.500)", false },
        { 1.00f, std::pair(0.5f, 0.545f), "FAIL step: out/in = 1.090 (expect 1.00, in 0.500)", true },
        { 0.0f, std::pair(0.5f, 0.03f), "PASS step: out/in = 0.060 (expect 0.00, in 0.500)", false },
        { 0.0f, std::pair(0.5f, 0.5f), "FAIL step: out/in = 1.000 (expect 0.00, in 0.500)", true },
        // the input must be above 0.001
        { 0.30f, std::pair(0.001f, 0.0003f), "step: tap hears nothing (input 0.001)", true },
        { 0.30f, std::pair(0.0015f, 0.00045f), "PASS step: out/in = 0.300 (expect 0.30, in 0.002)", false },
        { 0.30f, std::pair(0.0f, 0.0f), "step: tap hears nothing (input 0)", true },
        { 0.30f, std::pair(0.00025f, 0.0f), "step: tap hears nothing (input 0.00025)", true },
        // only at 100 % may the tap be gone
        { 1.00f, std::nullopt, "PASS step: no tap needed at 100%", false },
        { 0.30f, std::nullopt, "step: no tap", true },
        { 0.0f, std::nullopt, "step: no tap", true },
    };
    for (const Case& c : cases) {
        const SelfTest::Verdict verdict = SelfTest::judge("step", c.expected, c.levels);
        EXPECT_EQ(verdict.line, c.line);
        EXPECT_EQ(verdict.failed, c.failed) << c.line;
    }
}

} // namespace
} // namespace modeltest
