/*
 * Leaves a small text file behind when a fatal signal arrives, and reads such files back. The
 * constructor prepares the path and header; install() publishes the recorder through a global
 * pointer and hooks the signals; handle() writes the record, puts the earlier handlers back and
 * raises the signal again. A record is the magic line, the fields as key=value lines, then the
 * time and the signal. Code reached from handle() must stay async-signal-safe, so it may not
 * allocate, lock or throw.
 */
#include "Services/CrashRecorder.h"

#include "platform/posix/FileDescriptor.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// read() refuses a file that does not begin with this line, so changing it makes records already
// on disk unreadable.
constexpr std::string_view kMagic = "varnick crash record 1\n";

// A signal handler can reach no object but through a global; this is the only one.
std::atomic<CrashRecorder*> activeRecorder { nullptr };
// The first crashing thread writes the record; any other goes straight on to die.
std::atomic_flag recording = ATOMIC_FLAG_INIT;

// A value on one line of the record.
std::string oneLine(const std::string& value)
{
    // A line break inside a value would start a new line, which read() would take for another
    // field or refuse for want of an equals sign.
    std::string line = value;
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line;
}

std::string formatHeader(const std::map<std::string, std::string>& fields)
{
    std::string header(kMagic);
    for (const auto& [key, value] : fields)
        header += oneLine(key) + "=" + oneLine(value) + "\n";
    return header;
}

// Signal-safe output: no allocation, retried on interruption.
void writeAll(int fd, const char* data, size_t size) noexcept
{
    while (size > 0) {
        // write() may take only part of the data: if 60 of 100 bytes go out, the next round sends
        // the other 40. Any error but an interruption ends the attempt silently.
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void writeNumberLine(int fd, const char* key, size_t keyLength, std::int64_t value) noexcept
{
    // Holds the longer key, signal= with 7 characters, the longest 64-bit number with 20 including
    // its sign, and the line feed: 28 in all. A much longer key would need a larger buffer.
    // to_chars() stops one short of the end to keep room for the line feed, and it neither
    // allocates nor consults the locale.
    char line[48];
    char* end = line + sizeof line;
    std::copy(key, key + keyLength, line);
    const auto result = std::to_chars(line + keyLength, end - 1, value);
    *result.ptr = '\n';
    writeAll(fd, line, static_cast<size_t>(result.ptr + 1 - line));
}

std::optional<std::int64_t> parseNumber(const std::string& text)
{
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: 11x stops after 11, short of the end, and is refused.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

} // namespace

CrashRecorder::CrashRecorder(std::filesystem::path path, const std::map<std::string, std::string>& fields)
    : m_path(std::move(path))
    , m_pathText(m_path.string())
    , m_header(formatHeader(fields))
{
}

CrashRecorder::~CrashRecorder()
{
    // Without this the global pointer and the signal handlers would outlive the object they use.
    uninstall();
}

bool CrashRecorder::install()
{
    if (m_installed)
        return true;
    CrashRecorder* none = nullptr;
    // Claimed before any signal is hooked, so that the handler finds a recorder from its first
    // call. The exchange fails when another recorder holds the place.
    if (!activeRecorder.compare_exchange_strong(none, this))
        return false;
    struct sigaction action { };
    action.sa_sigaction = &CrashRecorder::handle;
    action.sa_flags = SA_SIGINFO;
    // With an empty mask only the signal being handled is blocked. A different fatal signal during
    // the write can still get in; it finds the recording flag set, skips the write and goes on to
    // die.
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < fatalSignals.size(); ++i)
        sigaction(fatalSignals[i], &action, &m_previous[i]);
    m_installed = true;
    return true;
}

void CrashRecorder::uninstall()
{
    if (!m_installed)
        return;
    for (size_t i = 0; i < fatalSignals.size(); ++i)
        sigaction(fatalSignals[i], &m_previous[i], nullptr);
    // Cleared after the handlers are restored, the reverse of the order in install().
    activeRecorder.store(nullptr);
    m_installed = false;
}

void CrashRecorder::handle(int signal, siginfo_t* /*info*/, void* /*context*/)
{
    const CrashRecorder* recorder = activeRecorder.load();
    // The flag is never cleared, so a process writes at most one record.
    if (recorder && !recording.test_and_set())
        recorder->write(signal);
    if (recorder) {
        recorder->restorePrevious();
    } else {
        // The handler may have been entered just as uninstall() cleared the pointer. The default
        // action then makes sure that the raise below kills.
        struct sigaction fallback { };
        fallback.sa_handler = SIG_DFL;
        sigaction(signal, &fallback, nullptr);
    }
    // Blocked while this handler runs, the signal reaches the previous handler (or kills) on return.
    raise(signal);
}

void CrashRecorder::write(int signal) const noexcept
{
    const platform::posix::FileDescriptor file(
        ::open(m_pathText.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file.valid())
        return;
    writeAll(file.get(), m_header.data(), m_header.size());
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // sizeof counts the terminating null, hence the 1 taken off below: time= has 5 characters in
    // an array of 6.
    static constexpr char timeKey[] = "time=";
    static constexpr char signalKey[] = "signal=";
    writeNumberLine(file.get(), timeKey, sizeof timeKey - 1, now.tv_sec);
    // The signal goes last: a record without it was cut short and is not sent.
    writeNumberLine(file.get(), signalKey, sizeof signalKey - 1, signal);
}

void CrashRecorder::restorePrevious() const noexcept
{
    for (size_t i = 0; i < fatalSignals.size(); ++i) {
        struct sigaction previous = m_previous[i];
        // An ignored fatal signal would return into the fault forever; let it kill instead.
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
            previous.sa_handler = SIG_DFL;
        sigaction(fatalSignals[i], &previous, nullptr);
    }
}

std::optional<CrashRecorder::Record> CrashRecorder::read(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const std::string content = text.str();
    // The final line feed shows that the last line is whole; without this test, signal=11 cut to
    // signal=1 would read as a different signal.
    if (!content.starts_with(kMagic) || !content.ends_with('\n'))
        return std::nullopt;
    Record record;
    std::istringstream lines(content.substr(kMagic.size()));
    std::optional<std::int64_t> signal;
    std::optional<std::int64_t> time;
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first equals sign, so a value may contain more of them: a=b=c gives the
        // key a and the value b=c.
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            return std::nullopt;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "signal")
            signal = parseNumber(value);
        else if (key == "time")
            time = parseNumber(value);
        else
            record.fields[key] = value;
    }
    // A number that did not parse is missing here as well. The range test also makes the cast to
    // int lossless.
    if (!signal || !time || *signal <= 0 || *signal >= NSIG)
        return std::nullopt;
    record.signal = static_cast<int>(*signal);
    record.time = *time;
    return record;
}

const char* CrashRecorder::signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    default:
        return "signal";
    }
}
