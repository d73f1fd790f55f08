#include "Core/DuckEnvelope.h"

#include <algorithm>

double DuckEnvelope::step(double target, double dt)
{
    if (target < value) {
        quietFor = 0.0;
        riseFrom.reset();
        value = std::max(value - (1.0 - target) / downSeconds * dt, target);
        return value;
    }
    if (!(target > value)) {
        // equal, or a NaN on either side: nothing to follow, and any hold or rise starts over
        quietFor = 0.0;
        riseFrom.reset();
        return value;
    }
    quietFor += dt;
    if (quietFor < holdSeconds)
        return value;
    if (!riseFrom)
        riseFrom = value;
    // a floor on the speed so that a tiny remaining gap still closes
    value = std::min(value + std::max(0.01, target - *riseFrom) / upSeconds * dt, target);
    return value;
}
