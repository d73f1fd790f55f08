/*
 * Starts the program at login by means of a desktop entry in the autostart folder. Registration
 * writes a uniquely named temporary file and renames it over the entry; the status compares the
 * file on disk with the text that would be written now. Both sides take that text from contents(),
 * so changing it makes entries already on disk read as not registered. The registration state is
 * not cached: it is whatever the disk holds.
 */
#include "platform/login/AutostartEntry.h"

#include "platform/posix/HomeDirectory.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace platform::login {
namespace {

constexpr const char* kEntryName = "varnick.desktop";

// Removes a temporary file unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path)
        : m_path(std::move(path))
    {
    }
    // Runs on the early return after a failed write and after a failed rename alike. An error is
    // dropped, as a destructor has no way to report it.
    ~TemporaryFile()
    {
        if (!m_kept) {
            std::error_code ignored;
            std::filesystem::remove(m_path, ignored);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    bool renameTo(const std::filesystem::path& target)
    {
        std::error_code error;
        std::filesystem::rename(m_path, target, error);
        // Once renamed, the file is the entry itself and the old path is no longer this object's
        // to remove.
        m_kept = !error;
        return m_kept;
    }

private:
    std::filesystem::path m_path;
    bool m_kept = false;
};

std::string uniqueSuffix()
{
    std::random_device device;
    std::ostringstream text;
    // Two random numbers in hex, so that two processes registering at the same time do not write
    // to the same temporary file.
    text << std::hex << device() << device();
    return text.str();
}

std::optional<std::string> readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

std::shared_ptr<AutostartEntry> AutostartEntry::forRunningProgram()
{
    std::error_code error;
    // The link names the executable itself, however it was started. On an error the program is
    // left out, which makes status() answer notFound and registerService() fail.
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return std::make_shared<AutostartEntry>(
        configHome(), error ? std::nullopt : std::optional<std::filesystem::path>(std::move(program)));
}

AutostartEntry::AutostartEntry(std::filesystem::path configHome, std::optional<std::filesystem::path> program)
    : m_configHome(std::move(configHome))
    , m_program(std::move(program))
{
}

std::filesystem::path AutostartEntry::configHome()
{
    // only an absolute $XDG_CONFIG_HOME counts; a relative one is to be ignored
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return config;
    return posix::homeDirectory() / ".config";
}

std::filesystem::path AutostartEntry::path() const
{
    return m_configHome / "autostart" / kEntryName;
}

std::string AutostartEntry::execValue(const std::filesystem::path& program)
{
    // the argument is always quoted; inside quotes ", `, $ and \ take a backslash, and the string
    // escaping of the entry then doubles every backslash; % is the field-code escape
    std::string quoted = "\"";
    for (const char c : program.string()) {
        // The character itself is appended at the end of the loop, so a branch adds just what goes
        // before it: a$b becomes a\\$b, a single backslash becomes four, and 5% becomes 5%%.
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        else if (c == '\\')
            quoted += "\\\\\\";
        else if (c == '%')
            quoted += '%';
        else if (c == '\n') {
            // A raw line break would end the Exec line and let the rest of the path be read as
            // another line. The escape replaces the character, hence the jump past the append.
            quoted += "\\n";
            continue;
        }
        quoted += c;
    }
    return quoted + "\"";
}

std::string AutostartEntry::contents(const std::filesystem::path& program)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Varnick\n"
           "Exec="
        + execValue(program)
        + "\n"
          "Terminal=false\n"
          "X-GNOME-Autostart-enabled=true\n";
}

Status AutostartEntry::status() const
{
    if (!m_program)
        return Status::notFound;
    const auto text = readFile(path());
    // The whole text must match: an entry that names another path, say from before the program was
    // moved, counts as not registered.
    return text && *text == contents(*m_program) ? Status::enabled : Status::notRegistered;
}

bool AutostartEntry::registerService()
{
    if (!m_program)
        return false;
    const auto folder = path().parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return false;
    // written beside the entry and renamed over it, so that no half-written entry is ever started
    TemporaryFile temporary(folder / ("." + std::string(kEntryName) + "." + uniqueSuffix()));
    {
        // The enclosing scope closes the stream before the rename.
        std::ofstream file(temporary.path(), std::ios::binary | std::ios::trunc);
        file << contents(*m_program);
        // Flushed before the check, because an error such as a full disk may not show until the
        // buffered bytes are written.
        file.flush();
        if (!file)
            return false;
    }
    return temporary.renameTo(path());
}

bool AutostartEntry::unregisterService()
{
    std::error_code error;
    // A missing file is not an error for remove, so unregistering twice succeeds both times.
    std::filesystem::remove(path(), error);
    return !error;
}

} // namespace platform::login
