/*
 * Keeps the process taps that play applications at a wanted level or meter them, keyed by bundle
 * identifier. A periodic update compares the running applications with the standing taps and then
 * adjusts, creates or removes taps. A tap bound to a former output device moves to a separate
 * leaving list, where it plays on briefly while the sound shifts to its successor. Failed
 * creations are remembered, so that they are not repeated on every update.
 */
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
    // The outer optional records that the device was asked, the inner one whether it had an
    // answer, so even a failed read happens once per update.
    const OutputUID output = [&]() -> const std::optional<std::string>& {
        if (!outputUID)
            outputUID = CoreAudioAccess::readString(defaultOutputDevice(), ca::kAudioDevicePropertyDeviceUID);
        return *outputUID;
    };
    // Runs before the applications are handled, so a tap that starts leaving in this update is
    // first judged in the next one.
    retireLeft(now);
    for (const AudioApp& app : apps)
        apply(app, want(app), mayCreate, output, now);
    removeAbsent(apps);
}

void AppTaps::apply(const AudioApp& app, Want want, bool mayCreate, const OutputUID& output, Date now)
{
    // A level of 0.9995 counts as unity and needs no tap, 0.5 does; metering needs one at any
    // level.
    const bool needed = std::fabs(want.level - 1.0f) >= 0.001f || want.metered;
    std::unique_ptr<ProcessTap> moving;
    if (const auto found = m_taps.find(app.bundleID); found != m_taps.end()) {
        ProcessTap& tap = *found->second;
        // Without a known output the tap takes the other branch and leaves with no successor.
        if (output() && *output() == tap.outputUID()) {
            // the tap that stands takes in the new processes and lets go of the old ones
            if (tap.processes() == app.processes || tap.setProcesses(app.processes)) {
                keep(tap, app, want.level, needed, now);
                return;
            }
            // The tap refused the new processes, so it is destroyed and may be replaced below; the
            // reference to it is dead from here on.
            remove(app.bundleID);
        } else {
            // bound for another output: it plays on until its successor stands
            moving = std::move(found->second);
            m_taps.erase(found);
        }
    }

    if (needed && mayCreate && !failedRecently(app.bundleID, now)) {
        if (const auto& outputUID = output())
            create(app, want.level, *outputUID, now);
    }
    // Comes after the creation so that the two overlap, and happens even when no successor could
    // be made.
    if (moving)
        leave(std::move(moving), now);
}

void AppTaps::leave(std::unique_ptr<ProcessTap> tap, Date now)
{
    // the audio system moves the application's streams in its own time: until then they play here
    tap->shared().inPeak.store(0);
    m_leaving.push_back({ std::move(tap), now });
}

void AppTaps::retireLeft(Date now)
{
    std::erase_if(m_leaving, [now](Leaving& leaving) {
        TapShared& shared = leaving.tap->shared();
        // The peak is cleared at each look, so a positive one means sound came through since the
        // last. A tap silent in between stops at once; one still sounding stops at the first look
        // more than five seconds after it left.
        if (shared.inPeak.load() > 0 && now - leaving.since <= kGrace) {
            shared.inPeak.store(0);
            return false;
        }
        leaving.tap->stop();
        return true;
    });
}

bool AppTaps::failedRecently(const std::string& bundleID, Date now) const
{
    const auto failed = m_failedAt.find(bundleID);
    return failed != m_failedAt.end() && now - failed->second < kGrace;
}

// Removal waits for more than five seconds of unneeded updates in a row, and one needed update
// restarts the count. This spares a tap from being torn down and rebuilt when a level touches
// unity only briefly.
void AppTaps::keep(ProcessTap& tap, const AudioApp& app, float level, bool needed, Date now)
{
    tap.setGain(level);
    if (needed) {
        m_unitySince.erase(app.bundleID);
    } else if (const auto since = m_unitySince.find(app.bundleID); since == m_unitySince.end()) {
        m_unitySince[app.bundleID] = now;
    } else if (now - since->second > kGrace) {
        // This destroys the tap that the parameter refers to, so nothing after it may use the tap.
        remove(app.bundleID);
        m_unitySince.erase(app.bundleID);
    }
}

void AppTaps::create(const AudioApp& app, float level, const std::string& outputUID, Date now)
{
    create(app.bundleID, app.processes, level, outputUID, now);
}

void AppTaps::create(const std::string& bundleID, const std::vector<AudioObjectID>& processes, float level,
    const std::string& outputUID, Date now)
{
    try {
        auto tap = std::make_unique<ProcessTap>(processes, outputUID, level);
        // Reached only once construction has succeeded, so a failure leaves the map as it was.
        m_taps.insert_or_assign(bundleID, std::move(tap));
    } catch (const CAError& error) {
        platform::log::write("Varnick: tap failed for " + bundleID + " \u2014 " + error.description());
        m_failedAt[bundleID] = now;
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
        // The key reference taken above dies with the erased entry, and the loop goes on from the
        // iterator that erase returns.
        it->second->stop();
        it = m_taps.erase(it);
    }
}

void AppTaps::dropAll()
{
    for (auto& [bundleID, tap] : m_taps)
        tap->stop();
    m_taps.clear();
    m_leaving.clear();
    // With the failures forgotten, the next update may try again without waiting out the five
    // seconds.
    m_failedAt.clear();
}

void AppTaps::moveToOutput(bool mayCreate)
{
    // Earlier failures belong to the former output and should not delay taps on the new one.
    m_failedAt.clear();
    const Date now = platform::dispatch::Clock::current().now();
    const auto outputUID = CoreAudioAccess::readString(defaultOutputDevice(), ca::kAudioDevicePropertyDeviceUID);
    for (auto it = m_taps.begin(); it != m_taps.end();) {
        if (outputUID && it->second->outputUID() == *outputUID) {
            ++it;
            continue;
        }
        // the successor first, with the level the old one plays at, so the application is never heard without one
        std::unique_ptr<ProcessTap> moving = std::move(it->second);
        // Copied, because the erase below destroys the key.
        const std::string bundleID = it->first;
        it = m_taps.erase(it);
        if (mayCreate && outputUID)
            create(bundleID, moving->processes(), moving->shared().target.load(), *outputUID, now);
        leave(std::move(moving), now);
    }
}

// The map keeps ownership, so the pointer must not be held across calls that may remove or move
// taps. A tap that is leaving is not found here.
ProcessTap* AppTaps::find(const std::string& bundleID) const
{
    const auto found = m_taps.find(bundleID);
    return found == m_taps.end() ? nullptr : found->second.get();
}
