#pragma once

#include "platform/Installed.h"

#include <QUrl>

#include <functional>

// Opens an address with the user's default application for it (a web page in the default browser).
namespace platform::opener {

// Hands the address to the desktop; false when it could not. Main thread only.
bool open(const QUrl& url);

using Handler = std::function<bool(const QUrl&)>;
// Installs what opens addresses (empty: the desktop again) and returns the one before.
Handler install(Handler handler);
using ScopedOpener = ScopedInstall<&install>;

} // namespace platform::opener
