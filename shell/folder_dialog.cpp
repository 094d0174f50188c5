/*
 * Builds the table of file-type rows and runs the folder chooser, handing back the chosen folder
 * joined to a wildcard pattern. FileDialogRun sends copy and move to RunDestinationChooser, which
 * offers no types but refuses the source folder. The other kinds go through SaveAsDialog, which
 * rebuilds the table for its kind, offers the rows as types and turns the picked row into the
 * pattern. The table is process-wide and holds whatever was built last. The caller's buffer
 * changes only when a folder was chosen.
 */
#include "platform/resource_table.h"
#include "shell/folder_dialog.h"

#include <array>
#include <filesystem>

#include "platform/folder_chooser.h"
#include "platform/strings.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "services/app_services.h"
#include "services/preferences.h"

namespace {

// Applies to names loaded from resources; an import filter's description is returned at full
// length.
constexpr std::size_t kFilterNameChars = 64;

struct BuiltInType {
    std::int16_t code;
    std::int16_t name;
    const char* extension;
    const char* pattern;  // where it differs from "*." and the extension
};

// The built-in formats in the order the list shows them.
constexpr std::array<BuiltInType, 9> kBuiltInTypes = {{
    {7, rid::str::kTypeBmp, "BMP", nullptr},
    {3, rid::str::kTypeEps, "EPS", nullptr},
    {6, rid::str::kTypeGif, "GIF", nullptr},
    {11, rid::str::kTypeJpeg, "JPG", nullptr},
    {4, rid::str::kTypePict, "PCT", nullptr},
    // One row for PCX and its multi-page form DCX.
    {2, rid::str::kTypePcxDcx, "PCX", "*.PC?"},
    {20, rid::str::kTypePhotoCd, "PCD", nullptr},
    {26, rid::str::kTypeTarga, "TGA", nullptr},
    {0, rid::str::kTypeTiff, "TIF", nullptr},
}};
constexpr std::int16_t kStringAllFiles = rid::str::kTypeAllFiles;
constexpr std::int16_t kStringAllImages = rid::str::kTypeAllImages;
constexpr std::int16_t kStringPlugins = rid::str::kTypePlugins;

struct State {
    FileTypeFilterTable table;
};

State& S()
{
    static State s;
    return s;
}

// An empty pattern is meaningful: FileTypeFilterPattern then derives one from the extension.
FileTypeFilterRow Row(std::int16_t code, std::int16_t name, std::string extension, std::string pattern = {})
{
    FileTypeFilterRow row;
    row.formatCode = code;
    row.name = name;
    row.extension = std::move(extension);
    row.pattern = std::move(pattern);
    return row;
}

// The folder without its trailing "/" (the root keeps it), made absolute.
std::string CleanFolder(const std::string& folder)
{
    // An empty folder stays empty and is not resolved against the current directory.
    if (folder.empty())
        return folder;
    std::error_code error;
    // Normalising is textual and follows no links: "/a/b/../c/" becomes "/a/c/", and the loop
    // below makes it "/a/c", so different spellings of one folder compare equal. The error
    // argument keeps a failure from throwing.
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(folder), error).lexically_normal();
    std::string text = p.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

Hwnd MainWindow() { return static_cast<Hwnd>(UiGetMainWindow()); }

// The copy and move destination: any folder but the files' own.
int RunDestinationChooser(std::string& buffer, int type)
{
    const bool copy = type == kFolderCopyTo;
    FolderChooserRequest request;
    request.title = LoadResString(copy ? kStringFolderCopyTitle : kStringFolderMoveTitle);
    request.okText = LoadResString(copy ? kStringFolderCopyOk : kStringFolderMoveOk);
    request.initialFolder = buffer;
    request.owner = MainWindow();
    // Cleaned once and captured by value, so the check compares against the folder as it was on
    // entry.
    const std::string source = CleanFolder(buffer);
    request.check = [source](const std::string& folder, std::string& status) {
        // A file cannot be copied or moved onto itself.
        if (CleanFolder(folder) == source) {
            status = LoadResString(kStringFolderIsSource);
            return false;
        }
        // Clears the text of an earlier refusal once an acceptable folder is picked.
        status.clear();
        return true;
    };
    // The two calls are undone in reverse order before the answer is looked at, so a cancelled
    // dialog also gives the windows back.
    UiDisableWindows();
    UiModalBegin();
    const FolderChooserAnswer answer = RunFolderChooserDialog(request);
    UiModalEnd();
    UiEnableWindows();
    if (!answer.chosen)
        return 0;
    std::string folder = answer.folder;
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder == "/")
        folder.clear();
    buffer = folder + "/*.*";
    return 1;
}

}  // namespace

const FileTypeFilterTable& FileTypeFilters() { return S().table; }

void BuildFileTypeFilters(const ImportFilterEntry* importFilters)
{
    FileTypeFilterTable table;
    for (const BuiltInType& t : kBuiltInTypes)
        table.rows.push_back(Row(t.code, t.name, t.extension, t.pattern ? t.pattern : ""));
    // Import filters take the rows left once the two closing rows are counted.
    std::int16_t n = 0;
    // With 9 built-in rows and a limit of 21, the loop stops at 19 rows, so at most 10 import
    // filters are taken, in list order.
    for (const ImportFilterEntry* f = importFilters;
         f && static_cast<int>(table.rows.size()) < kFileTypeFilterMaxRows - 2; f = f->next) {
        ++n;
        // Counting from 1 keeps the name negative (the first filter gets -1), which is how
        // FileTypeFilterName tells these rows from resource names.
        FileTypeFilterRow row = Row(kFileTypeImportFilter, static_cast<std::int16_t>(-n), f->extension.Text());
        row.filterName = f->fileSpec.Text();
        table.rows.push_back(std::move(row));
    }
    // All image files: every pattern above that fits the list.
    std::string joined;
    // Runs before the closing rows are added, so "*.*" stays out of the list. The first pattern
    // that would pass the limit ends it, even if a later one were short enough. The nine built-in
    // patterns take 9 * 5 + 8 = 53 characters, and a filter with a three-letter extension adds 6.
    for (const FileTypeFilterRow& row : table.rows) {
        const std::string pattern = FileTypeFilterPattern(row);
        const std::size_t added = pattern.size() + (joined.empty() ? 0 : 1);
        if (joined.size() + added > kFileTypeJoinedMaxChars)
            break;
        if (!joined.empty())
            joined += ';';
        joined += pattern;
    }
    table.rows.push_back(Row(kFileTypeAllFiles, kStringAllFiles, "*"));
    table.rows.push_back(Row(kFileTypeAllImages, kStringAllImages, "*", joined));
    // The all-images row must stay last for this to select it: without import filters there are 11
    // rows and the default is 10.
    table.defaultRow = static_cast<int>(table.rows.size()) - 1;
    S().table = std::move(table);
}

void BuildFileTypeFilters()
{
    // Without application services the table holds just the built-in and closing rows.
    HVAppServices* services = AppServices();
    BuildFileTypeFilters(services ? services->GetImportFilters() : nullptr);
}

void BuildPluginFileTypeFilters()
{
    FileTypeFilterTable table;
    table.rows.push_back(Row(kFileTypeAllFiles, kStringAllFiles, "*"));
    // No pattern of its own, so both the list and the answer use "*.8B?".
    table.rows.push_back(Row(kFileTypePlugin, kStringPlugins, "8B?"));
    table.defaultRow = 1;
    S().table = std::move(table);
}

std::string FileTypeFilterPattern(const FileTypeFilterRow& row)
{
    if (!row.pattern.empty())
        return row.pattern;
    return "*." + row.extension;
}

std::string FileTypeFilterName(const FileTypeFilterRow& row)
{
    if (row.name < 0)
        return row.filterName;
    std::string name = LoadResString(static_cast<std::uint32_t>(row.name));
    if (name.size() > kFilterNameChars)
        name.resize(kFilterNameChars);
    return name;
}

std::int16_t SaveAsDialog(std::string& answer, int type, const std::string& initialFolder)
{
    if (type == kFolderPlugins)
        BuildPluginFileTypeFilters();
    else
        BuildFileTypeFilters();
    // Refers to the shared table itself, so it must not be rebuilt before the chosen index is
    // looked up below.
    const FileTypeFilterTable& table = S().table;

    FolderChooserRequest request;
    // Types are added in row order, which lets the chooser's type index serve as the row index.
    for (const FileTypeFilterRow& row : table.rows)
        request.types.push_back(FolderChooserType{FileTypeFilterName(row), FileTypeFilterPattern(row)});
    request.initialType = table.defaultRow;
    switch (type) {
    case kFolderBrowse: request.title = LoadResString(kStringFolderBrowseTitle); break;
    case kFolderPlugins: request.title = LoadResString(kStringFolderPluginTitle); break;
    case kFolderCopyTo: request.title = LoadResString(kStringFolderCopyTitle); break;
    case kFolderMoveTo: request.title = LoadResString(kStringFolderMoveTitle); break;
    default: break;
    }
    request.initialFolder = initialFolder;
    request.owner = MainWindow();

    const FolderChooserAnswer chosen = RunFolderChooserDialog(request);
    if (!chosen.chosen)
        return 0;
    // An index outside the table falls back to the default row.
    const int index = chosen.type >= 0 && chosen.type < static_cast<int>(table.rows.size()) ? chosen.type
                                                                                           : table.defaultRow;
    answer = WithSlash(chosen.folder) + "*." + table.rows[static_cast<std::size_t>(index)].extension;
    // The stored value includes the wildcard pattern, not the folder alone.
    if (type == kFolderBrowse)
        AppSetLastFolder(answer);
    return 1;
}

int FileDialogRun(std::string& buffer, int type)
{
    if (type == kFolderCopyTo || type == kFolderMoveTo)
        return RunDestinationChooser(buffer, type);

    std::string initial;
    if (type == kFolderBrowse) {
        initial = AppGetLastFolder();
    } else if (type == kFolderPlugins) {
        initial = AppGetPluginFolder();
        // Drops a trailing slash but leaves a bare "/" as the root.
        if (initial.size() > 1 && initial.back() == '/')
            initial.pop_back();
    } else {
        initial = buffer;
    }
    std::string answer;
    UiDisableWindows();
    UiModalBegin();
    const std::int16_t result = SaveAsDialog(answer, type, initial);
    UiModalEnd();
    UiEnableWindows();
    ProgressUpdate(kProgressEnd, 0);
    if (result < 0) {
        ShowStatusError(kStatusFolderDialogFailed, kStatusFolderDialogFailed);
        return 0;
    }
    if (result == 0)
        return 0;
    buffer = answer;
    return 1;
}

void FolderDialogResetForTests() { S() = State{}; }
