/*
 * Passes launches, events and errors on to the reporting clients only while the user allows it,
 * the matching Info.plist value is not empty and the started flag is set. start() sets that flag,
 * and apply() and end() clear it. Since event() and error() test it on each call, whatever arrives
 * before a start or after a stop is dropped without a word to the caller.
 */
#include "Services/Reporting.h"

#include "Services/AnalyticsClient.h"
#include "Services/CrashClient.h"
#include "platform/bundle/Bundle.h"

#include <cstdlib>

namespace Reporting {

std::function<bool()> enabled = [] { return false; };
std::function<const platform::bundle::Bundle&()> bundle
    = []() -> const platform::bundle::Bundle& { return platform::bundle::Bundle::main(); };

namespace {

// The clients were started and not stopped since.
bool started = false;

std::string infoString(const std::string& key)
{
    return bundle().string(key).value_or("");
}

// The release crash reports and sessions are filed under: identifier@version+build.
std::string release()
{
    const auto& info = bundle();
    std::string name
        = info.bundleIdentifier().value_or("varnick") + "@" + info.string("CFBundleShortVersionString").value_or("0");
    if (const auto build = info.string("CFBundleVersion"))
        name += "+" + *build;
    return name;
}

} // namespace

std::string crashReportDSN()
{
    return infoString("VKCrashReportDSN");
}

std::string telemetryAppID()
{
    return infoString("VKTelemetryAppID");
}

bool configured()
{
    return !crashReportDSN().empty() || !telemetryAppID().empty();
}

bool isTest()
{
    const char* value = std::getenv("VK_REPORT_TEST");
    return value && std::string_view(value) == "1";
}

void start()
{
    if (!enabled() || started || !configured())
        return;
    // Set before the event at the end, which event() would drop while the flag is still false.
    started = true;
    if (const auto dsn = crashReportDSN(); !dsn.empty()) {
        CrashClient::shared().start({ .dsn = dsn,
            .environment = isTest() ? "test" : "production",
            .release = release(),
            .enableCrashHandler = true,
            .enableAutoSessionTracking = true });
    }
    if (const auto appID = telemetryAppID(); !appID.empty())
        AnalyticsClient::shared().initialize({ .appID = appID, .testMode = isTest() });
    // With only a crash DSN configured, event() drops this, as it needs the telemetry ID.
    event("app.launched", { { "chip", "intel" } });
}

void apply()
{
    if (enabled()) {
        start();
        return;
    }
    if (!started)
        return;
    if (!crashReportDSN().empty())
        CrashClient::shared().close();
    // Lets a later start() run again once the user allows reports.
    started = false;
}

void end(std::function<void()> done)
{
    if (!started || crashReportDSN().empty()) {
        done();
        return;
    }
    // Cleared before closing, so reports made while the close is under way are dropped and a
    // second end() runs its done at once.
    started = false;
    CrashClient::shared().close(std::move(done));
}

void event(const std::string& name, const std::map<std::string, std::string>& parameters)
{
    if (started && enabled() && !telemetryAppID().empty())
        AnalyticsClient::shared().signal(name, parameters);
}

void error(const std::string& message, const std::map<std::string, std::string>& tags)
{
    if (started && enabled() && !crashReportDSN().empty())
        CrashClient::shared().capture(message, CrashClient::Level::warning, tags);
}

} // namespace Reporting
