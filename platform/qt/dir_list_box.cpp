// The directory-list calls on a dialog's list box and path static.
#include "platform/dialog_box.h"
#include "platform/dir_list.h"

bool DlgDirList(Hwnd dialog, std::string& pathSpec, int listId, int staticId, unsigned fileType)
{
    if (!IsDialogWindow(dialog))
        return false;
    ListBoxControl list(dialog, listId);
    if (listId != 0 && !list.Exists())
        return false;
    DirListing listing;
    if (!DirListBuild(pathSpec, fileType, listing))
        return false;
    if (listId != 0) {
        list.ResetContent();
        // The kind rides with each entry, so a file whose name looks like
        // "[x]" is still a file when chosen.
        for (const DirEntry& e : listing.entries)
            list.AddString(e.text, static_cast<std::intptr_t>(e.kind));
    }
    if (staticId != 0)
        SetDlgItemText(dialog, staticId, listing.folder);
    pathSpec = listing.pattern;
    return true;
}

bool DlgDirSelectEx(Hwnd dialog, std::string& selection, int listId)
{
    ListBoxControl list(dialog, listId);
    const int index = list.GetCurSel();
    if (index < 0)
        return false;
    DirEntry entry{list.GetText(index), static_cast<DirEntryKind>(list.GetItemData(index))};
    return DirEntrySelection(entry, selection);
}
