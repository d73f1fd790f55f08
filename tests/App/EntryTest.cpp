// The program's entry, run as a separate process the way a user starts it.
#include "support/TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Starts the program with a private configuration folder and no reachable audio server.
ProgramRun runVarnick(const testsupport::TempDir& home, const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(home.path().string()));
    env.insert("PIPEWIRE_RUNTIME_DIR", QString::fromStdString(home.path().string()));
    env.remove("PIPEWIRE_REMOTE");
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VARNICK_EXECUTABLE), arguments);
    ProgramRun run;
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

TEST(Entry, ListPrintsTheListingAndExitsEvenWithASelfTestRequested)
{
    testsupport::TempDir home;
    const ProgramRun run = runVarnick(home, { "--selftest", "com.spotify.client", "--list" });

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "오디오 프로세스 0개, 권한: unknown\n");
}

TEST(Entry, MigrationRunsOnEveryStartAlsoWithList)
{
    testsupport::TempDir home;
    runVarnick(home, { "--list" });

    const auto domainFile = home / "config" / "varnick" / "com.dorrin.varnick.plist";
    ASSERT_TRUE(std::filesystem::exists(domainFile));
}

// The tray application with a private configuration folder, no audio server, no session bus and no display.
QProcessEnvironment trayEnvironment(const testsupport::TempDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(home.path().string()));
    env.insert("PIPEWIRE_RUNTIME_DIR", QString::fromStdString(home.path().string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("PIPEWIRE_REMOTE");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    return env;
}

// Without --list the tray application runs until the session ends it, which is a normal end.
TEST(Entry, WithoutListNothingGoesToStandardOutputAndTerminationEndsNormally)
{
    testsupport::TempDir home;
    QProcess process;
    process.setProcessEnvironment(trayEnvironment(home));
    process.start(QStringLiteral(VARNICK_EXECUTABLE), {});
    ASSERT_TRUE(process.waitForStarted(5000));
    EXPECT_FALSE(process.waitForFinished(1500)) << "the application keeps running";
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10000));

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(process.readAllStandardOutput().toStdString(), "");
}

// The settings file is a pipe that the test feeds: the program stays in its load for as long as the
// test wants, as it would reading a very large file.
class QuitDuringLoad : public ::testing::TestWithParam<int> { };

TEST_P(QuitDuringLoad, EndsTheProgramAtOnceAndNormallyAndLeavesTheFileAlone)
{
    testsupport::TempDir home;
    const auto folder = home / "config" / "varnick";
    std::filesystem::create_directories(folder);
    const auto file = folder / "com.dorrin.varnick.plist";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    QProcess process;
    process.setProcessEnvironment(trayEnvironment(home));
    process.start(QStringLiteral(VARNICK_EXECUTABLE), {});
    ASSERT_TRUE(process.waitForStarted(5000));

    // the pipe takes a writer once the program has opened it to read its settings
    int writer = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (writer < 0 && std::chrono::steady_clock::now() < deadline && process.state() == QProcess::Running) {
        writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(writer, 0) << "the program never opened its settings file";
    const std::string start = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n<key>look</key>";
    EXPECT_EQ(::write(writer, start.data(), start.size()), static_cast<ssize_t>(start.size()));
    EXPECT_FALSE(process.waitForFinished(300)) << "the program is still loading";

    ::kill(static_cast<pid_t>(process.processId()), GetParam());
    const bool ended = process.waitForFinished(5000);
    ::close(writer);
    ASSERT_TRUE(ended);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(std::filesystem::is_fifo(file));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitDuringLoad, ::testing::Values(SIGTERM, SIGINT));

} // namespace
