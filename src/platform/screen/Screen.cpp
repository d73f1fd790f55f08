/*
 * Reports Qt's primary screen as the main one unless another source is installed, and asks the
 * source anew at each call.
 */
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

Source systemSource()
{
    return &systemMain;
}

using Seam = Installation<Source, systemSource>;

} // namespace

std::optional<MainScreen> mainScreen()
{
    // The first call fetches the source, the second runs it.
    return Seam::current()();
}

Source install(Source source)
{
    return Seam::install(std::move(source));
}

} // namespace platform::screen
