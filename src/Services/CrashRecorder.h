#pragma once

#include <array>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

// Writes a crash record when the process dies of a fatal signal. Everything the record says besides
// the signal and the time is formatted before the crash, so that the signal handler only opens,
// writes and closes a file, then lets the signal take its course.
class CrashRecorder {
public:
    static constexpr std::array<int, 5> fatalSignals { SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE };

    struct Record {
        int signal = 0;
        std::int64_t time = 0; // seconds since 1970
        std::map<std::string, std::string> fields;
    };

    // A recorder that will write the fields to path. Nothing is installed yet.
    CrashRecorder(std::filesystem::path path, const std::map<std::string, std::string>& fields);
    ~CrashRecorder();
    CrashRecorder(const CrashRecorder&) = delete;
    CrashRecorder& operator=(const CrashRecorder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    // Handles the fatal signals from now on; false while another recorder is installed.
    bool install();
    // Gives the fatal signals back to the handlers they had before.
    void uninstall();
    bool isInstalled() const { return m_installed; }

    // A record written by a recorder; nothing for a file that is no complete record.
    static std::optional<Record> read(const std::filesystem::path& path);
    static const char* signalName(int signal);

private:
    static void handle(int signal, siginfo_t* info, void* context);
    void write(int signal) const noexcept;
    void restorePrevious() const noexcept;

    const std::filesystem::path m_path;
    const std::string m_pathText;
    const std::string m_header;
    std::array<struct sigaction, fatalSignals.size()> m_previous {};
    bool m_installed = false;
};
