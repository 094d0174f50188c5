#pragma once
// Windows that follow a folder on disk: the system tells when a file in it
// is written, added, removed, renamed or touched, and the window's handler
// is called once the folder has been quiet for a moment, so that a file
// still being copied is seen whole. Nothing is read here: the handler looks
// at the folder itself.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/messages.h"

// How long the folder must stay quiet before the handler runs, and the
// longest a steady stream of changes can put it off.
constexpr std::uint32_t kFolderWatchSettleMs = 250;
constexpr std::uint32_t kFolderWatchLongestDelayMs = 2000;

// The window follows the folder through the handler (in place of any folder
// it followed); the watch goes with the window. False when the window is not
// one of ours or the system cannot watch the folder.
bool WatchFolder(Hwnd window, const std::string& folder, std::function<void()> changed);
// The same for several folders at once, one handler for a change in any of
// them; false when none of them can be watched (those that can still are).
bool WatchFolders(Hwnd window, const std::vector<std::string>& folders, std::function<void()> changed);
// The window follows no folder any more.
void UnwatchFolder(Hwnd window);
