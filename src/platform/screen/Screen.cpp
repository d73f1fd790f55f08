#include "platform/screen/Screen.h"

#include <QGuiApplication>
#include <QScreen>

namespace platform::screen {

namespace {

std::optional<MainScreen> systemMain()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return std::nullopt;
    return MainScreen { QRectF(primary->geometry()), std::nullopt, std::nullopt };
}

Installed<Source>& installed()
{
    static Installed<Source> source([]() -> Source { return &systemMain; });
    return source;
}

} // namespace

std::optional<MainScreen> mainScreen()
{
    return installed().current()();
}

Source install(Source source)
{
    return installed().exchange(std::move(source));
}

} // namespace platform::screen
