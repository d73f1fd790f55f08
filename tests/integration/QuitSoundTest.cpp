// The program itself on a private audio server with real players that it holds at half level: ended by
// the session (SIGTERM), all of them are back at full level at once, nothing of the program is left in
// the audio server's routing, and the end counts as a normal one; started a second time where no
// session bus can tell the two apart, the second start is refused and the players stay at half level.
// Started and ended beside a player saved at 75 %, neither it nor an untouched player drops out.
#include "integration/AudioSession.h"

#include "Core/Defaults.h"
#include "Core/ModeCoding.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/workspace/Workspace.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using namespace std::chrono_literals;
using namespace testsupport;

constexpr int kRate = MonitorRecording::kRate;
constexpr double kBlockSeconds = 0.05;
constexpr std::size_t kBlockFrames = static_cast<std::size_t>(kRate * kBlockSeconds);
// The players' tone at full level (peak 0.5) and at the half level the program holds them to.
constexpr double kFull = 0.5;

// Ends a player process with the test.
struct EndProcess {
    void operator()(QProcess* process) const
    {
        process->kill();
        process->waitForFinished(5000);
        delete process;
    }
};
using PlayerProcess = std::unique_ptr<QProcess, EndProcess>;

struct Player {
    std::string name;
    int frequency;
    PlayerProcess process;
    std::string bundleID;
};

// A player that is an application of its own: the audio server's player program under another name.
PlayerProcess startPlayer(
    const std::filesystem::path& folder, const std::string& name, int frequency, int seconds = 600)
{
    const auto program = folder / name;
    std::filesystem::copy_file("/usr/bin/pw-cat", program, std::filesystem::copy_options::overwrite_existing);
    const auto wav = folder / (name + ".wav");
    runTool(QStringLiteral("sox"),
        { "-n", "-r", "48000", "-c", "2", "-b", "16", QString::fromStdString(wav.string()), "synth",
            QString::number(seconds), "sine", QString::number(frequency), "vol", "0.5" });
    PlayerProcess process(new QProcess);
    process->start(QString::fromStdString(program.string()), { "--playback", QString::fromStdString(wav.string()) });
    process->waitForStarted(5000);
    return process;
}

// Every application at `volume` in the saved Normal mode, as the user left it; with the moving icon off,
// an application at 100 % has no tap.
void saveLevels(const std::vector<Player>& players, double volume = 0.5, bool liveIcon = true)
{
    auto modes = Defaults::modes();
    for (auto& mode : modes) {
        if (mode.id != "normal")
            continue;
        for (const auto& player : players)
            mode.apps[player.bundleID] = AppSetting { volume, false };
    }
    platform::defaults::UserDefaults defaults(
        "com.dorrin.varnick", std::filesystem::path(qEnvironmentVariable("XDG_CONFIG_HOME").toStdString()) / "varnick");
    const auto json = encodeModes(modes);
    ASSERT_TRUE(json);
    defaults.set("modes", platform::plist::Data(json->begin(), json->end()));
    defaults.set("currentMode", std::string("normal"));
    defaults.set("liveIcon", liveIcon);
    ASSERT_TRUE(defaults.synchronize());
}

// The program on the audio session, with no display and no session bus (the session's environment).
void startProgram(QProcess& varnick, const QStringList& arguments = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    varnick.setProcessEnvironment(env);
    varnick.start(QStringLiteral(VARNICK_EXECUTABLE), arguments);
}

void findBundleIDs(std::vector<Player>& players)
{
    for (auto& player : players) {
        const auto app
            = platform::workspace::shared().runningApplication(static_cast<pid_t>(player.process->processId()));
        ASSERT_TRUE(app && app->bundleIdentifier) << player.name;
        player.bundleID = *app->bundleIdentifier;
    }
}

// The speakers' level once it has come down to the limit (the program's taps are in place), or the last
// one measured.
std::optional<double> levelOnceBelow(const std::filesystem::path& folder, double limit)
{
    std::optional<double> level;
    for (int attempt = 0; attempt < 30; ++attempt) {
        level = measureSpeakerLevel(folder, 300ms);
        if (level && *level < limit)
            break;
    }
    return level;
}

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

TEST(QuitSound, TerminationPutsThreeHalvedApplicationsBackAtFullLevel)
{
    AudioSession session;
    ASSERT_TRUE(session.isRunning());
    const auto folder = session.stateDir();

    std::vector<Player> players;
    for (const auto& [name, frequency] :
        { std::pair { "alpha-player", 440 }, { "beta-player", 660 }, { "gamma-player", 880 } })
        players.push_back({ name, frequency, startPlayer(folder, name, frequency), {} });
    findBundleIDs(players);
    ASSERT_NE(players[0].bundleID, players[1].bundleID);
    saveLevels(players);

    QProcess varnick;
    varnick.setProcessChannelMode(QProcess::ForwardedChannels);
    startProgram(varnick);
    ASSERT_TRUE(varnick.waitForStarted(5000));

    // three tones at half level: the taps are in place
    const double halfTotal = std::sqrt(3.0) * kFull / std::sqrt(2.0) / 2;
    const auto level = levelOnceBelow(folder, halfTotal * 1.2);
    ASSERT_TRUE(level && *level < halfTotal * 1.2) << "the program did not lower the players: " << level.value_or(-1);

    MonitorRecording recording(folder / "quit.f32");
    ASSERT_TRUE(recording.isStarted());
    ASSERT_TRUE(spinUntil([&] { return recording.seconds() > 0.6; }));
    const double mark = recording.seconds();
    ASSERT_EQ(::kill(static_cast<pid_t>(varnick.processId()), SIGTERM), 0);
    ASSERT_TRUE(varnick.waitForFinished(10000));
    EXPECT_EQ(varnick.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(varnick.exitCode(), 0);
    runEventLoop(1500ms);
    const auto samples = recording.samples();

    const auto markBlock = static_cast<std::size_t>(mark / kBlockSeconds);
    std::size_t fullFrom = 0;
    for (const auto& player : players) {
        const auto amplitudes = toneAmplitudes(samples, player.frequency, kBlockFrames);
        ASSERT_GT(amplitudes.size(), markBlock + 20) << player.name;
        const std::vector<double> before(amplitudes.begin() + static_cast<std::ptrdiff_t>(markBlock - 8),
            amplitudes.begin() + static_cast<std::ptrdiff_t>(markBlock));
        EXPECT_NEAR(median(before), kFull / 2, 0.05) << player.name << " before the end";
        // from the first block on which this player stays at full level to the end of the recording
        std::size_t first = amplitudes.size();
        while (first > markBlock && amplitudes[first - 1] > kFull * 0.9)
            --first;
        ASSERT_LT(first, amplitudes.size() - 10) << player.name << " never came back to full level";
        fullFrom = std::max(fullFrom, first);
    }
    const double delay = static_cast<double>(fullFrom) * kBlockSeconds - mark;
    std::cout << "all three at full level " << delay << " s after the signal\n";
    EXPECT_LE(delay, 0.5);

    const auto metadata = runTool(QStringLiteral("pw-metadata"), { "-n", "default" });
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->find("target.object"), std::string::npos) << *metadata;
    EXPECT_EQ(metadata->find("target.node"), std::string::npos) << *metadata;
}

// Tones of whole periods in a 5 ms block, so that each block tells the two players apart.
constexpr int kLoweredTone = 1000;
constexpr int kUntouchedTone = 2000;
constexpr std::size_t kLapseFrames = kRate * 5 / 1000;
constexpr double kLapseSeconds = static_cast<double>(kLapseFrames) / kRate;
constexpr double kThreeQuarters = 0.75;
constexpr double kTolerance = 0.1; // of full level
// Around launch and quit: from the moment the program starts or is told to end to 150 ms after the player
// is at its new level.
constexpr std::size_t kAfterChangeBlocks = 30;
// The lowered player's level is read from 200 ms after it went down.
constexpr std::size_t kSettleBlocks = 40;
constexpr int kPlayerSeconds = 30;

// Each 5 ms block's amplitude of the tone, as a share of full level.
std::vector<double> shares(const std::vector<float>& samples, int frequency)
{
    auto amplitudes = toneAmplitudes(samples, frequency, kLapseFrames);
    for (double& amplitude : amplitudes)
        amplitude /= kFull;
    return amplitudes;
}

// The first block from `from` on that satisfies the condition, or the number of blocks.
template <class Condition> std::size_t firstBlock(const std::vector<double>& levels, std::size_t from, Condition holds)
{
    while (from < levels.size() && !holds(levels[from]))
        ++from;
    return from;
}

TEST(LaunchSound, APlayerSavedAtThreeQuartersAndAnUntouchedOneNeverDropOutAtLaunchOrQuit)
{
    AudioSession session;
    ASSERT_TRUE(session.isRunning());
    const auto folder = session.stateDir();
    std::vector<Player> lowered;
    lowered.push_back(
        { "lowered-player", kLoweredTone, startPlayer(folder, "lowered-player", kLoweredTone, kPlayerSeconds), {} });
    std::vector<Player> untouched;
    untouched.push_back({ "untouched-player", kUntouchedTone,
        startPlayer(folder, "untouched-player", kUntouchedTone, kPlayerSeconds), {} });
    findBundleIDs(lowered);
    findBundleIDs(untouched);
    // the untouched player untapped: a block in which it drops out too is one the whole graph missed
    saveLevels(lowered, kThreeQuarters, false);

    MonitorRecording recording(folder / "launch.f32");
    ASSERT_TRUE(recording.isStarted());
    ASSERT_TRUE(spinUntil([&] { return recording.seconds() > 0.5; }));
    const double launched = recording.seconds();
    QProcess varnick;
    varnick.setProcessChannelMode(QProcess::ForwardedChannels);
    startProgram(varnick);
    ASSERT_TRUE(varnick.waitForStarted(5000));
    runEventLoop(3000ms);
    const double quit = recording.seconds();
    ASSERT_EQ(::kill(static_cast<pid_t>(varnick.processId()), SIGTERM), 0);
    ASSERT_TRUE(varnick.waitForFinished(10000));
    EXPECT_EQ(varnick.exitCode(), 0);
    runEventLoop(1000ms);
    const auto samples = recording.samples();

    const auto lowering = shares(samples, kLoweredTone);
    const auto steady = shares(samples, kUntouchedTone);
    const auto launchBlock = static_cast<std::size_t>(launched / kLapseSeconds);
    const auto quitBlock = static_cast<std::size_t>(quit / kLapseSeconds);
    const std::size_t down = firstBlock(lowering, launchBlock, [](double level) { return level < 0.85; });
    ASSERT_LT(down + kSettleBlocks, quitBlock) << "the program did not lower the player";
    const std::size_t up = firstBlock(lowering, quitBlock, [](double level) { return level > 0.9; });
    ASSERT_LT(up + kAfterChangeBlocks, lowering.size()) << "the player did not come back to full level";
    const std::vector<double> held(lowering.begin() + static_cast<std::ptrdiff_t>(down + kSettleBlocks),
        lowering.begin() + static_cast<std::ptrdiff_t>(quitBlock));
    EXPECT_NEAR(median(held), kThreeQuarters, 0.05);

    // between full level and 75 % all along, but for a block the whole graph missed
    const auto judge = [&](std::size_t from, std::size_t to, const char* moment) {
        for (std::size_t block = from; block < to && block < steady.size(); ++block) {
            const bool loweredWrong = lowering[block] < kThreeQuarters - kTolerance || lowering[block] > 1 + kTolerance;
            const bool steadyWrong = steady[block] < 1 - kTolerance || steady[block] > 1 + kTolerance;
            const bool machine = lowering[block] < kThreeQuarters - kTolerance && steady[block] < 1 - kTolerance;
            if ((loweredWrong || steadyWrong) && !machine) {
                ADD_FAILURE() << "at " << moment << ", " << static_cast<double>(block) * kLapseSeconds
                              << " s: the lowered player at " << lowering[block] << ", the untouched one at "
                              << steady[block] << " of full level";
            }
        }
    };
    judge(launchBlock, down + kAfterChangeBlocks, "launch");
    judge(quitBlock, up + kAfterChangeBlocks, "quit");
}

TEST(SecondStart, WithoutASessionBusASecondStartIsRefusedAndThePlayerStaysAtHalfLevel)
{
    AudioSession session;
    ASSERT_TRUE(session.isRunning());
    const auto folder = session.stateDir();
    std::vector<Player> players;
    players.push_back({ "delta-player", 440, startPlayer(folder, "delta-player", 440), {} });
    findBundleIDs(players);
    saveLevels(players);

    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    startProgram(first);
    ASSERT_TRUE(first.waitForStarted(5000));
    const double half = kFull / std::sqrt(2.0) / 2;
    const auto lowered = levelOnceBelow(folder, half * 1.2);
    ASSERT_TRUE(lowered && *lowered < half * 1.2) << "the program did not lower the player: " << lowered.value_or(-1);

    // an earlier self test's report, which a refused one must not leave to pass for its own
    const std::filesystem::path report = "/tmp/varnick-selftest.txt";
    std::ofstream(report) << "ALL PASS\n";
    for (const QStringList& arguments : { QStringList {}, QStringList { "--selftest", players[0].bundleID.c_str() } }) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess second;
        startProgram(second, arguments);
        ASSERT_TRUE(second.waitForFinished(10000)) << "the second start keeps running";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 1);
        EXPECT_TRUE(second.readAllStandardError().contains("Varnick is already running"));
    }
    EXPECT_FALSE(std::filesystem::exists(report)) << "an earlier self test's report is left";

    // the listing is a diagnostic of its own, not a second start
    QProcess listing;
    startProgram(listing, { "--list" });
    ASSERT_TRUE(listing.waitForFinished(10000));
    EXPECT_EQ(listing.exitCode(), 0);
    EXPECT_TRUE(listing.readAllStandardOutput().startsWith("오디오 프로세스"));

    const auto level = measureSpeakerLevel(folder, 500ms);
    ASSERT_TRUE(level);
    EXPECT_NEAR(*level, half, half * 0.1);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
}

} // namespace
