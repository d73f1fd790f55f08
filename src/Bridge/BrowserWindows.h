#pragma once

#include "Bridge/BrowserWindow.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Reads the windows of running browsers through scripts sent to them, for browsers that have no
// extension connected.
namespace BrowserWindows {

using Windows = std::map<std::string, std::vector<BrowserWindow>>;

// Reads the windows of those of the browsers that are running. Called on the main thread; returns
// at once. The scripts run one after another on the "varnick.browser-windows" queue; `done` runs
// exactly once, on the main queue, with the windows of every browser that could be read.
void read(const std::vector<std::string>& bundleIDs, std::function<void(Windows)> done);

// The windows in a script's output: one line per window of id, tab, tab count, tab, title.
std::vector<BrowserWindow> parse(std::string_view output);

// 32-bit FNV-1a of the text's UTF-8 bytes: a stable id for a window whose id is not a number.
std::int64_t stableID(std::string_view text);

} // namespace BrowserWindows
