#pragma once
// Menus and accelerator tables of the resource library as the records the
// menu bar and the accelerator tables take (platform/menu_items.h).

#include <cstdint>
#include <vector>

#include "platform/menu_items.h"
#include "platform/status.h"

class ResourceLibrary;

// The menu with this number; statuses as ResourceLibrary::menu answers them.
// Items flagged inactive come out grayed, as they could not be chosen either.
Status LoadMenuItems(const ResourceLibrary& library, std::uint32_t id, std::vector<MenuItem>& items);
// The accelerator table with this number.
Status LoadAccelEntries(const ResourceLibrary& library, std::uint32_t id, std::vector<AccelEntry>& entries);
