#include "Bridge/TabBridge.h"

#include "Audio/AudioProcesses.h"
#include "platform/workspace/Workspace.h"

#include <QProcess>
#include <QString>
#include <charconv>
#include <unistd.h>

namespace {

constexpr char lsofPath[] = "/usr/bin/lsof";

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

std::vector<pid_t> processesOnPort(std::uint16_t port)
{
    QProcess lsof;
    lsof.setStandardErrorFile(QProcess::nullDevice());
    lsof.start(QString::fromLatin1(lsofPath), {
        QStringLiteral("-nP"),
        QStringLiteral("-iTCP@127.0.0.1:") + QString::number(port),
        QStringLiteral("-sTCP:ESTABLISHED"),
        QStringLiteral("-Fp"),
    });
    if (!lsof.waitForStarted(-1))
        return {};
    lsof.waitForFinished(-1);
    return pidsIn(lsof.readAllStandardOutput());
}

} // namespace

std::optional<std::string> TabBridge::bundleID(std::uint16_t peerPort)
{
    const pid_t own = getpid();
    const platform::workspace::Workspace& workspace = platform::workspace::shared();
    for (const pid_t pid : processesOnPort(peerPort)) {
        // The program's own end of the socket matches the query too.
        if (pid == own)
            continue;
        const auto application = workspace.runningApplication(AudioProcesses::responsiblePID(pid));
        if (application && application->bundleIdentifier)
            return application->bundleIdentifier;
    }
    return std::nullopt;
}
