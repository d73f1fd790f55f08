#include "platform/workspace/OpenURL.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform::workspace {
namespace {

URLOpener desktopOpener()
{
    return [](const std::string& url) {
        const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
        return parsed.isValid() && QDesktopServices::openUrl(parsed);
    };
}

Installed<URLOpener>& installation()
{
    static Installed<URLOpener> instance(desktopOpener);
    return instance;
}

} // namespace

bool openURL(const std::string& url)
{
    return installation().current()(url);
}

URLOpener installURLOpener(URLOpener opener)
{
    return installation().exchange(std::move(opener));
}

} // namespace platform::workspace
