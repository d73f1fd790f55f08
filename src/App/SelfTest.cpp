/*
 * Runs a fixed table of mixer changes as a chain of scheduled callbacks, so the event loop keeps
 * turning between them. The run first waits for the target to play, then each step acts, settles,
 * clears the levels, measures and is judged, and the judgement starts the next step. After the
 * last step it waits for the tap to go, sums up and finishes. The stages share m_step and a single
 * set of wait fields, so only one wait can be under way at a time. Settings are captured before
 * the first change and put back at the finish or by the destructor.
 */
#include "App/SelfTest.h"

#include "Audio/AudioPermission.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/log/Log.h"
#include "platform/posix/ReplaceFile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

constexpr auto kTargetWait = 10s;
constexpr auto kTapRemovalWait = 8s;
constexpr std::chrono::duration<double> kPoll = 200ms;
constexpr std::chrono::duration<double> kMeasuringWindow = 500ms;
// An input peak at or below this counts as silence, which also keeps judge from dividing by zero.
constexpr float kHearsNothing = 0.001f;
constexpr const char* kFakeCaller = "com.example.fake-call";

// The shortest decimal text that reads back as the same single-precision number.
std::string shortest(float value)
{
    std::array<char, 32> text {};
    // to_chars writes no terminating null, so the string is cut at the returned end pointer. The
    // shortest form of a float fits easily into 32 characters.
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), result.ptr);
}

bool startsWith(const std::string& text, std::string_view prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// expected is the ratio of output to input; settle is the time from the action to the start of the
// measuring window, which comes on top of it.
struct SelfTest::Step {
    std::string name;
    float expected = 0;
    Seconds settle;
    std::function<void(Mixer&, const std::string& target)> action;
};

// The order matters, as each step starts from the state the one before it left. "call ended" does
// nothing itself: the empty call set one step earlier is measured from 1.0 to 1.5 s after the end,
// and this step then waits 3 s more and measures from about 4.5 to 5.0 s.
std::vector<SelfTest::Step> SelfTest::measuredSteps()
{
    const MeetingState fakeCall { { kFakeCaller }, {}, {} };
    const auto volume
        = [](double level) { return [level](Mixer& mixer, const std::string& id) { mixer.setVolume(id, level); }; };
    return {
        { "volume 30%", 0.30f, 0.6s, volume(0.3) },
        // stores min(1.5, 2 with boost allowed, else 1)
        { "150% is capped to 100%", 1.00f, 0.6s, volume(1.5) },
        { "mute", 0.0f, 0.6s, [](Mixer& mixer, const std::string& id) { mixer.toggleMute(id); } },
        // a volume write also unmutes
        { "unmute at 50%", 0.50f, 0.6s, volume(0.5) },
        { "call starts → ducked to 30%", 0.30f, 1.2s,
            [fakeCall](Mixer& mixer, const std::string& id) {
                // Full volume first, so that the expected 0.30 is the duck level from prepare and
                // owes nothing to the 50% of the step before.
                mixer.setVolume(id, 1.0);
                mixer.setSelfTestMeeting(fakeCall);
            } },
        // the empty call keeps real call detection out until the finish
        { "call still holding (1s after end)", 0.30f, 1.0s,
            [](Mixer& mixer, const std::string&) { mixer.setSelfTestMeeting(MeetingState {}); } },
        { "call ended → back to 100%", 1.00f, 3.0s, [](Mixer&, const std::string&) {} },
        { "focus mode at 40%", 0.40f, 0.6s,
            [](Mixer& mixer, const std::string& id) {
                mixer.selectMode("focus");
                mixer.setVolume(id, 0.4);
            } },
        { "normal mode back to 100%", 1.00f, 0.6s,
            [](Mixer& mixer, const std::string&) { mixer.selectMode("normal"); } },
    };
}

SelfTest::SelfTest(Mixer& mixer, std::string target)
    : SelfTest(mixer, std::move(target), Environment {})
{
}

SelfTest::SelfTest(Mixer& mixer, std::string target, Environment environment)
    : m_mixer(mixer)
    , m_target(std::move(target))
    , m_environment(std::move(environment))
    , m_steps(measuredSteps())
    , m_self(std::make_shared<SelfTest*>(this))
{
    if (!m_environment.schedule)
        m_environment.schedule = &platform::dispatch::MainQueue::asyncAfter;
}

SelfTest::~SelfTest()
{
    // quitting is the one way to end a run early, and it must not leave the steps' settings behind
    if (m_began && !m_finished)
        restoreSettings();
}

void SelfTest::run(std::function<void()> finished)
{
    m_onFinished = std::move(finished);
    // the run begins on a later pass of the event loop, so that the launch goes on first
    after(Seconds::zero(), &SelfTest::begin);
}

void SelfTest::begin()
{
    // The snapshot has to come before m_began is set: the destructor restores from it as soon as
    // that flag is true.
    m_snapshot = m_mixer.selfTestSnapshot();
    m_began = true;
    log("target " + m_target + ", permission " + std::string(AudioPermission::name(AudioPermission::status())));
    waitFor(kTargetWait, &SelfTest::targetIsPlaying, &SelfTest::targetFound);
}

void SelfTest::after(Seconds delay, void (SelfTest::*next)())
{
    // The work holds only a weak pointer, so a timer that comes due after the run was destroyed
    // finds nothing to lock and does nothing.
    m_environment.schedule(
        std::chrono::duration_cast<std::chrono::nanoseconds>(delay), [self = std::weak_ptr<SelfTest*>(m_self), next] {
            if (const auto alive = self.lock())
                ((**alive).*next)();
        });
}

void SelfTest::waitFor(
    std::chrono::seconds limit, bool (SelfTest::*condition)() const, void (SelfTest::*then)(bool met))
{
    m_deadline = platform::dispatch::Clock::current().now() + limit;
    m_waitCondition = condition;
    m_waitThen = then;
    poll();
}

void SelfTest::poll()
{
    // The condition is read before the clock, so a condition that holds at a late look still
    // counts as met.
    const bool met = (this->*m_waitCondition)();
    if (met || platform::dispatch::Clock::current().now() > m_deadline) {
        (this->*m_waitThen)(met);
        // The follow-up may reach finish, whose callback can destroy this object, so no member may
        // be touched after it.
        return;
    }
    after(kPoll, &SelfTest::poll);
}

bool SelfTest::targetIsPlaying() const
{
    return m_mixer.selfTestIsPlaying(m_target);
}

void SelfTest::targetFound(bool playing)
{
    if (!playing) {
        fail("target is not playing within 10s");
        finish();
        return;
    }
    log("target playing");
    prepare();
}

void SelfTest::prepare()
{
    m_mixer.selectMode("normal");
    m_mixer.setDuckEnabled(true);
    m_mixer.setDuckLevel(0.3);
    m_step = 0;
    beginStep();
}

void SelfTest::beginStep()
{
    const Step& step = m_steps[m_step];
    step.action(m_mixer, m_target);
    after(step.settle, &SelfTest::measureStep);
}

void SelfTest::measureStep()
{
    // Clears the peaks gathered while the change was settling; judgeStep then sees only those of
    // the 500 ms window.
    m_mixer.selfTestResetLevels(m_target);
    after(kMeasuringWindow, &SelfTest::judgeStep);
}

void SelfTest::judgeStep()
{
    const Step& step = m_steps[m_step];
    const Verdict verdict = judge(step.name, step.expected, m_mixer.selfTestLevels(m_target));
    if (verdict.failed)
        fail(verdict.line);
    else
        log(verdict.line);
    if (++m_step < m_steps.size()) {
        beginStep();
        return;
    }
    // The last step left the target at 100% in normal mode, the state in which its tap is expected
    // to go.
    waitFor(kTapRemovalWait, &SelfTest::tapIsGone, &SelfTest::tapRemoved);
}

bool SelfTest::tapIsGone() const
{
    return !m_mixer.selfTestHasTap(m_target);
}

void SelfTest::tapRemoved(bool removed)
{
    if (removed)
        log("PASS tap removed at 100%");
    else
        fail("tap still present at 100% after 8s");
    summarise();
}

void SelfTest::summarise()
{
    log(m_failures == 0 ? std::string("ALL PASS") : std::to_string(m_failures) + " FAILED");
    finish();
}

void SelfTest::finish()
{
    // Restoring comes before the flush, so that the settings written out are the user's and not
    // those of the last step. This path is also taken when the target never played.
    restoreSettings();
    (m_environment.defaults ? *m_environment.defaults : platform::defaults::UserDefaults::standard()).synchronize();
    write();
    // Set before the callback, so that a destructor run from inside it does not restore a second
    // time. The callback is moved into a local for the same reason: it outlives the run.
    m_finished = true;
    // the program may end this run from inside the call
    if (const auto finished = std::move(m_onFinished))
        finished();
}

void SelfTest::restoreSettings()
{
    m_mixer.setModes(m_snapshot.modes);
    m_mixer.setCurrentModeID(m_snapshot.current);
    m_mixer.setAllowBoost(m_snapshot.boost);
    m_mixer.setDuckEnabled(m_snapshot.duck);
    // No value, unlike an empty MeetingState, lifts the override and lets real call detection back
    // in.
    m_mixer.setSelfTestMeeting(std::nullopt);
}

SelfTest::Verdict SelfTest::judge(std::string_view name, float expected, std::optional<std::pair<float, float>> levels)
{
    const std::string title(name);
    if (!levels) {
        // at 100 % the Mixer may drop the tap
        if (expected == 1.0f)
            return { "PASS " + title + ": no tap needed at 100%", false };
        return { title + ": no tap", true };
    }
    const auto [in, out] = *levels;
    // Written as a negated comparison so that a NaN input is caught here as well.
    if (!(in > kHearsNothing))
        return { title + ": tap hears nothing (input " + shortest(in) + ")", true };
    const float ratio = out / in;
    // The tolerance is 8% of the expected ratio but at least 0.06, the floor applying below 0.75.
    // At 1.00 it is 0.08; at 0.30 it would be 0.024, so 0.06 is used: an input of 0.5 and an
    // output of 0.16 give 0.32 and pass. For mute the floor is all there is, as 8% of zero would
    // demand perfect silence.
    const float tolerance = std::max(0.08f * expected, 0.06f);
    const bool pass = std::fabs(ratio - expected) <= tolerance;
    std::array<char, 64> figures {};
    std::snprintf(figures.data(), figures.size(), "out/in = %.3f (expect %.2f, in %.3f)", static_cast<double>(ratio),
        static_cast<double>(expected), static_cast<double>(in));
    return { std::string(pass ? "PASS " : "FAIL ") + title + ": " + figures.data(), !pass };
}

void SelfTest::log(const std::string& line)
{
    m_lines.push_back(line);
    // the line is data, never a format: lines hold "%"
    platform::log::write("Varnick selftest: " + line);
}

void SelfTest::fail(const std::string& line)
{
    ++m_failures;
    // A line from judge about a wrong ratio already begins with FAIL, while those about a missing
    // tap or silence do not; the check avoids a doubled prefix.
    log(startsWith(line, "FAIL") ? line : "FAIL " + line);
}

void SelfTest::write() const
{
    std::string text;
    for (const std::string& line : m_lines)
        text += line + '\n';
    std::string problem;
    // a report that cannot be written is not an error of the run: its lines are in the system log
    platform::posix::replaceFile(m_environment.reportPath, text, problem);
}
