#pragma once

#include "platform/Installed.h"

#include <functional>
#include <string>

// Opens an address with the desktop's application for it (web pages in the browser, mailto: in
// the mail program).
namespace platform::workspace {

using URLOpener = std::function<bool(const std::string& url)>;

// False when the desktop has no application for it or the address does not parse.
bool openURL(const std::string& url);

// Installs an opener (empty: the desktop's again) and returns the one installed before.
URLOpener installURLOpener(URLOpener opener);
using ScopedURLOpener = ScopedInstall<&installURLOpener>;

} // namespace platform::workspace
