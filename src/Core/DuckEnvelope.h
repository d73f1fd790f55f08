#pragma once

#include <optional>

// Follows the level applied to other sound during calls: lowers quickly, holds after a call, then
// rises at a speed fixed when the rise begins. The defaults are the values the mixer runs with.
struct DuckEnvelope {
    double downSeconds = 0.5; // a lowering from 1.0 to any target takes this long
    double holdSeconds = 2.0; // the target must stay above the value this long before rising
    double upSeconds = 1.0; // a rise from where it began to the target takes this long
    double value = 1.0; // the current level; 1.0 is not lowered
    double quietFor = 0.0; // seconds the target has been above the value
    std::optional<double> riseFrom; // the value when the current rise began

    // Moves the value towards the target over dt seconds and returns it.
    double step(double target, double dt);
};
