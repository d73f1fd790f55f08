#include "integration/AudioSession.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <sstream>

namespace testsupport {
namespace {

QString sessionScript()
{
    return QStringLiteral(VARNICK_SOURCE_DIR "/tests/integration/audio-session.sh");
}

// Applies the "export A=B C=D" and "unset X Y" lines the session script prints.
void applyEnvironment(const std::string& lines)
{
    std::istringstream in(lines);
    std::string word;
    std::string verb;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        words >> verb;
        while (words >> word) {
            if (verb == "unset") {
                unsetenv(word.c_str());
            } else if (verb == "export") {
                const auto eq = word.find('=');
                if (eq != std::string::npos)
                    setenv(word.substr(0, eq).c_str(), word.substr(eq + 1).c_str(), 1);
            }
        }
    }
}

QString toolName(TonePlayer::Tool tool)
{
    return tool == TonePlayer::Tool::PwPlay ? QStringLiteral("pw-play") : QStringLiteral("paplay");
}

void endProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(2000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

// The RMS amplitude of a stretch of a recording, as sox measures it.
std::optional<double> soxRms(const std::filesystem::path& wav, double start, double length)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"), {QString::fromStdString(wav.string()), QStringLiteral("-n"), QStringLiteral("trim"),
                                         QString::number(start, 'f', 3), QString::number(length, 'f', 3), QStringLiteral("stat")});
    if (!sox.waitForFinished(10000))
        return std::nullopt;
    const QString report = QString::fromUtf8(sox.readAllStandardError());
    const auto match = QRegularExpression(QStringLiteral("RMS\\s+amplitude:\\s+([0-9.eE+-]+)")).match(report);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toDouble();
}

} // namespace

AudioSession::AudioSession()
{
    m_running = start();
}

AudioSession::~AudioSession()
{
    stop();
}

bool AudioSession::start()
{
    const auto output = runTool(QStringLiteral("bash"), {sessionScript(), QStringLiteral("start"), QString::fromStdString(m_dir.path().string())},
        std::chrono::seconds(20));
    if (!output)
        return false;
    applyEnvironment(*output);
    return true;
}

void AudioSession::stop()
{
    runTool(QStringLiteral("bash"), {sessionScript(), QStringLiteral("stop"), QString::fromStdString(m_dir.path().string())},
        std::chrono::seconds(20));
    m_running = false;
}

bool AudioSession::restart()
{
    stop();
    m_running = start();
    return m_running;
}

TonePlayer::TonePlayer(Tool tool, const std::filesystem::path& folder)
{
    const auto wav = folder / "tone.wav";
    if (!std::filesystem::exists(wav)) {
        runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                                           QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"),
                                           QString::fromStdString(wav.string()), QStringLiteral("synth"), QStringLiteral("600"),
                                           QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.5")});
    }
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(toolName(tool), {QString::fromStdString(wav.string())});
    m_process.waitForStarted(5000);
}

TonePlayer::~TonePlayer()
{
    endProcess(m_process);
}

void TonePlayer::kill()
{
    m_process.kill();
    m_process.waitForFinished(2000);
}

Recorder::Recorder(const std::string& device, const std::filesystem::path& file)
{
    m_process.start(QStringLiteral("pw-record"), {QStringLiteral("--target"), QString::fromStdString(device),
                                                     QString::fromStdString(file.string())});
    m_process.waitForStarted(5000);
}

Recorder::~Recorder()
{
    endProcess(m_process);
}

std::optional<double> measureSpeakerRms(const std::filesystem::path& folder, std::chrono::milliseconds duration)
{
    const auto wav = folder / "monitor.wav";
    std::filesystem::remove(wav);
    QProcess recorder;
    recorder.start(QStringLiteral("parecord"), {QStringLiteral("--latency-msec=20"), QStringLiteral("--device=test-speakers.monitor"),
                                                   QStringLiteral("--file-format=wav"), QString::fromStdString(wav.string())});
    if (!recorder.waitForStarted(5000))
        return std::nullopt;
    QThread::msleep(static_cast<unsigned long>(duration.count()) + 150);
    recorder.terminate();
    if (!recorder.waitForFinished(3000)) {
        recorder.kill();
        recorder.waitForFinished(2000);
    }

    // Five windows after the recorder's own start-up (150 ms); their median ignores one dropout
    // that a loaded machine may cause.
    constexpr int kWindows = 5;
    const double window = static_cast<double>(duration.count()) / 1000.0 / kWindows;
    std::vector<double> levels;
    for (int i = 0; i < kWindows; ++i) {
        const auto level = soxRms(wav, 0.15 + i * window, window);
        if (!level)
            return std::nullopt;
        levels.push_back(*level);
    }
    std::sort(levels.begin(), levels.end());
    return levels[kWindows / 2];
}

std::optional<std::string> runTool(const QString& program, const QStringList& arguments, std::chrono::milliseconds timeout)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return std::nullopt;
    if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
        process.kill();
        process.waitForFinished(2000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput().toStdString();
}

} // namespace testsupport
