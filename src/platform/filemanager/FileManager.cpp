/*
 * Shows files in their folder through a D-Bus call to the desktop's file manager, with opening the
 * folder by URL as the fallback. showItems passes the paths to the installed function; the default
 * one calls showItemsOver with the session bus. The fallback runs at once when the bus is not
 * connected, or later, from the handler of the asynchronous call, when that call fails.
 */
#include "platform/filemanager/FileManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

namespace platform::filemanager {
namespace {

ShowItems desktopFileManager()
{
    return [](const std::vector<std::filesystem::path>& items) { showItemsOver(QDBusConnection::sessionBus(), items); };
}

using Seam = Installation<ShowItems, desktopFileManager>;

QUrl fileUrl(const std::filesystem::path& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

void openFolderOf(const std::filesystem::path& item)
{
    QDesktopServices::openUrl(fileUrl(item.parent_path()));
}

} // namespace

void showItems(const std::vector<std::filesystem::path>& items)
{
    Seam::current()(items);
}

void showItemsOver(const QDBusConnection& bus, const std::vector<std::filesystem::path>& items)
{
    // Both fallbacks use the first item, so the list must not be empty from here on.
    if (items.empty())
        return;
    if (!bus.isConnected()) {
        openFolderOf(items.front());
        return;
    }
    QStringList uris;
    for (const auto& item : items)
        uris << fileUrl(item).toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << uris << QString();
    // asynchronous: a file manager that is slow to start must not hold up the main thread
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    // The handler keeps its own copy of the first path, because the caller's vector may be gone
    // when the answer arrives.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [watcher, first = items.front()](QDBusPendingCallWatcher*) {
            if (watcher->isError())
                openFolderOf(first);
            // Deletion is deferred because the watcher is still emitting its signal here.
            watcher->deleteLater();
        });
}

ShowItems install(ShowItems showItems)
{
    return Seam::install(std::move(showItems));
}

} // namespace platform::filemanager
