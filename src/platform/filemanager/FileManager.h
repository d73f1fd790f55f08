#pragma once

#include "platform/Installed.h"

#include <filesystem>
#include <functional>
#include <vector>

class QDBusConnection;

// The desktop's file manager: shows files and folders to the user, selected in their folder.
namespace platform::filemanager {

using ShowItems = std::function<void(const std::vector<std::filesystem::path>& items)>;

// Shows the items with the installed file manager, else the desktop's. Returns at once.
void showItems(const std::vector<std::filesystem::path>& items);

// The desktop's: the org.freedesktop.FileManager1 ShowItems call on the bus; when no file manager
// answers it, the folder of the first item is opened instead. Main thread only.
void showItemsOver(const QDBusConnection& bus, const std::vector<std::filesystem::path>& items);

// Installs a file manager (empty: the desktop's again) and returns the one installed before.
ShowItems install(ShowItems showItems);
using ScopedFileManager = ScopedInstall<&install>;

} // namespace platform::filemanager
