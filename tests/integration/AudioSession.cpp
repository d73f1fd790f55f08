/*
 * Runs a headless audio session through a shell script, plays and records tones in child
 * processes, and turns recordings into levels. Starting a session writes the script's variables
 * into this process, and children started afterwards inherit them, so the session has to come
 * before its players and recorders. Short tools go through runTool(), which waits for their
 * output, while players and recorders live in a QProcess member that endProcess() shuts down.
 * Recordings are raw float files that are read back once the recorder has ended and then analysed
 * in blocks.
 */
#include "integration/AudioSession.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace testsupport {
namespace {

QString sessionScript()
{
    return QStringLiteral(VARNICK_SOURCE_DIR "/tests/integration/audio-session.sh");
}

// Applies the "export A=B C=D" and "unset X Y" lines the session script prints.
void applyEnvironment(const std::string& lines)
{
    // Words are split at white space without any shell quoting, so a value cannot contain a space.
    // Lines that start with another verb change nothing.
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
                // Only the first equals sign separates: "A=b=c" sets A to "b=c". A word without
                // one is skipped.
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

// Asks the process to terminate and kills it if it is still there after two seconds. A process
// that has already ended is left alone, so samples() and the destructor can both call this.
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

} // namespace

AudioSession::AudioSession()
{
    // A failed start does not throw; callers find out through isRunning().
    m_running = start();
}

AudioSession::~AudioSession()
{
    stop();
}

bool AudioSession::start()
{
    // The folder identifies the session: stop() passes the same path to the script. If the script
    // fails or takes over 20 seconds, the environment is left unchanged.
    const auto output = runTool(QStringLiteral("bash"),
        { sessionScript(), QStringLiteral("start"), QString::fromStdString(m_dir.path().string()) },
        std::chrono::seconds(20));
    if (!output)
        return false;
    applyEnvironment(*output);
    return true;
}

void AudioSession::stop()
{
    // Also runs from the destructor after a failed start, so the script can clear up a session
    // that came up halfway. The variables set by start() stay in place, and a restart applies the
    // new lines over them.
    runTool(QStringLiteral("bash"),
        { sessionScript(), QStringLiteral("stop"), QString::fromStdString(m_dir.path().string()) },
        std::chrono::seconds(20));
    m_running = false;
}

bool AudioSession::restart()
{
    stop();
    m_running = start();
    return m_running;
}

std::optional<qint64> AudioSession::daemonPid(const std::string& name) const
{
    // The pid file names the `timeout` that bounds the daemon's life; the daemon is its one child.
    std::ifstream pidFile(m_dir.path() / (name + ".pid"));
    qint64 wrapper = 0;
    // Read afresh on each call, so the answer follows a restart. A missing or empty pid file gives
    // no value.
    return pidFile >> wrapper ? childOf(wrapper) : std::nullopt;
}

// Uses the list Linux keeps in /proc of the children started by the process's main thread. The
// result is empty when the process is gone or has no child yet.
std::optional<qint64> childOf(qint64 pid)
{
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    qint64 child = 0;
    return children >> child ? std::optional<qint64>(child) : std::nullopt;
}

TonePlayer::TonePlayer(Tool tool, const std::filesystem::path& folder, int frequency, const QStringList& launcher)
{
    start(launcher + QStringList { toolName(tool) }, folder, frequency);
}

TonePlayer::TonePlayer(const std::string& program, const std::filesystem::path& folder, int frequency)
{
    const auto copy = folder / program;
    // An existing copy is reused, because copy_file() throws when its target exists and several
    // players may share a program name.
    if (!std::filesystem::exists(copy))
        std::filesystem::copy_file("/usr/bin/pw-cat", copy);
    // pw-cat normally takes its mode from the name it is run under; a copy under another name has
    // to be told to play.
    start({ QString::fromStdString(copy.string()), QStringLiteral("--playback") }, folder, frequency);
}

std::filesystem::path TonePlayer::toneFile(const std::filesystem::path& folder, int frequency)
{
    const auto wav = folder / ("tone-" + std::to_string(frequency) + ".wav");
    if (!std::filesystem::exists(wav)) {
        // Ten minutes of 16-bit stereo at 48 kHz, about 115 MB, so that the tone outlasts a test.
        // The file name holds only the frequency, so players of the same tone in one folder share
        // the file.
        runTool(QStringLiteral("sox"),
            { QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), QString::fromStdString(wav.string()),
                QStringLiteral("synth"), QStringLiteral("600"), QStringLiteral("sine"), QString::number(frequency),
                QStringLiteral("vol"), QStringLiteral("0.5") });
    }
    return wav;
}

void TonePlayer::start(QStringList command, const std::filesystem::path& folder, int frequency)
{
    const auto wav = toneFile(folder, frequency);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    command << QString::fromStdString(wav.string());
    // The list is passed by reference, so start() sees it after takeFirst() has removed the
    // program, whichever argument is evaluated first.
    m_process.start(command.takeFirst(), command);
    m_process.waitForStarted(5000);
}

TonePlayer::~TonePlayer()
{
    endProcess(m_process);
}

void TonePlayer::kill()
{
    // Unlike the destructor, this gives the player no chance to close its stream in an orderly
    // way.
    m_process.kill();
    m_process.waitForFinished(2000);
}

Recorder::Recorder(const std::string& device, const std::filesystem::path& file, Source source)
{
    QStringList arguments { QStringLiteral("--target"), QString::fromStdString(device) };
    // The session manager links a capture stream to a sink's monitor only when the stream asks for it.
    if (source == Source::SinkMonitor)
        arguments << QStringLiteral("-P") << QStringLiteral("stream.capture.sink=true");
    arguments << QString::fromStdString(file.string());
    m_process.start(QStringLiteral("pw-record"), arguments);
    m_process.waitForStarted(5000);
}

Recorder::~Recorder()
{
    endProcess(m_process);
}

MonitorRecording::MonitorRecording(const std::filesystem::path& file, const std::string& sink)
    : m_file(file)
{
    // A file left by an earlier recording would make seconds() report time before this one has
    // delivered anything.
    std::filesystem::remove(m_file);
    // Raw output has no header, so the file size translates directly into time. The rate and
    // channel count here must stay equal to kRate and kChannels.
    m_process.start(QStringLiteral("parecord"),
        { QStringLiteral("--raw"), QStringLiteral("--latency-msec=20"),
            QString::fromStdString("--device=" + sink + ".monitor"),
            // the sink named, also when the default output changes (a recording of the default's follows it)
            QStringLiteral("--property=node.dont-reconnect=true"), QStringLiteral("--format=float32le"),
            QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"), QString::fromStdString(m_file.string()) });
    m_started = m_process.waitForStarted(5000);
}

MonitorRecording::~MonitorRecording()
{
    endProcess(m_process);
}

double MonitorRecording::seconds() const
{
    std::error_code error;
    const auto bytes = std::filesystem::file_size(m_file, error);
    // One second is 48000 x 2 x 4 = 384000 bytes. A file that does not exist yet counts as zero
    // seconds.
    return error ? 0.0 : static_cast<double>(bytes) / (kRate * kChannels * sizeof(float));
}

std::vector<float> MonitorRecording::samples()
{
    // The recorder has to end before the file is read, so that what it still holds can be written
    // out. An incomplete sample at the end is dropped by the loop below.
    endProcess(m_process);
    std::ifstream in(m_file, std::ios::binary);
    std::vector<float> samples;
    float sample = 0;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof(sample)))
        samples.push_back(sample);
    return samples;
}

std::vector<double> toneAmplitudes(const std::vector<float>& interleaved, double frequency, std::size_t blockFrames)
{
    constexpr double kTwoPi = 6.283185307179586;
    const std::size_t frames = interleaved.size() / MonitorRecording::kChannels;
    std::vector<double> amplitudes;
    // A remainder shorter than a block is ignored. blockFrames must be above zero, since the loop
    // advances by it. At 440 Hz a block of 4800 frames fits, holding exactly 44 periods.
    for (std::size_t start = 0; start + blockFrames <= frames; start += blockFrames) {
        double inPhase = 0;
        double quadrature = 0;
        for (std::size_t i = 0; i < blockFrames; ++i) {
            const std::size_t frame = start + i;
            const double mono = (static_cast<double>(interleaved[2 * frame]) + interleaved[2 * frame + 1]) / 2;
            const double phase = kTwoPi * frequency * static_cast<double>(frame) / MonitorRecording::kRate;
            inPhase += mono * std::cos(phase);
            quadrature += mono * std::sin(phase);
        }
        // Combining the cosine and sine sums makes the result independent of the tone's phase.
        // Over N frames a sine of peak 0.5 yields a combined sum of 0.5 x N / 2, so the factor 2 /
        // N returns the peak of 0.5, not the RMS.
        amplitudes.push_back(2 * std::hypot(inPhase, quadrature) / static_cast<double>(blockFrames));
    }
    return amplitudes;
}

std::optional<double> measureSpeakerLevel(const std::filesystem::path& folder, std::chrono::milliseconds duration)
{
    constexpr int kRate = MonitorRecording::kRate;
    constexpr int kChannels = MonitorRecording::kChannels;
    // 7200 frames are skipped and each block has 2400.
    constexpr std::size_t kSkippedFrames = kRate * 150 / 1000;
    constexpr std::size_t kBlockFrames = kRate * 50 / 1000;
    MonitorRecording recording(folder / "monitor.f32");
    if (!recording.isStarted())
        return std::nullopt;
    // On a loaded machine the recorder can take a while to connect; measure from its first samples on.
    for (int wait = 0; wait < 300 && recording.seconds() == 0; ++wait)
        runEventLoop(std::chrono::milliseconds(10));
    // The extra 150 ms make up for the skipped start, so that about the requested duration is
    // measured.
    runEventLoop(duration + std::chrono::milliseconds(150));
    const auto samples = recording.samples();
    const std::size_t frames = samples.size() / kChannels;
    // At least 9600 frames, 0.2 seconds, are needed. This also ensures that there is a block to
    // take the median of.
    if (frames < kSkippedFrames + kBlockFrames)
        return std::nullopt;
    std::vector<double> blocks;
    for (std::size_t start = kSkippedFrames; start + kBlockFrames <= frames; start += kBlockFrames) {
        double sum = 0;
        for (std::size_t i = start * kChannels; i < (start + kBlockFrames) * kChannels; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        blocks.push_back(std::sqrt(sum / (kBlockFrames * kChannels)));
    }
    // Only the middle element needs to be in its sorted place. With an even number of blocks the
    // upper of the two middle ones is taken: the third smallest of four.
    std::nth_element(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(blocks.size() / 2), blocks.end());
    return blocks[blocks.size() / 2];
}

std::optional<std::string> runTool(
    const QString& program, const QStringList& arguments, std::chrono::milliseconds timeout)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return std::nullopt;
    // A program that overruns its time is killed and its output discarded.
    if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
        process.kill();
        process.waitForFinished(2000);
        return std::nullopt;
    }
    // A crash or a non-zero exit code gives no value, whereas a successful run that printed
    // nothing gives an empty string.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput().toStdString();
}

} // namespace testsupport
