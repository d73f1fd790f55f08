#pragma once

#include "platform/defaults/DomainFile.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/plist/Value.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::defaults {

// The settings of one domain, kept in memory and stored in <directory>/<domain>.plist.
//
// Reads answer from the stored values, then from the registered defaults. Typed reads give nothing
// when the key is missing or holds another type (a string is not a boolean; an integer does read as
// a double). Changes take effect in memory at once and reach the file shortly after on a queue of the
// object's own, bursts coalesced into one write; a change made lazily waits for the next other change,
// or at most a minute. synchronize() and the destructor write at once.
// Storing the value a key holds already is no change: the file is written only for a real one.
// A damaged file counts as empty and is moved aside before anything replaces it. A file that cannot
// be opened or read (its permissions) counts as empty too, but it is left as it is and never written
// over by this object. Temporary files of writes that were killed half-way are removed at creation.
// Safe from any thread.
class UserDefaults {
public:
    // The application's own domain: the main bundle's identifier.
    static UserDefaults& standard();

    // A domain stored in configDirectory(). Throws std::invalid_argument for a name that is not a
    // valid domain (empty, starting with a dot, holding a slash).
    explicit UserDefaults(std::string domain);
    UserDefaults(std::string domain, std::filesystem::path directory);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& domain() const { return m_domain; }
    const std::filesystem::path& path() const { return m_file.path(); }

    std::optional<plist::Value> object(const std::string& key) const;
    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<std::int64_t> integerValue(const std::string& key) const;
    std::optional<double> doubleValue(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;
    std::optional<plist::Data> dataValue(const std::string& key) const;
    std::optional<plist::Array> arrayValue(const std::string& key) const;
    std::optional<plist::Dictionary> dictionaryValue(const std::string& key) const;
    // An array whose every element is a string.
    std::optional<std::vector<std::string>> stringArrayValue(const std::string& key) const;

    // When a change reaches the file: soon, or lazily for a value that changes often and matters
    // little when a crash loses its last minute.
    enum class Write { Soon, Lazily };

    // A value that the file could not hold (a string that is not UTF-8 or holds a control character)
    // is not stored; one log line says so.
    void set(const std::string& key, plist::Value value, Write write = Write::Soon);
    void remove(const std::string& key);

    // Values that answer for keys the domain does not store. Kept in memory only, never written.
    void registerDefaults(const plist::Dictionary& defaults);

    // Every key that reads a value: the registered defaults overlaid with the stored values.
    plist::Dictionary dictionaryRepresentation() const;

    // Writes pending changes now; true when the file holds every change.
    bool synchronize();

private:
    void load();
    void changed(Write write);
    void scheduleFlush(std::chrono::nanoseconds delay, bool& scheduled);
    bool lazyWriteDue() const;
    bool flush(bool atOnce);
    bool persist(const plist::Dictionary& values);
    void reportFailure(const std::string& problem);

    const std::string m_domain;
    const DomainFile m_file;

    mutable std::mutex m_mutex;
    plist::Dictionary m_stored;
    plist::Dictionary m_registered;
    bool m_dirty = false;
    bool m_dirtySoon = false; // a change that is not to wait for the lazy interval
    bool m_flushScheduled = false;
    bool m_lazyFlushScheduled = false;
    dispatch::Clock::Monotonic m_lastWrite; // or the creation, before the first write

    // Touched only by the constructor and the queue.
    std::optional<plist::Dictionary> m_onDisk; // what the file holds, when known
    bool m_damagedFileInPlace = false;
    bool m_inaccessibleFileInPlace = false;
    bool m_failing = false;

    // Declared last so that it stops before the state its work uses goes away.
    dispatch::Queue m_queue;
};

// Another domain's keys, read from its file without changing it (nothing when it has no readable file).
std::optional<std::vector<std::string>> copyKeyList(const std::string& domain);
// One value of another domain, read from its file without changing it.
std::optional<plist::Value> copyAppValue(const std::string& key, const std::string& domain);

} // namespace platform::defaults
