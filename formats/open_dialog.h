#pragma once
// The Open dialog: the user picks an image file by type and the dialog
// answers the file-format object for it (or, after the paste button, a plain
// object that stands for the clipboard's picture). The dialog itself is the
// toolkit's file dialog, reached through the formats' ports; the
// type list, the remembered type, the titles and what the answer becomes are
// kept here.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/image_file.h"
#include "platform/resource_table.h"

struct ImportFilterEntry;

constexpr std::uint32_t kStringOpenTitle = rid::str::kOpenTitle;
// The title of the find-again mode: a format with one %s, the file's name.
constexpr std::uint32_t kStringFindAgainTitle = rid::str::kFindAgainTitle;
constexpr std::uint32_t kStringAllFilesType = rid::str::kTypeAllFiles;
constexpr std::uint32_t kStringAllImageTypes = rid::str::kTypeAllImages;
constexpr std::uint32_t kStringOpenPasteButton = rid::str::kOpenPasteButton;
constexpr std::uint32_t kStringOpenPreviewButton = rid::str::kOpenPreviewButton;

// Codes of the list's rows beside the format codes.
constexpr std::int16_t kOpenTypeAllFiles = -1;
constexpr std::int16_t kOpenTypeUnset = -2;
constexpr std::int16_t kOpenTypeAllSupported = -3;
constexpr std::int16_t kOpenTypeImportFilter = 203;

constexpr std::size_t kOpenTypeMaxRows = 21;
constexpr std::size_t kOpenTypeNameChars = 3;
constexpr std::size_t kOpenDescriptionChars = 63;
constexpr std::size_t kOpenTitleNameChars = 31;

// One row of the type list.
struct OpenTypeRow {
    std::int16_t code = 0;
    std::string name;         // up to three characters
    std::string pattern;      // "*.BMP", several joined by ";"
    std::string description;  // the text shown for the row
};

struct OpenTypeList {
    std::vector<OpenTypeRow> rows;
    std::size_t initialRow = 0;  // the row of the remembered type, else the first
};

// The rows for a type mask (0: the full list with the all-files and
// all-supported rows), the import filters after the built-in types. Turns an
// unset remembered type into the all-supported one.
OpenTypeList OpenDialogBuildTypes(std::uint32_t mask, const ImportFilterEntry* importFilters);

// The row's text without the list of patterns its description may end in
// ("Windows bitmap (*.bmp)" gives "Windows bitmap"): the dialog shows the
// row's own patterns after it, once, and those are the ones that match.
std::string OpenTypeLabel(const OpenTypeRow& row);

// What the toolkit's dialog is asked to show, and what it answers.
struct OpenDialogRequest {
    std::string title;
    std::string folder;
    std::string fileName;  // the initial type's pattern, or the file to find again
    std::vector<OpenTypeRow> types;
    std::size_t typeRow = 0;
    bool pasteAllowed = false;
    // The Photo CD resolution box: its items (none in find-again mode) and
    // the one selected at first. The box is enabled only while the selected
    // file is a Photo CD image (OpenDialogIsPhotoCd).
    std::vector<std::string> pcdResolutions;
    std::size_t pcdResolutionItem = 0;
};
struct OpenDialogAnswer {
    bool accepted = false;
    std::string path;
    std::size_t typeRow = 0;
    bool pasted = false;  // cancelled by the paste button
    std::size_t pcdResolutionItem = 0;  // the resolution box's item at OK
};

// The toolkit's dialog and the import filters are reached through
// Formats().runOpenDialog and Formats().importFilters (formats/ports.h).

// Marks the next dialog as started by the File Open command: only then is
// the paste button offered.
void OpenDialogMarkCommand();

// Runs the dialog with the types of mask (0: all). The chosen file's object,
// a plain object marked as the clipboard's picture after the paste button,
// or none.
std::unique_ptr<CImageFileBase> OpenImageDialog(std::uint32_t mask);

// Runs the dialog to find a file again for an existing object, starting at
// its folder and name (an object naming a folder, ending in "/", starts
// there under the usual title, or under the caller's title when it gives
// one); true when the object took a chosen file's path.
bool OpenImageDialogFor(CImageFileBase* file, const std::string& title = {});

// The label the toolkit's dialog shows before the resolution box.
constexpr const char* kOpenPcdResolutionLabel = "Photo CD &resolution:";
// The resolution box's first ids (5194..5198, items 0 to 4).
constexpr std::uint32_t kStringPcdResolutionFirst = rid::str::kPcdResolutions.first;
constexpr std::size_t kOpenPcdResolutionItems = rid::str::kPcdResolutions.count;
// The resolution box's item selected at first: 1 when the "Image
// Resolution" preference is off; when it is on, 2 for the Photo CD
// resolution choice 5196, 4 for 5198, 3 otherwise.
std::size_t OpenDialogPcdResolutionItem(int imageResolution, std::int16_t pcdResolution);
// The size choice (5194..5198) of a resolution box item; 5198 for item 4 and
// above.
std::int16_t OpenDialogPcdChoiceOfItem(std::size_t item);
// Whether the resolution box applies to a selected path: a Photo CD image.
bool OpenDialogIsPhotoCd(std::string_view path);

// The part of a path after its last separator (the whole path without one).
std::string FileNamePart(std::string_view path);

// The remembered type; tests look at it.
std::int16_t OpenDialogRememberedType();
// Tests: no hooks, nothing remembered.
void OpenDialogResetForTests();
