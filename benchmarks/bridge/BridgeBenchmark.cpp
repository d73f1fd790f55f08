// The bridge's hot paths: reading a large tab list, and the per-tick send of gains that did not change;
// and what many local clients cost it: the CPU while a thousand idle ones are held, and the memory
// before and after ten thousand came and went.
#include "Bridge/TabBridge.h"
#include "Bridge/TabsMessage.h"
#include "platform/log/Log.h"
#include "support/CapturingSink.h"
#include "support/OwnProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <benchmark/benchmark.h>
#include <ctime>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

namespace {

constexpr int kTabCount = 500;
constexpr std::uint16_t kBenchmarkPort = 28781;

std::string tabsMessage()
{
    nlohmann::json tabs = nlohmann::json::array();
    for (int i = 0; i < kTabCount; ++i) {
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
    state.SetItemsProcessed(state.iterations() * kTabCount);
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
    TabBridge bridge(kBenchmarkPort);
    bool identified = false;
    bridge.onTabs = [&](const std::string&, const std::vector<BrowserTab>&) { identified = true; };
    bridge.start();

    QWebSocket extension(QStringLiteral("chrome-extension://benchmark/"));
    std::size_t received = 0;
    QObject::connect(&extension, &QWebSocket::textMessageReceived, [&](const QString&) { ++received; });
    const QUrl url(QStringLiteral("ws://127.0.0.1:%1/").arg(kBenchmarkPort));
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
    for (int i = 0; i < kTabCount; ++i)
        gains[1000000 + i] = 0.5;
    if (!spinUntil([&] { return identified; })) {
        state.SkipWithError("the tabs were not handled");
        return;
    }
    bridge.send(gains, "com.google.Chrome", 80);
    if (!spinUntil([&] { return received == kTabCount; })) {
        state.SkipWithError("the first gains did not arrive");
        return;
    }

    for (auto _ : state)
        bridge.send(gains, "com.google.Chrome", 80);

    // Anything the loop sent would arrive by now.
    spinUntil([] { return false; }, 300);
    state.SetItemsProcessed(state.iterations() * kTabCount);
    state.counters["messages_sent"] = static_cast<double>(received - kTabCount);
}
BENCHMARK(SendOf500UnchangedGains)->Unit(benchmark::kMicrosecond);

#ifdef BRIDGE_FLOOD_CLIENT

constexpr char kForgedOrigin[] = "chrome-extension://forged/";

// Runs the event loop, idle between events, for the time given.
void wait(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double residentMegabytes()
{
    return testsupport::residentKilobytes() / 1024.0;
}

// The flood client, started; its summary line once it printed one.
bool startClients(QProcess& clients, std::uint16_t port, int count, const char* mode)
{
    clients.start(QStringLiteral(BRIDGE_FLOOD_CLIENT),
        { QString::number(port), QString::fromLatin1(kForgedOrigin), QString::number(count),
            QString::fromLatin1(mode) });
    return clients.waitForStarted() && spinUntil([&] { return clients.canReadLine(); }, 120000);
}

int upgradedCount(QProcess& clients)
{
    return clients.readLine().split(' ').value(1).toInt();
}

// Whether an extension that connects now is served: it sends its tabs and the bridge takes them.
bool extensionServed(std::uint16_t port, const bool& identified)
{
    QWebSocket extension(QStringLiteral("chrome-extension://benchmark/"));
    const QUrl url(QStringLiteral("ws://127.0.0.1:%1/").arg(port));
    const bool connected = spinUntil([&] {
        if (extension.state() == QAbstractSocket::UnconnectedState)
            extension.open(url);
        return extension.state() == QAbstractSocket::ConnectedState;
    });
    if (connected)
        extension.sendTextMessage(QString::fromStdString(tabsMessage()));
    return connected && spinUntil([&] { return identified; });
}

// A thousand idle connections with a forged extension origin, the process under the usual desktop
// limit of 1,024 open files: the CPU the program spends while they are held, and whether the real
// extension and a settings file still get what they need.
void ThousandIdleConnectionsHeld(benchmark::State& state)
{
    application();
    rlimit original {};
    getrlimit(RLIMIT_NOFILE, &original);
    rlimit desktop = original;
    desktop.rlim_cur = std::min<rlim_t>(1024, original.rlim_max);
    setrlimit(RLIMIT_NOFILE, &desktop);
    {
        const std::uint16_t port = kBenchmarkPort + 1;
        TabBridge bridge(port);
        bool identified = false;
        bridge.onTabs = [&](const std::string&, const std::vector<BrowserTab>&) { identified = true; };
        bridge.start();
        QProcess clients;
        if (!startClients(clients, port, 1000, "hold")) {
            state.SkipWithError("the clients did not come up");
            setrlimit(RLIMIT_NOFILE, &original);
            return;
        }
        state.counters["upgraded"] = upgradedCount(clients);
        wait(std::chrono::milliseconds(500));
        for (auto _ : state) {
            const double before = processCpuSeconds();
            wait(std::chrono::seconds(3));
            state.counters["cpu_percent_of_a_core"] = (processCpuSeconds() - before) / 3.0 * 100.0;
        }
        state.counters["extension_served"] = extensionServed(port, identified);
        std::ofstream settings("/tmp/varnick-bridge-benchmark-settings");
        state.counters["file_opened"] = settings.is_open();
        clients.closeWriteChannel();
        clients.waitForFinished();
    }
    setrlimit(RLIMIT_NOFILE, &original);
}
BENCHMARK(ThousandIdleConnectionsHeld)->Iterations(1)->Unit(benchmark::kMillisecond);

// The resident memory before ten thousand connections are opened at once, and after they closed.
void TenThousandConnectionsOpenedAndClosed(benchmark::State& state)
{
    application();
    const std::uint16_t port = kBenchmarkPort + 2;
    TabBridge bridge(port);
    bridge.start();
    QProcess warmUp;
    startClients(warmUp, port, 100, "churn");
    warmUp.waitForFinished();
    wait(std::chrono::milliseconds(500));
    state.counters["rss_before_mb"] = residentMegabytes();
    for (auto _ : state) {
        for (int round = 1; round <= static_cast<int>(state.range(0)); ++round) {
            QProcess clients;
            if (!startClients(clients, port, 10000, "hold")) {
                state.SkipWithError("the clients did not come up");
                return;
            }
            clients.closeWriteChannel();
            clients.waitForFinished();
            wait(std::chrono::milliseconds(2000));
            state.counters["rss_after_round_" + std::to_string(round) + "_mb"] = residentMegabytes();
        }
    }
}
BENCHMARK(TenThousandConnectionsOpenedAndClosed)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

#endif

} // namespace
