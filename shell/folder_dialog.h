#pragma once
// Choosing a folder: the folder to browse as a contact sheet, the plug-in
// folder, and the destination of a copy or move of catalogued files. The
// answer is the chosen folder followed by a wildcard pattern: the chosen
// file type's ("*." and its extension) for browsing and plug-ins, "*.*" for
// a copy or move destination.
//
// The file-type list comes from the file-type filter table, which combines
// the built-in image formats with the graphics import filters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/resource_table.h"

struct ImportFilterEntry;

// Table bounds: rows, and characters of the joined pattern list of all image
// files.
constexpr int kFileTypeFilterMaxRows = 21;
constexpr std::size_t kFileTypeJoinedMaxChars = 127;

// Format codes of the rows that are not a format.
constexpr std::int16_t kFileTypeAllFiles = -1;
constexpr std::int16_t kFileTypeAllImages = -3;
constexpr std::int16_t kFileTypeImportFilter = 203;
constexpr std::int16_t kFileTypePlugin = 201;

// FileDialogRun's kinds of folder.
constexpr int kFolderBrowse = 0;
constexpr int kFolderPlugins = 1;
constexpr int kFolderCopyTo = 4;
constexpr int kFolderMoveTo = 5;

// Titles and OK texts by number.
constexpr std::uint32_t kStringFolderCopyOk = rid::str::kFolderCopyOk;
constexpr std::uint32_t kStringFolderMoveOk = rid::str::kFolderMoveOk;
constexpr std::uint32_t kStringFolderCopyTitle = rid::str::kFolderCopyTitle;
constexpr std::uint32_t kStringFolderMoveTitle = rid::str::kFolderMoveTitle;
constexpr std::uint32_t kStringFolderIsSource = rid::str::kFolderIsSource;
constexpr std::uint32_t kStringFolderBrowseTitle = rid::str::kFolderBrowseTitle;
constexpr std::uint32_t kStringFolderPluginTitle = rid::str::kFolderPluginTitle;

// What a failed chooser reports.
constexpr std::int16_t kStatusFolderDialogFailed = -265;

struct FileTypeFilterRow {
    std::int16_t formatCode = 0;
    std::string pattern;    // the row's own pattern (all image files)
    std::string extension;  // without the dot; "*" for all files
    // Number of the type's name; -n names the n-th import filter, whose
    // description is the name.
    std::int16_t name = 0;
    std::string filterName;  // the import filter's description (name < 0)
};

struct FileTypeFilterTable {
    std::vector<FileTypeFilterRow> rows;
    int defaultRow = 0;
};

// The process-wide table as last built.
const FileTypeFilterTable& FileTypeFilters();
// The built-in formats, the import filters (rows that would pass the table's
// bounds are left out), all files, and all image files (the default).
void BuildFileTypeFilters(const ImportFilterEntry* importFilters);
// The same with the application's import filters.
void BuildFileTypeFilters();
// The plug-in folder's table: all files, and plug-in modules (the default).
void BuildPluginFileTypeFilters();

// The pattern a row shows: its own for all image files, else "*." and the
// extension.
std::string FileTypeFilterPattern(const FileTypeFilterRow& row);
// The row's name: its text (at most 64 characters) or the filter's description.
std::string FileTypeFilterName(const FileTypeFilterRow& row);

// Asks for a folder of this kind. The buffer gives the initial folder of a
// copy or move and receives the answer. 1 chosen, 0 cancelled or failed
// (after the failure's message).
int FileDialogRun(std::string& buffer, int type);

// The chooser with the file-type list of the kind: 1 with the answer
// (folder, "/", "*." and the chosen type's extension), 0 cancelled. Browsing
// makes the chosen folder the last folder.
std::int16_t SaveAsDialog(std::string& answer, int type, const std::string& initialFolder);

void FolderDialogResetForTests();
