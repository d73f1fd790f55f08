#pragma once

#include "Model/Mixer.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::defaults {
class UserDefaults;
}

// The end-to-end test of the volume path against one application that plays sound
// (`varnick --selftest <bundle id>`): it drives the running Mixer through volume, mute, call and mode
// changes, judges after each how loud the application's tap plays against what it hears, logs every
// line and writes them all to a report file, puts the user's settings back and then says it has
// finished (the program quits there). Main thread only; the Mixer's timer keeps running meanwhile.
class SelfTest final {
public:
    static constexpr const char* kReportPath = "/tmp/varnick-selftest.txt";

    // Runs the work on the main thread after the delay. The program's is a timer of the main run loop.
    using Scheduler = std::function<void(std::chrono::nanoseconds delay, std::function<void()> work)>;

    // What the run touches besides the Mixer; the program leaves every field at its default.
    struct Environment {
        // The settings flushed at the finish; nullptr: the standard user defaults.
        platform::defaults::UserDefaults* defaults = nullptr;
        std::filesystem::path reportPath = kReportPath;
        // Empty: timers of the main run loop.
        Scheduler schedule;
    };

    // One judged step: its line and whether it counts as a failure.
    struct Verdict {
        std::string line;
        bool failed = false;
    };

    // The Mixer must outlive the self test.
    SelfTest(Mixer& mixer, std::string target);
    SelfTest(Mixer& mixer, std::string target, Environment environment);
    // A run still under way stops where it is: the user's settings are put back, but no further
    // step runs, no report is written and `finished` is never called.
    ~SelfTest();
    SelfTest(const SelfTest&) = delete;
    SelfTest& operator=(const SelfTest&) = delete;

    // Starts the run and returns at once. `finished` is called once on the main thread, after the
    // user's settings are back and the report is written. Call once.
    void run(std::function<void()> finished);

    const std::string& target() const { return m_target; }
    // Every line logged so far.
    const std::vector<std::string>& lines() const { return m_lines; }
    int failures() const { return m_failures; }
    bool isFinished() const { return m_finished; }

    // The judgement of a step that expects the tap to play at `expected` of what it hears, from the
    // tap's (input peak, output peak), or nothing when the application has no tap.
    static Verdict judge(std::string_view name, float expected, std::optional<std::pair<float, float>> levels);

private:
    struct Step;
    using Seconds = std::chrono::duration<double>;

    static std::vector<Step> measuredSteps();

    void after(Seconds delay, void (SelfTest::*next)());
    void begin();
    // Polls the condition until it holds or the limit has passed, then goes on with whether it held.
    void waitFor(std::chrono::seconds limit, bool (SelfTest::*condition)() const, void (SelfTest::*then)(bool met));
    void poll();
    bool targetIsPlaying() const;
    void targetFound(bool playing);
    void prepare();
    void beginStep();
    void measureStep();
    void judgeStep();
    bool tapIsGone() const;
    void tapRemoved(bool removed);
    void summarise();
    void finish();
    void restoreSettings();
    void log(const std::string& line);
    void fail(const std::string& line);
    void write() const;

    Mixer& m_mixer;
    const std::string m_target;
    Environment m_environment;
    std::vector<std::string> m_lines;
    int m_failures = 0;

    Mixer::SelfTestSnapshot m_snapshot;
    std::vector<Step> m_steps;
    std::size_t m_step = 0;
    std::chrono::system_clock::time_point m_deadline;
    bool (SelfTest::*m_waitCondition)() const = nullptr;
    void (SelfTest::*m_waitThen)(bool met) = nullptr;
    std::function<void()> m_onFinished;
    bool m_began = false;
    bool m_finished = false;
    // What scheduled work holds of the run: it lets go when the run is destroyed.
    std::shared_ptr<SelfTest*> m_self;
};
