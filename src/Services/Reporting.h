#pragma once

#include <functional>
#include <map>
#include <string>

namespace platform::bundle {
class Bundle;
}

// The one gate between the program and its two reporting services, the crash client and the
// analytics client. They run only while the user allows reports and the Info.plist configures them.
// Main thread only.
namespace Reporting {

// Whether the user allows reports now, asked afresh at every gate; false until the launch sequence
// replaces it.
extern std::function<bool()> enabled;
// Where the Info.plist values come from: the main bundle unless a test gives its own.
extern std::function<const platform::bundle::Bundle&()> bundle;

// Info.plist "VKCrashReportDSN" when it is text, else "" (no crash client).
std::string crashReportDSN();
// Info.plist "VKTelemetryAppID" when it is text, else "" (no analytics client).
std::string telemetryAppID();
bool configured();
// Reports are test reports when VK_REPORT_TEST is exactly "1".
bool isTest();

// Starts the clients when allowed, configured and not started yet, then sends "app.launched".
void start();
// Follows the user's choice: starts the clients, or closes the crash client and stops the gates.
void apply();
// The program is ending normally: the crash client's session ends as an exit, not a crash. done runs
// once that is delivered (at once when nothing is to send).
void end(std::function<void()> done);
void event(const std::string& name, const std::map<std::string, std::string>& parameters);
void error(const std::string& message, const std::map<std::string, std::string>& tags);

} // namespace Reporting
