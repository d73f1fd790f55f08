// The bridge's hot paths: reading a large tab list, and the per-tick send of gains that did not change.
#include "Bridge/TabBridge.h"
#include "Bridge/TabsMessage.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>
#include <QWebSocket>
#include <benchmark/benchmark.h>
#include <functional>
#include <nlohmann/json.hpp>

namespace {

constexpr int tabCount = 500;
constexpr std::uint16_t benchmarkPort = 28781;

std::string tabsMessage()
{
    nlohmann::json tabs = nlohmann::json::array();
    for (int i = 0; i < tabCount; ++i) {
        tabs.push_back(
            { { "id", 1000000 + i }, { "title", "A page title of ordinary length, number " + std::to_string(i) },
                { "host", "www.example" + std::to_string(i % 40) + ".com" }, { "audible", i % 7 == 0 },
                { "mic", false }, { "windowId", 1000 + i / 50 }, { "active", i % 50 == 0 } });
    }
    return nlohmann::json { { "type", "tabs" }, { "browser", "com.google.Chrome" }, { "tabs", tabs } }.dump();
}

void TabsMessageOf500Tabs(benchmark::State& state)
{
    const std::string payload = tabsMessage();
    for (auto _ : state) {
        const auto message = TabsMessage::parse(payload);
        std::vector<BrowserTab> tabs = message->browserTabs(1, "com.google.Chrome");
        benchmark::DoNotOptimize(tabs.data());
    }
    state.SetItemsProcessed(state.iterations() * tabCount);
    state.counters["payload_bytes"] = static_cast<double>(payload.size());
}
BENCHMARK(TabsMessageOf500Tabs);

void application()
{
    static int argc = 1;
    static char name[] = "bridge_benchmark";
    static char* argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
    // Connection lines would only flood the system log.
    static platform::log::CapturingSink quiet;
}

bool spinUntil(const std::function<bool()>& condition, qint64 deadlineMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > deadlineMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void SendOf500UnchangedGains(benchmark::State& state)
{
    application();
    TabBridge bridge(benchmarkPort);
    bool identified = false;
    bridge.onTabs = [&](const std::string&, const std::vector<BrowserTab>&) { identified = true; };
    bridge.start();

    QWebSocket extension(QStringLiteral("chrome-extension://benchmark/"));
    std::size_t received = 0;
    QObject::connect(&extension, &QWebSocket::textMessageReceived, [&](const QString&) { ++received; });
    const QUrl url(QStringLiteral("ws://127.0.0.1:%1/").arg(benchmarkPort));
    const bool connected = spinUntil([&] {
        if (extension.state() == QAbstractSocket::UnconnectedState)
            extension.open(url);
        return extension.state() == QAbstractSocket::ConnectedState;
    });
    if (!connected) {
        state.SkipWithError("the extension could not connect");
        return;
    }
    extension.sendTextMessage(QString::fromStdString(tabsMessage()));
    std::map<std::int64_t, double> gains;
    for (int i = 0; i < tabCount; ++i)
        gains[1000000 + i] = 0.5;
    if (!spinUntil([&] { return identified; })) {
        state.SkipWithError("the tabs were not handled");
        return;
    }
    bridge.send(gains, "com.google.Chrome", 80);
    if (!spinUntil([&] { return received == tabCount; })) {
        state.SkipWithError("the first gains did not arrive");
        return;
    }

    for (auto _ : state)
        bridge.send(gains, "com.google.Chrome", 80);

    // Anything the loop sent would arrive by now.
    spinUntil([] { return false; }, 300);
    state.SetItemsProcessed(state.iterations() * tabCount);
    state.counters["messages_sent"] = static_cast<double>(received - tabCount);
}
BENCHMARK(SendOf500UnchangedGains)->Unit(benchmark::kMicrosecond);

} // namespace
