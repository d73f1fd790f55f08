// Which host process a stream belongs to, on a scripted /proc: the server's pid where it is the stream's own
// process, else the sandboxed process found by its pid inside its namespace and its executable.
#include "platform/coreaudio/pipewire/HostPids.h"

#include "platform/responsibility/ScriptedProc.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using platform::coreaudio::pipewire::HostPids;
using platform::coreaudio::pipewire::ProcessClaim;

constexpr pid_t kPulseDaemon = 200;

struct ResolveCase {
    const char* what;
    ProcessClaim claim;
    std::optional<pid_t> expected;
};

class HostPidsOnScriptedProc : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_proc.process(1, 0, "/sbin/init").namespaces(1, { 1 });
        // pid 2 of the host is a kernel thread: no executable, a command name only
        m_proc.process(2, 0, "").namespaces(2, { 2 }).commandName(2, "kthreadd");
        m_proc.process(kPulseDaemon, 1, "/usr/bin/pipewire").namespaces(kPulseDaemon, { kPulseDaemon });
        m_proc.process(150, 1, "/usr/bin/pacat").namespaces(150, { 150 });
        // a native player in a sandbox of its own: pid 1 there
        m_proc.process(300, 299, "/usr/bin/pw-cat").namespaces(300, { 300, 1 });
        // a pulse player in a sandbox, and another sandbox's program under the same inner pid
        m_proc.process(400, 399, "/usr/bin/pacat").namespaces(400, { 400, 2 });
        m_proc.process(500, 499, "/app/extra/spotify").namespaces(500, { 500, 2 });
        // the same program twice under the same inner pid, in two sandboxes
        m_proc.process(600, 599, "/app/bin/game").namespaces(600, { 600, 7 });
        m_proc.process(700, 699, "/app/bin/game").namespaces(700, { 700, 7 });
        // a sandboxed process whose executable link cannot be read
        m_proc.process(800, 799, "").namespaces(800, { 800, 3 }).commandName(800, "discord");
        m_proc.process(900, 1, "/usr/lib/firefox/firefox").namespaces(900, { 900 });
    }

    testsupport::TempDir m_dir;
    testsupport::ScriptedProc m_proc { m_dir.path() / "proc" };
};

TEST_F(HostPidsOnScriptedProc, FindsTheHostPidOfTheStreamsOwnProcess)
{
    const ResolveCase cases[] = {
        { "native client: the server's pid runs the claimed executable", { 1, "pw-cat", 300 }, 300 },
        { "pulse client on the host: the daemon is refused, the claimed pid runs pacat", { 150, "pacat", kPulseDaemon },
            150 },
        { "pulse client in a sandbox: found by its pid there and its executable", { 2, "pacat", kPulseDaemon }, 400 },
        { "another sandboxed program under the same inner pid", { 2, "spotify", kPulseDaemon }, 500 },
        { "unreadable executable: the command name still tells", { 3, "discord", kPulseDaemon }, 800 },
        { "no server pid at all", { 150, "pacat", std::nullopt }, 150 },
        { "no executable named: the server saw the claimed pid itself", { 150, "", 150 }, 150 },
    };
    const HostPids hostPids(m_proc.root());
    for (const auto& c : cases)
        EXPECT_EQ(hostPids.resolve(c.claim), c.expected) << c.what;
}

TEST_F(HostPidsOnScriptedProc, RefusesPidsThatNameAnotherProcess)
{
    const ResolveCase cases[] = {
        { "claimed pid runs another executable", { 900, "pacat", kPulseDaemon }, std::nullopt },
        { "claimed pid is a kernel thread and nothing in a sandbox runs the executable", { 2, "vlc", kPulseDaemon },
            std::nullopt },
        { "host pid running the executable, but its own pid is another", { 400, "pacat", kPulseDaemon }, std::nullopt },
        { "two sandboxes fit: neither is guessed", { 7, "game", kPulseDaemon }, std::nullopt },
        { "no executable named and the server saw another process", { 2, "", kPulseDaemon }, std::nullopt },
        { "only the server's pid, as the registry first announces a client", { std::nullopt, "", kPulseDaemon },
            std::nullopt },
        { "process gone", { 4242, "pacat", kPulseDaemon }, std::nullopt },
        { "nothing claimed", { std::nullopt, "pacat", kPulseDaemon }, std::nullopt },
    };
    const HostPids hostPids(m_proc.root());
    for (const auto& c : cases)
        EXPECT_EQ(hostPids.resolve(c.claim), c.expected) << c.what;
}

TEST(HostPidsOnTheRealProc, FindsThisProcessFromItsOwnClaim)
{
    const HostPids hostPids;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    EXPECT_EQ(hostPids.resolve({ ::getpid(), executable, std::nullopt }), ::getpid());
    EXPECT_EQ(hostPids.resolve({ ::getpid(), "not-" + executable, std::nullopt }), std::nullopt);
}

} // namespace
