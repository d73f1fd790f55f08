#include "Bridge/TabBridge.h"

#include "Audio/AudioProcesses.h"
#include "platform/workspace/Workspace.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <charconv>
#include <unistd.h>

namespace {

// How often a running lsof is checked for being abandoned.
constexpr int kLsofPollMs = 20;

std::optional<pid_t> parsePid(std::string_view text)
{
    std::int32_t pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return pid;
}

// The "p" fields of lsof's field output, in output order.
std::vector<pid_t> pidsIn(const QByteArray& output)
{
    const std::string text = QString::fromUtf8(output).toStdString();
    std::vector<pid_t> pids;
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.starts_with('p')) {
            if (const auto pid = parsePid(line.substr(1)))
                pids.push_back(*pid);
        }
    }
    return pids;
}

// Waits for the process to end by itself; false when the deadline passed or the wait was abandoned first.
bool finishes(QProcess& process, const QDeadlineTimer& deadline, const std::function<bool()>& abandoned)
{
    while (!process.waitForFinished(kLsofPollMs)) {
        if (process.state() == QProcess::NotRunning)
            return true;
        if (deadline.hasExpired() || abandoned())
            return false;
    }
    return true;
}

std::vector<pid_t> processesOnPort(
    const TabBridge::Lsof& command, std::uint16_t port, const std::function<bool()>& abandoned)
{
    const QDeadlineTimer deadline(command.timeLimit);
    QProcess lsof;
    lsof.setStandardErrorFile(QProcess::nullDevice());
    lsof.start(QString::fromStdString(command.path),
        {
            QStringLiteral("-nP"),
            QStringLiteral("-iTCP@127.0.0.1:") + QString::number(port),
            QStringLiteral("-sTCP:ESTABLISHED"),
            QStringLiteral("-Fp"),
        });
    if (!lsof.waitForStarted(static_cast<int>(command.timeLimit.count())))
        return {};
    if (!finishes(lsof, deadline, abandoned)) {
        // a hung lsof would hold every connection's traffic and the exit: the claim stands instead
        lsof.kill();
        lsof.waitForFinished(-1);
        return {};
    }
    return pidsIn(lsof.readAllStandardOutput());
}

} // namespace

std::optional<std::string> TabBridge::bundleID(
    const Lsof& lsof, std::uint16_t peerPort, const std::function<bool()>& abandoned)
{
    const pid_t own = getpid();
    const platform::workspace::Workspace& workspace = platform::workspace::shared();
    for (const pid_t pid : processesOnPort(lsof, peerPort, abandoned)) {
        // The program's own end of the socket matches the query too.
        if (pid == own)
            continue;
        const auto application = workspace.runningApplication(AudioProcesses::responsiblePID(pid));
        if (application && application->bundleIdentifier)
            return application->bundleIdentifier;
    }
    return std::nullopt;
}
