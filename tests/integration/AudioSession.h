#pragma once

#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace testsupport {

// A private headless audio session (audio-session.sh) for the lifetime of the object. Its
// environment is applied to this process, so that the code under test and every child process
// reach the private session and never the user's own.
class AudioSession {
public:
    AudioSession();
    ~AudioSession();
    AudioSession(const AudioSession&) = delete;
    AudioSession& operator=(const AudioSession&) = delete;

    bool isRunning() const { return m_running; }
    const std::filesystem::path& stateDir() const { return m_dir.path(); }
    // Stops the daemons and starts them again (the audio server going away under a running client).
    bool restart();
    // The process id of one of the session's daemons ("pipewire", "wireplumber", "pipewire-pulse").
    std::optional<qint64> daemonPid(const std::string& name) const;

private:
    bool start();
    void stop();

    TempDir m_dir;
    bool m_running = false;
};

// The RMS amplitude of the players' tone: a 440 Hz sine of peak 0.5 has 0.5 / sqrt(2), 0.3544 once
// quantised to 16 bits.
inline constexpr double kToneRms = 0.3544;

// A child process that plays a tone (440 Hz unless told otherwise, peak 0.5) until it is destroyed;
// started through the launcher command (say unshare) when one is given, which is then the child process.
class TonePlayer {
public:
    enum class Tool { PwPlay, Paplay };
    TonePlayer(Tool tool, const std::filesystem::path& folder, int frequency = 440, const QStringList& launcher = {});
    // Played by a program of that name: the audio server's player copied into the folder, so that its
    // processes are an application of their own.
    TonePlayer(const std::string& program, const std::filesystem::path& folder, int frequency);
    ~TonePlayer();
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    qint64 pid() const { return m_process.processId(); }
    void kill();

    // The wave file a player of that tone plays, made in the folder the first time (which takes a while).
    static std::filesystem::path toneFile(const std::filesystem::path& folder, int frequency);

private:
    void start(QStringList command, const std::filesystem::path& folder, int frequency);

    QProcess m_process;
};

// A child process that records from a source (or from the monitor of a sink) until it is destroyed.
class Recorder {
public:
    enum class Source { Device, SinkMonitor };
    Recorder(const std::string& device, const std::filesystem::path& file, Source source = Source::Device);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

// A low-latency recording of a sink's monitor (the speakers' unless told otherwise; interleaved stereo
// 32-bit float at 48 kHz) into a file, from construction until samples() is called. It stays on that
// sink when the default output changes.
class MonitorRecording {
public:
    static constexpr int kRate = 48000;
    static constexpr int kChannels = 2;

    explicit MonitorRecording(const std::filesystem::path& file, const std::string& sink = "test-speakers");
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    bool isStarted() const { return m_started; }
    // Seconds recorded so far (the file's size).
    double seconds() const;
    // Ends the recording and returns all of it.
    std::vector<float> samples();

private:
    std::filesystem::path m_file;
    QProcess m_process;
    bool m_started = false;
};

// The amplitude of one sine tone in every block of a recording, from the left and right channels'
// mean. The block must hold a whole number of the tone's periods: tones of such frequencies do not
// leak into each other's figures, so several players can be told apart in one recording.
std::vector<double> toneAmplitudes(const std::vector<float>& interleaved, double frequency, std::size_t blockFrames);

// The speakers' level: the median RMS amplitude of the 50 ms blocks of a low-latency recording of their
// monitor (the first 150 ms not measured). A loaded machine now and then drops one quantum of the whole
// graph; the median keeps such a hiccup from counting as the level, while a steady change of level shows.
std::optional<double> measureSpeakerLevel(const std::filesystem::path& folder, std::chrono::milliseconds duration);

// The first child of a process (a program that a launcher such as `timeout` or `unshare` started).
std::optional<qint64> childOf(qint64 pid);

// Runs a program to its end (bounded) and returns its standard output.
std::optional<std::string> runTool(
    const QString& program, const QStringList& arguments, std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace testsupport
