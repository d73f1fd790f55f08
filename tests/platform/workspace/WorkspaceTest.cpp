/*
 * Checks how a workspace turns processes into applications with an identifier, a name, an icon and
 * an activation policy. Most tests write a process tree, desktop entries and a search path into a
 * temporary folder, build a SystemWorkspace over them and ask it by pid or through the full
 * listing. Two further tests use the real process table and the replaceable shared workspace.
 */
#include "platform/workspace/SystemWorkspace.h"
#include "support/FakeWorkspace.h"

#include "platform/responsibility/ScriptedProc.h"
#include "support/TempDir.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::workspace;

namespace {

// Passed to the workspace as its own pid, so the process scripted under this number is the one
// expected to be an Accessory.
constexpr pid_t kOwnPid = 500;

// A scripted /proc with desktop entries in two data folders and one folder on the search path.
class ScriptedWorkspace : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_dir / "bin");
        m_proc.process(1, 0, "/sbin/init");
    }

    // The trailing action group carries a Name of its own: a reader that runs past the end of the
    // main group would report "Wrong".
    void desktopEntry(const std::string& dataDir, const std::string& relativePath, const std::string& body)
    {
        const auto file = m_dir / dataDir / "applications" / relativePath;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "[Desktop Entry]\nType=Application\n" << body << "\n[Desktop Action new]\nName=Wrong\n";
    }

    // The path is made canonical because it becomes the target of an exe link, which on a real
    // system holds the resolved path. Mode 0755 makes the file pass as a program on the search
    // path.
    std::string programOnPath(const std::string& name)
    {
        const auto file = m_dir / "bin" / name;
        std::ofstream(file) << "#!/bin/sh\n";
        ::chmod(file.c_str(), 0755);
        return std::filesystem::canonical(file).native();
    }

    // The home data folder is listed before usr, and that order decides which entry wins when both
    // hold the same id.
    SystemWorkspace workspace(uid_t user = ::getuid(), std::string locale = "ko_KR.UTF-8") const
    {
        return SystemWorkspace(
            { m_proc.root(), { m_dir / "home", m_dir / "usr" }, { m_dir / "bin" }, std::move(locale), user, kOwnPid });
    }

    testsupport::TempDir m_dir;
    // Must stay below m_dir, whose path its initializer uses.
    testsupport::ScriptedProc m_proc { m_dir / "proc" };
};

TEST_F(ScriptedWorkspace, NamesEachKindOfProcess)
{
    desktopEntry("usr", "org.example.Maps.desktop",
        "Name=Maps\nName[ko]=지도\nIcon=org.example.Maps\nExec=/usr/bin/flatpak run org.example.Maps");
    desktopEntry("usr", "google-chrome.desktop",
        "Name=Google Chrome\nIcon=google-chrome\nExec=/usr/bin/google-chrome-stable %U");
    // The subfolder becomes part of the id: kde/org.example.Player.desktop is expected as
    // kde-org.example.Player. The quoted path and the %U after it must not keep the entry from
    // matching /opt/player/bin/player.
    desktopEntry("usr", "kde/org.example.Player.desktop",
        "Name=Player\nName[ko_KR]=플레이어\nIcon=player\nExec=\"/opt/player/bin/player\" %U");
    // The program is the word after env and its assignment, found as bin/tool on the scripted
    // search path, so pid 15 gets the name "Tool".
    desktopEntry("usr", "tool.desktop", "Name=Tool\nExec=env LANG=C tool --x");
    // A shell that runs a command line says nothing about which application it is: this entry must
    // not claim each /bin/sh, and pid 16 stays "sh".
    desktopEntry("usr", "script.desktop", "Name=Script\nExec=sh -c \"cd /; run\"");
    // A hidden entry counts as absent, so pid 17 is named "gone" after its executable and not
    // "Gone".
    desktopEntry("usr", "gone.desktop", "Name=Gone\nHidden=true\nExec=/opt/gone/gone");
    const std::string tool = programOnPath("tool");

    // Pid 10 is identified by its sandbox info, not by /app/bin/maps. Pid 11 has no such file, so
    // its id comes out of the cgroup scope: app-flatpak-org.example.Other-1234.scope gives
    // org.example.Other. Pid 12 takes its name from google-chrome.desktop although the Exec path
    // differs from the executable, while the beta of pid 13 has no entry and falls back to
    // "chrome".
    m_proc.process(10, 1, "/app/bin/maps")
        .flatpak(10, "org.example.Maps", "7")
        .process(11, 1, "/app/bin/other")
        .cgroup(11, "0::/user.slice/app.slice/app-flatpak-org.example.Other-1234.scope\n")
        .process(12, 1, "/opt/google/chrome/chrome")
        .process(13, 1, "/opt/google/chrome-beta/chrome")
        .process(14, 1, "/opt/player/bin/player")
        .process(15, 1, tool)
        .process(16, 1, "/bin/sh")
        .process(17, 1, "/opt/gone/gone")
        .process(18, 1, "/usr/bin/wireplumber")
        .process(kOwnPid, 1, "/usr/bin/varnick");
    const auto apps = workspace();

    struct Case {
        pid_t pid;
        std::string bundleIdentifier;
        std::string name;
        std::string icon;
        ActivationPolicy policy = ActivationPolicy::Regular;
    };
    const Case cases[] = {
        { 10, "org.example.Maps", "지도", "org.example.Maps" },
        { 11, "org.example.Other", "other", "other" },
        { 12, "com.google.Chrome", "Google Chrome", "google-chrome" },
        { 13, "com.google.Chrome.beta", "chrome", "chrome" },
        { 14, "kde-org.example.Player", "플레이어", "player" },
        { 15, "tool", "Tool", "tool" },
        { 16, "sh", "sh", "sh" },
        { 17, "gone", "gone", "gone" },
        { 18, "wireplumber", "wireplumber", "wireplumber", ActivationPolicy::Prohibited },
        { kOwnPid, "varnick", "varnick", "varnick", ActivationPolicy::Accessory },
    };
    for (const Case& c : cases) {
        const auto app = apps.runningApplication(c.pid);
        ASSERT_TRUE(app) << c.pid;
        EXPECT_EQ(app->processIdentifier, c.pid);
        EXPECT_EQ(app->bundleIdentifier, c.bundleIdentifier) << c.pid;
        EXPECT_EQ(app->localizedName, c.name) << c.pid;
        EXPECT_EQ(app->iconName, c.icon) << c.pid;
        EXPECT_EQ(app->activationPolicy, c.policy) << c.pid;
    }
}

TEST_F(ScriptedWorkspace, FallsBackToTheUnlocalizedNameWithoutATranslation)
{
    desktopEntry("usr", "player.desktop", "Name=Player\nName[de]=Spieler\nExec=/opt/player");
    m_proc.process(10, 1, "/opt/player");

    EXPECT_EQ(workspace(::getuid(), "C").runningApplication(10)->localizedName, "Player");
    // The encoding and the modifier are no part of the match: de_DE.UTF-8@euro still finds
    // Name[de].
    EXPECT_EQ(workspace(::getuid(), "de_DE.UTF-8@euro").runningApplication(10)->localizedName, "Spieler");
}

TEST_F(ScriptedWorkspace, TheFirstDataFolderWinsForAnId)
{
    desktopEntry("home", "player.desktop", "Name=Mine\nExec=/opt/player");
    desktopEntry("usr", "player.desktop", "Name=System\nExec=/opt/player");
    m_proc.process(10, 1, "/opt/player");

    EXPECT_EQ(workspace().runningApplication(10)->localizedName, "Mine");
}

TEST_F(ScriptedWorkspace, OnlyProcessesOfTheUserWithAnExecutableAreApplications)
{
    // The empty executable leaves pid 2 without an exe link, which is how a kernel thread is told
    // apart here.
    m_proc.process(10, 1, "/usr/bin/vlc").process(11, 1, "/usr/bin/vlc").process(2, 0, "");

    const auto mine = workspace();
    EXPECT_FALSE(mine.runningApplication(2)) << "a kernel thread";
    EXPECT_FALSE(mine.runningApplication(99)) << "no such process";
    // The scripted files belong to the user running the test, so a workspace for the next uid must
    // not find them.
    EXPECT_FALSE(workspace(::getuid() + 1).runningApplication(10)) << "another user's process";

    std::vector<pid_t> listed;
    for (const auto& app : mine.runningApplications())
        listed.push_back(app.processIdentifier);
    std::sort(listed.begin(), listed.end());
    // Pid 1 comes from SetUp and 2 is left out for want of an executable. The list is sorted first
    // so that the check does not depend on the order of the listing.
    EXPECT_EQ(listed, (std::vector<pid_t> { 1, 10, 11 }));

    const auto vlc = mine.runningApplications("org.videolan.vlc");
    ASSERT_EQ(vlc.size(), 2u);
    EXPECT_EQ(vlc[0].executable, "/usr/bin/vlc");
    EXPECT_TRUE(mine.runningApplications("org.example.none").empty());
}

// Asked one process at a time, or through the listing of all: each path checks on its own that a
// process is still the one it described.
class ScriptedWorkspaceAsked : public ScriptedWorkspace, public ::testing::WithParamInterface<bool> {
protected:
    // A process that is not found has to come out as nullopt on both paths, since the end of the
    // test compares with that.
    std::optional<std::string> bundleOf(const SystemWorkspace& apps, pid_t pid) const
    {
        if (!GetParam())
            return apps.runningApplication(pid).value_or(RunningApplication {}).bundleIdentifier;
        for (const auto& app : apps.runningApplications()) {
            if (app.processIdentifier == pid)
                return app.bundleIdentifier;
        }
        return std::nullopt;
    }
};

TEST_P(ScriptedWorkspaceAsked, DescribesAProcessAgainOnlyWhenItRunsAnotherProgramOrItsPidIsTakenAgain)
{
    m_proc.process(10, 1, "/app/bin/maps").flatpak(10, "org.example.Maps", "7").process(11, 1, "/usr/bin/vlc");
    const auto apps = workspace();
    ASSERT_EQ(bundleOf(apps, 10), "org.example.Maps");
    ASSERT_EQ(bundleOf(apps, 11), "org.videolan.vlc");

    // the same process: what it was found to be stands
    m_proc.flatpak(10, "org.example.Changed", "8");
    // Only the sandbox info was rewritten, while the process folder and the exe link stayed, so
    // the earlier description is kept.
    EXPECT_EQ(bundleOf(apps, 10), "org.example.Maps");

    // a process that runs another program (a launcher script that execs the browser)
    const auto dir11 = m_proc.root() / "11";
    // A symlink cannot be created over an existing one, so the old link goes first.
    std::filesystem::remove(dir11 / "exe");
    std::filesystem::create_symlink("/opt/google/chrome/chrome", dir11 / "exe");
    EXPECT_EQ(bundleOf(apps, 11), "com.google.Chrome");

    // the pid taken by a later process with the same executable: a new entry in the table
    const auto dir10 = m_proc.root() / "10";
    // The new process has the same pid, executable and stat line, start time included, so only the
    // folder itself tells it from the old one. It is built elsewhere while the old folder still
    // exists, so that the two are distinct folders, and then moved into place.
    testsupport::ScriptedProc later(m_dir / "later");
    later.process(10, 1, "/app/bin/maps").flatpak(10, "org.example.Atlas", "9");
    std::filesystem::remove_all(dir10);
    std::filesystem::rename(later.root() / "10", dir10);
    EXPECT_EQ(bundleOf(apps, 10), "org.example.Atlas");

    // an ended process is gone
    std::filesystem::remove_all(dir10);
    EXPECT_EQ(bundleOf(apps, 10), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(OneAtATimeOrListed, ScriptedWorkspaceAsked, ::testing::Bool(),
    [](const auto& asked) { return asked.param ? "Listed" : "OneAtATime"; });

TEST(SystemWorkspaceOnRealProcesses, SeesThisProgramAsAnAccessoryAndItsChildrenAsApplications)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // ends the child however the test ends, so that it never outlives the test
    const std::unique_ptr<const pid_t, void (*)(const pid_t*)> reaper(&child, [](const pid_t* pid) {
        ::kill(*pid, SIGKILL);
        ::waitpid(*pid, nullptr, 0);
    });
    // Compared in resolved form, since /bin or sleep itself may be a link and the process reports
    // the final path.
    const std::string sleep = std::filesystem::canonical("/bin/sleep").native();
    const SystemWorkspace workspace;
    std::optional<RunningApplication> childApp;
    // Until its exec the child is still seen running this test program, so the loop asks up to 500
    // times, 2 ms apart (about a second), until the executable is sleep.
    for (int i = 0; i < 500 && (!childApp || childApp->executable != sleep); ++i) {
        ::usleep(2000);
        childApp = workspace.runningApplication(child);
    }

    const auto own = workspace.runningApplication(::getpid());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->activationPolicy, ActivationPolicy::Accessory);
    EXPECT_EQ(own->executable, std::filesystem::read_symlink("/proc/self/exe").native());
    ASSERT_TRUE(childApp);
    EXPECT_EQ(childApp->executable, sleep);
    EXPECT_EQ(childApp->activationPolicy, ActivationPolicy::Regular);
    const auto all = workspace.runningApplications();
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const auto& app) { return app.processIdentifier == child; }));
}

TEST(SharedWorkspace, IsTheSystemsUntilATestInstallsItsOwn)
{
    EXPECT_TRUE(shared().runningApplication(::getpid()));

    auto fake = std::make_shared<FakeWorkspace>();
    fake->add(regularApplication(42, "com.example.app", "App"));
    // Installing hands back the workspace that was installed before, and nullptr means that the
    // system's own was in use.
    EXPECT_EQ(install(fake), nullptr);
    EXPECT_EQ(shared().runningApplication(42)->localizedName, "App");
    EXPECT_FALSE(shared().runningApplication(::getpid()));

    // Null removes the fake and returns to the system's workspace, so that later tests do not see
    // pid 42.
    EXPECT_EQ(install(nullptr), fake);
    EXPECT_TRUE(shared().runningApplication(::getpid()));
}

} // namespace
