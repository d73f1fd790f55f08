#pragma once

#include "platform/responsibility/Responsibility.h"
#include "platform/tcc/Tcc.h"
#include "support/FakeFramework.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string_view>

// Runs the benchmarks named on the command line as a Mixer needs them: the audio permission granted
// by a fake framework, and every process responsible for itself.
inline int runWithAudioPermission(int& argc, char** argv)
{
    static platform::tcc::FakeFramework permission;
    permission.setPreflightResult(0);
    const platform::tcc::ScopedOpener opener([](std::string_view) {
        return std::shared_ptr<const platform::tcc::Framework>(std::shared_ptr<void>(), &permission);
    });
    const platform::responsibility::ScopedFunction responsibility([](pid_t pid) { return pid; });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
