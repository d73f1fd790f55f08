/*
 * Passes an address to the installed handler, with QDesktopServices::openUrl supplied as the
 * default.
 */
#include "platform/opener/Opener.h"

#include <QDesktopServices>

namespace platform::opener {

namespace {

Installed<Handler>& installed()
{
    // Function-local, so it is built on first use.
    static Installed<Handler> handler([]() -> Handler { return &QDesktopServices::openUrl; });
    return handler;
}

} // namespace

bool open(const QUrl& url)
{
    return installed().current()(url);
}

Handler install(Handler handler)
{
    return installed().exchange(std::move(handler));
}

} // namespace platform::opener
