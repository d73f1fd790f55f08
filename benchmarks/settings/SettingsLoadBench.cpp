// How long the start takes to load a settings file whose modes hold very many applications (a
// damaged or hostile file): the file read and parsed by the user defaults, then the modes decoded by
// a new Mixer, as the program does before its event loop runs. The time should grow with the file.
#include "Core/ModeCoding.h"
#include "Model/Mixer.h"
#include "platform/defaults/UserDefaults.h"
#include "support/FakeDesktop.h"
#include "support/NullBridge.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

constexpr const char* kDomain = "com.dorrin.varnick";

// A settings file with one mode of `entries` applications, in a folder of its own.
class GeneratedFile {
public:
    explicit GeneratedFile(int entries)
    {
        Mode mode { "normal", "Normal", 0.3, {}, std::nullopt };
        for (int i = 0; i < entries; ++i)
            mode.apps.emplace("org.example.app" + std::to_string(i), AppSetting { (i % 100) / 50.0, i % 3 == 0 });
        const auto json = encodeModes({ mode }).value();
        platform::defaults::UserDefaults defaults(kDomain, folder());
        defaults.set("modes", platform::plist::Data(json.begin(), json.end()));
        defaults.synchronize();
    }

    std::filesystem::path folder() const { return m_dir.path().toStdString(); }
    std::uintmax_t size() const { return std::filesystem::file_size(folder() / (std::string(kDomain) + ".plist")); }

private:
    QTemporaryDir m_dir;
};

void BM_LoadSettings(benchmark::State& state)
{
    const auto entries = static_cast<int>(state.range(0));
    FakeDesktop desktop;
    const GeneratedFile file(entries);
    std::size_t loaded = 0;
    for (auto _ : state) {
        platform::defaults::UserDefaults defaults(kDomain, file.folder());
        const Mixer mixer(defaults, std::make_unique<NullBridge>(), MixerServices {});
        loaded = mixer.modes().front().apps.size();
        benchmark::DoNotOptimize(loaded);
    }
    if (loaded != static_cast<std::size_t>(entries))
        state.SkipWithError("the generated modes did not load");
    state.counters["entries"] = entries;
    state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
}

BENCHMARK(BM_LoadSettings)->Arg(5000)->Arg(40000)->Arg(600000)->Unit(benchmark::kMillisecond);

} // namespace
