#include "Model/AppTaps.h"

#include "Audio/CoreAudioAccess.h"
#include "platform/log/Log.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ca = platform::coreaudio;

namespace {

// A tap left at unity without being needed, and a failed creation, both wait this long.
constexpr auto kGrace = std::chrono::seconds(5);

} // namespace

AppTaps::AppTaps(ErrorReport reportError)
    : m_reportError(std::move(reportError))
{
}

AppTaps::~AppTaps() = default;

void AppTaps::update(
    const std::vector<AudioApp>& apps, bool mayCreate, const std::function<Want(const AudioApp&)>& want)
{
    const Date now = platform::dispatch::Clock::current().now();
    // only taps need the output device, so a tick without one asks the audio system nothing
    std::optional<std::optional<std::string>> outputUID;
    const OutputUID output = [&]() -> const std::optional<std::string>& {
        if (!outputUID)
            outputUID = CoreAudioRead::readString(defaultOutputDevice(), ca::kAudioDevicePropertyDeviceUID);
        return *outputUID;
    };
    for (const AudioApp& app : apps)
        apply(app, want(app), mayCreate, output, now);
    removeAbsent(apps);
}

void AppTaps::apply(const AudioApp& app, Want want, bool mayCreate, const OutputUID& output, Date now)
{
    const bool needed = std::fabs(want.level - 1.0f) >= 0.001f || want.metered;
    if (const auto found = m_taps.find(app.bundleID); found != m_taps.end()) {
        ProcessTap& tap = *found->second;
        if (output() && *output() == tap.outputUID() && tap.processes() == app.processes) {
            keep(tap, app, want.level, needed, now);
            return;
        }
        remove(app.bundleID);
    }

    if (!needed || !mayCreate)
        return;
    if (const auto failed = m_failedAt.find(app.bundleID); failed != m_failedAt.end() && now - failed->second < kGrace)
        return;
    if (const auto& outputUID = output())
        create(app, want.level, *outputUID, now);
}

void AppTaps::keep(ProcessTap& tap, const AudioApp& app, float level, bool needed, Date now)
{
    tap.setGain(level);
    if (needed) {
        m_unitySince.erase(app.bundleID);
    } else if (const auto since = m_unitySince.find(app.bundleID); since == m_unitySince.end()) {
        m_unitySince[app.bundleID] = now;
    } else if (now - since->second > kGrace) {
        remove(app.bundleID);
        m_unitySince.erase(app.bundleID);
    }
}

void AppTaps::create(const AudioApp& app, float level, const std::string& outputUID, Date now)
{
    try {
        m_taps[app.bundleID] = std::make_unique<ProcessTap>(app.processes, outputUID, level);
    } catch (const CAError& error) {
        platform::log::write("Varnick: tap failed for " + app.bundleID + " \u2014 " + error.description());
        m_failedAt[app.bundleID] = now;
        m_reportError("tap.failed", {});
    }
}

void AppTaps::remove(const std::string& bundleID)
{
    const auto found = m_taps.find(bundleID);
    if (found == m_taps.end())
        return;
    found->second->stop();
    m_taps.erase(found);
}

void AppTaps::removeAbsent(const std::vector<AudioApp>& apps)
{
    for (auto it = m_taps.begin(); it != m_taps.end();) {
        const std::string& bundleID = it->first;
        const bool present
            = std::any_of(apps.begin(), apps.end(), [&](const AudioApp& app) { return app.bundleID == bundleID; });
        if (present) {
            ++it;
            continue;
        }
        it->second->stop();
        it = m_taps.erase(it);
    }
}

void AppTaps::dropAll()
{
    for (auto& [bundleID, tap] : m_taps)
        tap->stop();
    m_taps.clear();
    m_failedAt.clear();
}

ProcessTap* AppTaps::find(const std::string& bundleID) const
{
    const auto found = m_taps.find(bundleID);
    return found == m_taps.end() ? nullptr : found->second.get();
}
