/*
 * Turns decoded menu and accelerator records into the forms the menu bar and accelerator tables
 * take. Both loaders convert only after the library look-up has succeeded, so a failed look-up
 * leaves the caller's list as it was.
 */
#include "platform/resource_menus.h"

#include "platform/resource_library.h"

namespace {

std::vector<MenuItem> Convert(const std::vector<MenuResourceItem>& items)
{
    std::vector<MenuItem> out;
    out.reserve(items.size());
    for (const MenuResourceItem& r : items) {
        // Popups are tested first, as one with id 0 and no text would otherwise become a
        // separator.
        if (r.flags & kMenuPopup) {
            out.push_back(MenuItem::Popup(r.text, Convert(r.items)));
        } else if ((r.flags & kMenuSeparator) || (r.id == 0 && r.text.empty())) {
            out.push_back(MenuItem::Separator());
        } else {
            out.push_back(MenuItem::Command(r.text, r.id, (r.flags & (kMenuGrayed | kMenuInactive)) != 0,
                                            (r.flags & kMenuChecked) != 0));
        }
    }
    return out;
}

}  // namespace

Status LoadMenuItems(const ResourceLibrary& library, std::uint32_t id, std::vector<MenuItem>& items)
{
    std::vector<MenuResourceItem> records;
    if (Status s = library.menu(id, records); s != kStatusOk)
        return s;
    items = Convert(records);
    return kStatusOk;
}

Status LoadAccelEntries(const ResourceLibrary& library, std::uint32_t id, std::vector<AccelEntry>& entries)
{
    std::vector<Accelerator> table;
    if (Status s = library.accelerators(id, table); s != kStatusOk)
        return s;
    entries.clear();
    for (const Accelerator& a : table) {
        AccelEntry e;
        e.key = a.key;
        e.id = a.command;
        // Drops kAccelNoInvert and any bits outside the mask: 0x0B becomes 0x09. The whole mask is
        // 0x1D, so the cast to 8 bits loses nothing.
        e.flags = static_cast<std::uint8_t>(a.flags & (kAccelVirtKey | kAccelShift | kAccelControl | kAccelAlt));
        entries.push_back(e);
    }
    return kStatusOk;
}
