#pragma once
// Directory list boxes: a dialog's list box filled with the files of a folder
// that match a pattern, its sub-folders and the mounted volumes, and a static
// control showing the folder, as the classic directory-list calls did.
//
// The entries keep the classic forms for files and folders: a file by its
// name, a folder as "[name]", the parent folder as "[..]" (not at the root).
// In place of drive letters each mounted volume is listed by its mount point
// ("/", "/media/card"), which no file or folder name can be. Dot files and dot folders are hidden unless
// DDL_HIDDEN is asked. Patterns use * and ? and ignore case ("*.TMP" finds
// "a.tmp"); "*.*" is everything. Folders are listed whatever the pattern.
// Files come first, then "[..]" and the folders, then the volumes; files and
// folders are in name order.
//
// Unlike the classic call, listing never changes the process's current
// folder: the static shows the absolute folder, and the program builds the
// next path from it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messages.h"

// What to list (the DDL_ values).
constexpr unsigned DDL_READWRITE = 0x0000;
constexpr unsigned DDL_READONLY = 0x0001;
constexpr unsigned DDL_HIDDEN = 0x0002;
constexpr unsigned DDL_SYSTEM = 0x0004;
constexpr unsigned DDL_DIRECTORY = 0x0010;
constexpr unsigned DDL_ARCHIVE = 0x0020;
constexpr unsigned DDL_DRIVES = 0x4000;
// Only the kinds asked: no ordinary files (read-only or hidden ones only when
// DDL_READONLY or DDL_HIDDEN asks for them).
constexpr unsigned DDL_EXCLUSIVE = 0x8000;

enum class DirEntryKind : std::int32_t { kFile = 0, kFolder = 1, kVolume = 2 };

struct DirEntry {
    std::string text;  // as shown in the list
    DirEntryKind kind = DirEntryKind::kFile;
};

struct DirListing {
    std::string folder;   // absolute, normalised, no trailing "/" except the root
    std::string pattern;  // the file part of the path spec ("*" when none)
    std::vector<DirEntry> entries;
};

// Splits `pathSpec` into folder and pattern and lists them. A spec naming an
// existing folder lists it with "*"; a relative folder is taken from the
// current folder. False (listing untouched) when the folder cannot be read.
bool DirListBuild(std::string_view pathSpec, unsigned fileType, DirListing& listing);

// Whether `name` matches a "*"/"?" pattern, ignoring ASCII case.
bool DirPatternMatch(std::string_view pattern, std::string_view name);

// What choosing an entry gives: a folder as "name/" (".." as "../"), a volume
// as its mount point, a file as its name. True for folders and volumes.
bool DirEntrySelection(const DirEntry& entry, std::string& selection);

// Where the volumes come from (their mount points); empty restores the
// system's mount table.
void DirListSetVolumeSource(std::function<std::vector<std::string>()> source);
void DirListResetForTests();

// ---- On a dialog (implemented by the toolkit side) ----
// Fills list box `listId` (0: none) from `pathSpec` and shows the folder in
// static `staticId` (0: none); `pathSpec` keeps only its pattern afterwards.
// False when the folder cannot be read; then nothing changes.
bool DlgDirList(Hwnd dialog, std::string& pathSpec, int listId, int staticId, unsigned fileType);
// The selected entry of a list box filled by DlgDirList, as
// DirEntrySelection gives it. True for a folder or volume, false for a file
// or no selection (then `selection` is left as it was).
bool DlgDirSelectEx(Hwnd dialog, std::string& selection, int listId);
