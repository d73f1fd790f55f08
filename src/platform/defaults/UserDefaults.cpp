#include "platform/defaults/UserDefaults.h"

#include "platform/bundle/Bundle.h"
#include "platform/log/Log.h"
#include "platform/plist/XmlCodec.h"

#include <chrono>
#include <stdexcept>
#include <utility>

namespace platform::defaults {
namespace {

using plist::Value;

// Long enough to gather a fader drag into one write, short enough that little waits in memory.
constexpr std::chrono::milliseconds kFlushDelay { 250 };
// A value that changes all the time (what played last) costs one forced disk write a minute at most.
constexpr std::chrono::seconds kLazyInterval { 60 };

constexpr const char* kFallbackDomain = "com.dorrin.varnick";

std::string checkedDomain(std::string domain)
{
    if (!isValidDomain(domain))
        throw std::invalid_argument("not a valid defaults domain: \"" + domain + "\"");
    return domain;
}

std::string standardDomain()
{
    const auto identifier = bundle::Bundle::main().bundleIdentifier();
    return identifier && isValidDomain(*identifier) ? *identifier : kFallbackDomain;
}

template <class T> std::optional<T> typed(const std::optional<Value>& value, std::optional<T> (Value::*read)() const)
{
    return value ? ((*value).*read)() : std::nullopt;
}

std::optional<plist::Dictionary> readDomain(const std::string& domain)
{
    if (!isValidDomain(domain))
        return std::nullopt;
    auto contents = DomainFile(configDirectory(), domain).read();
    if (contents.state != DomainFile::Contents::State::Read)
        return std::nullopt;
    return std::move(contents.values);
}

} // namespace

UserDefaults& UserDefaults::standard()
{
    static UserDefaults defaults(standardDomain());
    return defaults;
}

UserDefaults::UserDefaults(std::string domain)
    : UserDefaults(std::move(domain), configDirectory())
{
}

UserDefaults::UserDefaults(std::string domain, std::filesystem::path directory)
    : m_domain(checkedDomain(std::move(domain)))
    , m_file(directory, m_domain)
    , m_queue("varnick.defaults." + m_domain)
{
    load();
}

UserDefaults::~UserDefaults()
{
    synchronize();
}

void UserDefaults::load()
{
    using State = DomainFile::Contents::State;
    m_lastWrite = dispatch::Clock::current().monotonic();
    m_file.removeAbandonedWrites();
    auto contents = m_file.read();
    switch (contents.state) {
    case State::Missing:
        return;
    case State::Read:
        m_stored = std::move(contents.values);
        m_onDisk = m_stored;
        return;
    case State::Inaccessible:
        // Nothing says the file is damaged: the user's settings may be whole in it, readable at the next
        // start once its permissions are mended.
        m_inaccessibleFileInPlace = true;
        log::write("Varnick: settings file " + m_file.path().string() + " cannot be read (" + contents.problem
            + "); starting with built-in settings and leaving the file as it is: nothing is saved over it until a "
              "start can read it");
        return;
    case State::Damaged:
        break;
    }
    // The damaged file may hold the user's settings in a form we cannot read: keep it for them.
    std::string problem;
    const auto kept = m_file.setAside(problem);
    m_damagedFileInPlace = !kept;
    log::write("Varnick: settings file " + m_file.path().string() + " is unreadable (" + contents.problem + "); "
        + (kept ? "kept it as " + kept->string() : "cannot move it aside (" + problem + ") and leave it unchanged")
        + "; starting with empty settings");
}

std::optional<Value> UserDefaults::object(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    if (const auto stored = m_stored.find(key); stored != m_stored.end())
        return stored->second;
    if (const auto registered = m_registered.find(key); registered != m_registered.end())
        return registered->second;
    return std::nullopt;
}

std::optional<bool> UserDefaults::boolValue(const std::string& key) const
{
    return typed(object(key), &Value::boolValue);
}

std::optional<std::int64_t> UserDefaults::integerValue(const std::string& key) const
{
    return typed(object(key), &Value::integerValue);
}

std::optional<double> UserDefaults::doubleValue(const std::string& key) const
{
    return typed(object(key), &Value::realValue);
}

std::optional<std::string> UserDefaults::stringValue(const std::string& key) const
{
    return typed(object(key), &Value::stringValue);
}

std::optional<plist::Data> UserDefaults::dataValue(const std::string& key) const
{
    return typed(object(key), &Value::dataValue);
}

std::optional<plist::Array> UserDefaults::arrayValue(const std::string& key) const
{
    return typed(object(key), &Value::arrayValue);
}

std::optional<plist::Dictionary> UserDefaults::dictionaryValue(const std::string& key) const
{
    return typed(object(key), &Value::dictionaryValue);
}

std::optional<std::vector<std::string>> UserDefaults::stringArrayValue(const std::string& key) const
{
    const auto array = arrayValue(key);
    if (!array)
        return std::nullopt;
    std::vector<std::string> strings;
    strings.reserve(array->size());
    for (const auto& element : *array) {
        auto string = element.stringValue();
        if (!string)
            return std::nullopt;
        strings.push_back(std::move(*string));
    }
    return strings;
}

void UserDefaults::set(const std::string& key, Value value, Write write)
{
    {
        std::lock_guard lock(m_mutex);
        // storing the value held already changes nothing, so nothing is written
        if (const auto stored = m_stored.find(key); stored != m_stored.end() && stored->second == value)
            return;
    }
    std::string problem;
    // A value the file cannot hold would make every later write of the domain fail.
    if (!plist::canWriteXml(key, value, &problem)) {
        log::write("Varnick: setting \"" + key + "\" not stored: " + problem);
        return;
    }
    std::lock_guard lock(m_mutex);
    m_stored.insert_or_assign(key, std::move(value));
    changed(write);
}

void UserDefaults::remove(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    if (m_stored.erase(key) > 0)
        changed(Write::Soon);
}

void UserDefaults::registerDefaults(const plist::Dictionary& defaults)
{
    std::lock_guard lock(m_mutex);
    for (const auto& [key, value] : defaults)
        m_registered.insert_or_assign(key, value);
}

plist::Dictionary UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(m_mutex);
    plist::Dictionary all = m_stored;
    all.insert(m_registered.begin(), m_registered.end());
    return all;
}

bool UserDefaults::synchronize()
{
    bool written = false;
    m_queue.sync([&] { written = flush(true); });
    return written;
}

// Called with the lock held.
void UserDefaults::changed(Write write)
{
    m_dirty = true;
    if (write == Write::Soon)
        m_dirtySoon = true;
    if (m_dirtySoon || lazyWriteDue())
        scheduleFlush(kFlushDelay, m_flushScheduled);
    else
        scheduleFlush(m_lastWrite + kLazyInterval - dispatch::Clock::current().monotonic(), m_lazyFlushScheduled);
}

// Called with the lock held; `scheduled` is the flag of the kind of flush, soon or lazy.
void UserDefaults::scheduleFlush(std::chrono::nanoseconds delay, bool& scheduled)
{
    if (scheduled)
        return;
    scheduled = true;
    m_queue.asyncAfter(delay, [this, &scheduled] {
        {
            std::lock_guard lock(m_mutex);
            scheduled = false;
        }
        flush(false);
    });
}

// Called with the lock held.
bool UserDefaults::lazyWriteDue() const
{
    return dispatch::Clock::current().monotonic() - m_lastWrite >= kLazyInterval;
}

// Runs on the queue only, so that writes of the file never overlap. Lazy changes alone wait for
// their interval unless the write is to happen at once.
bool UserDefaults::flush(bool atOnce)
{
    plist::Dictionary snapshot;
    bool soon = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_dirty)
            return true;
        if (!atOnce && !m_dirtySoon && !lazyWriteDue()) {
            changed(Write::Lazily);
            return true;
        }
        snapshot = m_stored;
        soon = std::exchange(m_dirtySoon, false);
        m_dirty = false;
    }
    // changes that cancelled out before the write leave the file as it is
    if (m_onDisk == snapshot)
        return true;
    if (persist(snapshot)) {
        m_onDisk = std::move(snapshot);
        std::lock_guard lock(m_mutex);
        m_lastWrite = dispatch::Clock::current().monotonic();
        return true;
    }
    std::lock_guard lock(m_mutex);
    m_dirty = true;
    m_dirtySoon = m_dirtySoon || soon;
    return false;
}

bool UserDefaults::persist(const plist::Dictionary& values)
{
    // already told once, at the start
    if (m_inaccessibleFileInPlace)
        return false;
    std::string problem;
    if (m_damagedFileInPlace) {
        const auto kept = m_file.setAside(problem);
        if (!kept) {
            reportFailure("the unreadable file there cannot be moved aside (" + problem + ")");
            return false;
        }
        m_damagedFileInPlace = false;
        log::write("Varnick: kept the unreadable settings file as " + kept->string());
    }
    if (!m_file.write(values, problem)) {
        reportFailure(problem);
        return false;
    }
    m_failing = false;
    return true;
}

// One line per spell of failures, not one per change.
void UserDefaults::reportFailure(const std::string& problem)
{
    if (!m_failing)
        log::write("Varnick: cannot save settings to " + m_file.path().string() + ": " + problem);
    m_failing = true;
}

std::optional<std::vector<std::string>> copyKeyList(const std::string& domain)
{
    const auto values = readDomain(domain);
    if (!values)
        return std::nullopt;
    std::vector<std::string> keys;
    keys.reserve(values->size());
    for (const auto& entry : *values)
        keys.push_back(entry.first);
    return keys;
}

std::optional<Value> copyAppValue(const std::string& key, const std::string& domain)
{
    const auto values = readDomain(domain);
    if (!values)
        return std::nullopt;
    const auto found = values->find(key);
    if (found == values->end())
        return std::nullopt;
    return found->second;
}

} // namespace platform::defaults
