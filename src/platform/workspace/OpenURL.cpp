/*
 * Opens addresses through a replaceable opener, by default Qt's desktop services.
 */
#include "platform/workspace/OpenURL.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform::workspace {
namespace {

URLOpener desktopOpener()
{
    return [](const std::string& url) {
        // Strict mode rejects a malformed address instead of repairing it, so it never reaches the
        // desktop.
        const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
        return parsed.isValid() && QDesktopServices::openUrl(parsed);
    };
}

using Seam = Installation<URLOpener, desktopOpener>;

} // namespace

bool openURL(const std::string& url)
{
    return Seam::current()(url);
}

URLOpener installURLOpener(URLOpener opener)
{
    return Seam::install(std::move(opener));
}

} // namespace platform::workspace
