/*
 * Tests which process is held responsible for another, first on real children of the test and then
 * on a scripted process table. Child starts and ends the real processes, and waitForExecutable()
 * bridges the time until an exec shows. The scripted tests build a table under a temporary folder
 * and hand its root to ProcFs, so sandboxes and parent loops can be described without being run.
 * The last test covers the replaceable function that lookup() returns.
 */
#include "platform/responsibility/Responsibility.h"
#include "platform/responsibility/ResponsibleProcess.h"

#include "platform/responsibility/ScriptedProc.h"
#include "support/TempDir.h"

#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::responsibility::ProcFs;
using platform::responsibility::responsibleProcess;

namespace {

// A child process that lives until the test ends it: a fork of the test itself (same executable),
// or a fork that turned into another program.
class Child {
public:
    static Child fork()
    {
        const pid_t pid = ::fork();
        // The child waits in pause() and leaves by _exit(), which skips the exit handlers copied
        // from the test process.
        if (pid == 0) {
            ::pause();
            ::_exit(0);
        }
        return Child(pid);
    }

    // A fork of the test that forks once more; the grandchild's pid comes back through a pipe once
    // it is sure to end with the middle process.
    static std::pair<Child, pid_t> forkTwice()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return { Child(-1), -1 };
        const pid_t pid = ::fork();
        if (pid == 0) {
            const pid_t middle = ::getpid();
            const pid_t grandchild = ::fork();
            if (grandchild == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                // If the middle process died before the death signal was set, that signal will not
                // come. The grandchild then has another parent, notices it here and leaves.
                if (::getppid() != middle)
                    ::_exit(0);
                const pid_t self = ::getpid();
                (void)!::write(fds[1], &self, sizeof self);
                ::pause();
                ::_exit(0);
            }
            ::waitpid(grandchild, nullptr, 0);
            ::_exit(0);
        }
        // Only the children hold the write end now: if they die without writing, the read ends
        // instead of waiting forever, and a stuck child ends the wait after five seconds.
        ::close(fds[1]);
        pid_t grandchild = -1;
        pollfd readable { fds[0], POLLIN, 0 };
        if (::poll(&readable, 1, 5000) == 1 && ::read(fds[0], &grandchild, sizeof grandchild) != sizeof grandchild)
            grandchild = -1;
        ::close(fds[0]);
        // Only the middle process is owned: ending it makes the kernel kill the grandchild as
        // well.
        return { Child(pid), grandchild };
    }

    // With second left null the argument list ends one place earlier, as execl() reads up to the
    // first null pointer.
    static Child exec(const char* program, const char* argument, const char* second = nullptr)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(program, program, argument, second, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return Child(pid);
    }

    Child(Child&& other) noexcept
        : m_pid(std::exchange(other.m_pid, -1))
    {
    }
    ~Child()
    {
        // A moved-from or failed Child holds -1, and kill(-1) would signal every process the user
        // may signal. The wait after the kill reaps the child, so no zombie stays in the process
        // table.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    pid_t pid() const { return m_pid; }

private:
    explicit Child(pid_t pid)
        : m_pid(pid)
    {
    }
    pid_t m_pid;
};

// exec replaces the image a moment after fork returns; wait until the kernel shows the new one.
bool waitForExecutable(pid_t pid, const std::string& executable)
{
    for (int i = 0; i < 500; ++i) {
        if (ProcFs().executable(pid) == executable)
            return true;
        ::usleep(2000);
    }
    return false;
}

TEST(ResponsibilityOnRealProcesses, HelpersOfTheSameExecutableBelongToTheTopmostOne)
{
    Child child = Child::fork();
    // middle has to stay in scope: its destructor would take the grandchild along.
    auto [middle, grandchild] = Child::forkTwice();
    ASSERT_GT(child.pid(), 0);
    ASSERT_GT(grandchild, 0);

    // The forks run the test's own executable, so the walk up passes them and ends at the test
    // process.
    EXPECT_EQ(responsibleProcess(ProcFs(), child.pid()), ::getpid());
    EXPECT_EQ(responsibleProcess(ProcFs(), grandchild), ::getpid());
    EXPECT_EQ(responsibleProcess(ProcFs(), ::getpid()), ::getpid());
}

// The children of a process, from the whole table.
std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    const ProcFs proc;
    for (const ProcFs::Listed& process : proc.list()) {
        if (proc.parent(process.pid) == parent)
            children.push_back(process.pid);
    }
    return children;
}

TEST(ResponsibilityOnRealProcesses, AnExecutedHelperOfTheSameExecutableBelongsToItsStarter)
{
    // the shell starts one sleep in the background and then becomes another sleep itself
    const std::string sleep = std::filesystem::canonical("/bin/sleep").native();
    // exec keeps the shell's pid, so the background sleep ends up with a parent that runs the same
    // executable.
    Child starter = Child::exec("/bin/sh", "-c", "/bin/sleep 31 & exec /bin/sleep 32");
    ASSERT_TRUE(waitForExecutable(starter.pid(), sleep));
    std::vector<pid_t> helpers;
    for (int i = 0; i < 500 && helpers.empty(); ++i, ::usleep(2000))
        helpers = childrenOf(starter.pid());
    ASSERT_EQ(helpers.size(), 1u);
    const pid_t helper = helpers.front();
    // Until its own exec the helper is still a copy of the shell, and the executables would not
    // match.
    ASSERT_TRUE(waitForExecutable(helper, sleep));

    EXPECT_EQ(responsibleProcess(ProcFs(), helper), starter.pid());
    EXPECT_EQ(responsibleProcess(ProcFs(), starter.pid()), starter.pid());
    ::kill(helper, SIGKILL);
}

TEST(ResponsibilityOnRealProcesses, AChildOfAnotherExecutableIsItsOwn)
{
    const std::string sleep = std::filesystem::canonical("/bin/sleep").native();
    Child child = Child::exec("/bin/sleep", "30");
    ASSERT_TRUE(waitForExecutable(child.pid(), sleep));

    EXPECT_EQ(responsibleProcess(ProcFs(), child.pid()), child.pid());
}

TEST(ResponsibilityOnRealProcesses, UnknownPidsGiveNoAnswer)
{
    // 0 and negative numbers name no single process, and the last lies far above the pids Linux
    // hands out.
    for (pid_t pid : { pid_t { 0 }, pid_t { -4 }, pid_t { 0x7ffffff0 } })
        EXPECT_LT(responsibleProcess(ProcFs(), pid), 1) << pid;
}

class ResponsibilityOnScriptedProcesses : public ::testing::Test {
protected:
    testsupport::TempDir m_dir;
    testsupport::ScriptedProc m_proc { m_dir / "proc" };
};

TEST_F(ResponsibilityOnScriptedProcesses, FlatpakProcessesBelongToTheirSandboxsTopProcess)
{
    m_proc.process(1, 0, "/sbin/init")
        .process(20, 1, "/usr/bin/bwrap")
        .process(21, 20, "/usr/bin/bwrap")
        .flatpak(21, "org.example.Player", "111")
        .process(22, 21, "/app/bin/player")
        .flatpak(22, "org.example.Player", "111")
        .process(23, 22, "/app/lib/player-helper")
        .flatpak(23, "org.example.Player", "111")
        .process(24, 23, "/app/lib/sub")
        .flatpak(24, "org.example.Player", "222");
    const ProcFs proc(m_proc.root());

    struct Case {
        pid_t pid;
        pid_t responsible;
    };
    // 23 goes up to 22 and no further, although the bwrap process 21 carries the same app and
    // number. 24 stands alone because its number is 222 and not 111, and 21 is not joined to 20,
    // which runs the same executable but has no flatpak entry.
    for (const Case& c : { Case { 23, 22 }, Case { 22, 22 }, Case { 21, 21 }, Case { 24, 24 }, Case { 20, 20 } })
        EXPECT_EQ(responsibleProcess(proc, c.pid), c.responsible) << c.pid;
}

TEST_F(ResponsibilityOnScriptedProcesses, WalksUpOnlyAnUnbrokenLineOfTheSameExecutable)
{
    m_proc.process(1, 0, "/sbin/init")
        .process(40, 1, "/usr/bin/browser")
        .process(41, 40, "/usr/bin/browser")
        .process(42, 41, "/usr/bin/browser")
        .process(43, 42, "/usr/bin/crash-handler")
        .process(44, 43, "/usr/bin/browser")
        .process(45, 1, "") // a kernel thread: no executable
        .process(50, 51, "/usr/bin/loop")
        .process(51, 50, "/usr/bin/loop");
    const ProcFs proc(m_proc.root());

    // 42 passes 41 and ends at 40, because init runs something else. 44 runs the browser too, but
    // the crash handler above it breaks the line.
    EXPECT_EQ(responsibleProcess(proc, 42), 40);
    EXPECT_EQ(responsibleProcess(proc, 43), 43);
    EXPECT_EQ(responsibleProcess(proc, 44), 44);
    EXPECT_EQ(responsibleProcess(proc, 45), 45);
    EXPECT_EQ(responsibleProcess(proc, 99), -1);
    // 50 and 51 are each other's parent; the walk must end, and either answer will do.
    const pid_t looped = responsibleProcess(proc, 50);
    EXPECT_TRUE(looped == 50 || looped == 51);
}

TEST(ResponsibilityLookup, TestsCanReplaceAndRemoveTheSystemFunction)
{
    auto system = platform::responsibility::lookup();
    ASSERT_TRUE(system);
    Child child = Child::fork();
    EXPECT_EQ(system(child.pid()), ::getpid());

    platform::responsibility::install([](pid_t pid) { return pid + 1000; });
    EXPECT_EQ(platform::responsibility::lookup()(7), 1007);

    // An empty function removes the lookup altogether, so callers have to test the result before
    // calling it.
    platform::responsibility::install(platform::responsibility::ResponsibleFn {});
    EXPECT_FALSE(platform::responsibility::lookup());

    // What install() sets outlives the call; without this, later lookups in the process would
    // still find nothing.
    platform::responsibility::restoreSystem();
    auto restored = platform::responsibility::lookup();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored(child.pid()), ::getpid());
}

} // namespace
