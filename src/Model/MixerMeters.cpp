#include "Model/Mixer.h"

#include <algorithm>

namespace {

constexpr float kPeakDecay = 0.6f; // of the tap's peak cell after each read
constexpr float kDisplayDecay = 0.78f; // of the shown level from tick to tick
constexpr float kFloor = 0.003f; // levels at or below this are not shown

} // namespace

void Mixer::updateMeters()
{
    Meters::Levels levels;
    const Meters::Levels& shown = m_meters.levels();
    for (const AudioApp& app : m_apps) {
        float peak = 0.0f;
        if (const ProcessTap* tap = m_taps.find(app.bundleID)) {
            std::atomic<float>& cell = tap->shared().peak;
            peak = cell.load();
            // the callback raises it again when louder sound comes
            cell.store(peak * kPeakDecay);
        }
        float level = peak;
        if (const auto previous = shown.find(app.bundleID); previous != shown.end())
            level = std::max(peak, previous->second * kDisplayDecay);
        if (level > kFloor)
            levels[app.bundleID] = level;
    }
    m_meters.setLevels(std::move(levels));
}

void Mixer::meteringChanged()
{
    if (!m_popoverOpen && !m_liveIcon && !m_meters.levels().empty())
        m_meters.setLevels({});
}
