// The program's entry, run as a separate process the way a user starts it.
#include "support/TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <filesystem>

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

// Without --list the tray application runs until the session ends it, which is a normal end.
TEST(Entry, WithoutListNothingGoesToStandardOutputAndTerminationEndsNormally)
{
    testsupport::TempDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(home.path().string()));
    env.insert("PIPEWIRE_RUNTIME_DIR", QString::fromStdString(home.path().string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("PIPEWIRE_REMOTE");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VARNICK_EXECUTABLE), {});
    ASSERT_TRUE(process.waitForStarted(5000));
    EXPECT_FALSE(process.waitForFinished(1500)) << "the application keeps running";
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10000));

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(process.readAllStandardOutput().toStdString(), "");
}

} // namespace
