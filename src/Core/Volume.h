#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>

// `volume` within [0, max]; NaN, which std::clamp lets through, becomes silence.
template <std::floating_point T> T clampedVolume(T volume, T max)
{
    return std::isnan(volume) ? T(0) : std::clamp(volume, T(0), max);
}
