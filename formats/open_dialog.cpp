/*
 * Prepares requests for the toolkit's Open dialog and turns its answers into file objects. Both
 * dialog entry points build a request from the type list, send it through Run to the runOpenDialog
 * hook and hand an accepted path to OpenImagePath, which decides whether the file can be used.
 * Only after that succeeds are the chosen type and folder stored, so a pick that cannot be opened
 * is not remembered. The remembered type and the paste-button mark share one static state; the
 * mark has to be set before OpenImageDialog runs, which uses it up.
 */
#include "formats/open_dialog.h"

#include <algorithm>
#include <new>

#include "formats/open_image.h"
#include "formats/photo_cd_format.h"
#include "platform/sinks.h"
#include "platform/strings.h"
#include "core/progress.h"
#include "formats/ports.h"
#include "services/app_services.h"
#include "services/preferences.h"

namespace {

struct OpenDialogState {
    std::int16_t rememberedType = kOpenTypeUnset;
    // Holds for one dialog: OpenImageDialog copies it into the request and clears it once the
    // dialog has returned.
    bool startedByCommand = false;
};

OpenDialogState& S()
{
    static OpenDialogState state;
    return state;
}

std::string Description(std::uint32_t id)
{
    std::string text = LoadResString(id);
    if (text.size() > kOpenDescriptionChars)
        text.resize(kOpenDescriptionChars);
    return text;
}

// Rows that already hold several patterns need no splitting: "*.bmp;*.dib" and "*.eps" join to
// "*.bmp;*.dib;*.eps".
std::string JoinPatterns(const std::vector<OpenTypeRow>& rows)
{
    std::string joined;
    for (const OpenTypeRow& row : rows) {
        if (!joined.empty())
            joined += ';';
        joined += row.pattern;
    }
    return joined;
}

// Drops the separator except at the root, where it is the whole folder: "/x/a.bmp" gives "/x",
// "/a.bmp" gives "/". A path without a slash gives an empty string.
std::string FolderOf(std::string_view path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos)
        return {};
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

// Runs the dialog for the request; the answer, not accepted without a dialog.
OpenDialogAnswer Run(const OpenDialogRequest& request)
{
    OpenDialogAnswer answer;
    if (Formats().runOpenDialog)
        Formats().runOpenDialog(request, &answer);
    // The callers index request.types with this row directly, so a row past the end falls back to
    // the first.
    if (answer.accepted && answer.typeRow >= request.types.size())
        answer.typeRow = 0;
    // The toolkit's dialog answers a full path; a bare name would be one in
    // the folder it showed.
    if (answer.accepted)
        answer.path = AppPathInFolder(request.folder, answer.path);
    return answer;
}

OpenDialogRequest RequestFor(std::uint32_t mask)
{
    const ImportFilterEntry* filters = Formats().importFilters ? Formats().importFilters() : nullptr;
    OpenTypeList list = OpenDialogBuildTypes(mask, filters);
    OpenDialogRequest request;
    request.types = std::move(list.rows);
    request.typeRow = list.initialRow;
    if (!request.types.empty())
        request.fileName = request.types[request.typeRow].pattern;
    request.title = LoadResString(kStringOpenTitle);
    request.folder = AppGetLastFolder();
    return request;
}

// The file chosen holds nothing the program reads: the message names it,
// as "All files" lets the user pick any file.
void TellCannotOpen(const std::string& path)
{
    MessageRequest tell;
    tell.text = LoadResString(kMsgCannotOpenImage) + "\n" + path;
    tell.icon = MessageIcon::kWarning;
    (void)MessageShow(tell);
}

}  // namespace

// Only a closing parenthesis whose last opening one is followed by '*' is cut, so "Scan (draft)"
// stays whole. A description that is nothing but patterns leaves no text, and the row's short name
// stands in.
std::string OpenTypeLabel(const OpenTypeRow& row)
{
    std::string_view text = row.description;
    if (text.ends_with(')')) {
        const std::size_t open = text.rfind('(');
        if (open != std::string_view::npos && text.substr(open + 1).starts_with('*')) {
            text = text.substr(0, open);
            while (!text.empty() && text.back() == ' ')
                text.remove_suffix(1);
        }
    }
    return std::string(text.empty() ? std::string_view(row.name) : text);
}

OpenTypeList OpenDialogBuildTypes(std::uint32_t mask, const ImportFilterEntry* importFilters)
{
    // The reference reaches the stored state, so replacing the unset value here lasts beyond this
    // call.
    OpenDialogState& s = S();
    if (s.rememberedType == kOpenTypeUnset)
        s.rememberedType = kOpenTypeAllSupported;
    const bool full = mask == 0;
    OpenTypeList list;
    for (const OpenFileType& type : OpenFileTypes())
        if (full || (mask & type.maskBit) != 0)
            list.rows.push_back({type.code, type.name, type.pattern, Description(type.descriptionId)});
    // The filters fill the rows left once the closing rows have theirs; a
    // longer list of filters is cut there.
    const std::size_t limit = kOpenTypeMaxRows - (full ? 2 : 0);
    for (const ImportFilterEntry* f = importFilters; f && list.rows.size() < limit; f = f->next) {
        const std::string extension = f->extension.Text();
        if (extension.empty())
            continue;
        // Only the short name is cut to three characters; the pattern keeps the whole extension,
        // so "JPEG" gives the name "JPE" and the pattern "*.JPEG".
        std::string name = extension.substr(0, kOpenTypeNameChars);
        list.rows.push_back({kOpenTypeImportFilter, name, "*." + extension, f->fileSpec.Text()});
    }
    if (full) {
        // Joined before the two closing rows are added, so that "*.*" does not get into the
        // all-supported pattern.
        const std::string supported = JoinPatterns(list.rows);
        list.rows.push_back({kOpenTypeAllFiles, "*", "*.*", Description(kStringAllFilesType)});
        list.rows.push_back({kOpenTypeAllSupported, "*", supported, Description(kStringAllImageTypes)});
    }
    // The first row with the remembered code wins, which for the import filters, all sharing one
    // code, is the first filter. A code missing from a masked list leaves row 0.
    for (std::size_t i = 0; i < list.rows.size(); ++i)
        if (list.rows[i].code == s.rememberedType) {
            list.initialRow = i;
            break;
        }
    return list;
}

std::size_t OpenDialogPcdResolutionItem(int imageResolution, std::int16_t pcdResolution)
{
    if (!imageResolution)
        return 1;
    if (pcdResolution == kPcdCommand1)
        return 2;
    if (pcdResolution == kPcdCommand16)
        return 4;
    return 3;
}

std::int16_t OpenDialogPcdChoiceOfItem(std::size_t item)
{
    // The item is limited to 4 before the cast, so a huge value cannot wrap in 16 bits. Item 2
    // gives 5194 + 2 = 5196.
    return static_cast<std::int16_t>(kPcdChoice32 + static_cast<std::int16_t>(std::min<std::size_t>(item, 4)));
}

bool OpenDialogIsPhotoCd(std::string_view path) { return FormatCodeForPath(path) == kFormatPhotoCd; }

void OpenDialogMarkCommand() { S().startedByCommand = true; }

std::unique_ptr<CImageFileBase> OpenImageDialog(std::uint32_t mask)
{
    OpenDialogState& s = S();
    OpenDialogRequest request = RequestFor(mask);
    // Taken before the mark is cleared below; the request's copy is what the answer is checked
    // against.
    request.pasteAllowed = s.startedByCommand;
    // A progress display left running would sit over the dialog.
    ProgressUpdate(kProgressEnd, 0);
    for (std::size_t i = 0; i < kOpenPcdResolutionItems; ++i)
        request.pcdResolutions.push_back(LoadResString(kStringPcdResolutionFirst + static_cast<std::uint32_t>(i)));
    request.pcdResolutionItem = OpenDialogPcdResolutionItem(AppPrefs().imageResolution, AppPrefs().pcdResolution);
    const OpenDialogAnswer answer = Run(request);
    // Cleared whatever the answer was, so a later dialog not started by the command offers no
    // paste button.
    s.startedByCommand = false;

    if (!answer.accepted) {
        // A paste answer counts only if the button was offered; any other refusal is a plain
        // cancel.
        if (!answer.pasted || !request.pasteAllowed)
            return nullptr;
        std::unique_ptr<CImageFileBase> clipboard(new (std::nothrow) CImageFileBase);
        if (clipboard)
            clipboard->clipboardMark = 1;
        return clipboard;
    }
    std::unique_ptr<CImageFileBase> file = OpenImagePath(answer.path);
    if (!file) {
        TellCannotOpen(answer.path);
        return nullptr;
    }
    // A Photo CD image is read at the size its resolution box chose.
    if (auto* format = dynamic_cast<CImageFormatFile*>(file.get());
        format && format->kind == kImageFileKindImage && format->formatCode == kFormatPhotoCd)
        format->pcdSizeChoice = OpenDialogPcdChoiceOfItem(answer.pcdResolutionItem);
    // Stored only once the file has opened; OpenDialogBuildTypes selects this type's row in the
    // next dialog.
    s.rememberedType = request.types[answer.typeRow].code;
    AppSetLastFolder(answer.path);
    return file;
}

// The picked file is opened as a separate object only to prove it readable and learn its format.
// The caller's object then takes over its path and format, and the separate object is discarded.
// Until that point a cancel or failure leaves the caller's object unchanged.
bool OpenImageDialogFor(CImageFileBase* file, const std::string& title)
{
    if (!file)
        return false;
    OpenDialogRequest request = RequestFor(0);
    const std::string path = file->GetPathText();
    std::string name = FileNamePart(path);
    if (!path.empty())
        request.folder = FolderOf(path);
    // An object of a folder alone starts there with the usual title, or the
    // one its caller names.
    if (name.empty() && !title.empty())
        request.title = title;
    if (!name.empty()) {
        // The request keeps the full name; only the copy shown in the title is cut, to 31
        // characters.
        request.fileName = name;
        if (name.size() > kOpenTitleNameChars)
            name.resize(kOpenTitleNameChars);
        std::string findAgain = LoadResString(kStringFindAgainTitle);
        // Replaced as text rather than formatted, so a percent sign in the file's name does no
        // harm.
        if (const std::size_t at = findAgain.find("%s"); at != std::string::npos)
            findAgain.replace(at, 2, name);
        request.title = std::move(findAgain);
    }
    const OpenDialogAnswer answer = Run(request);
    if (!answer.accepted)
        return false;
    std::unique_ptr<CImageFileBase> chosen = OpenImagePath(answer.path);
    if (!chosen) {
        TellCannotOpen(answer.path);
        return false;
    }
    S().rememberedType = request.types[answer.typeRow].code;
    AppSetLastFolder(answer.path);
    file->SetPathText(answer.path.c_str());
    file->kind = kImageFileKindImage;
    auto* from = dynamic_cast<CImageFormatFile*>(chosen.get());
    // An object that is no CImageFormatFile takes only the path and kind. The new object's options
    // are still the default 0, so the former options are dropped along with the former format.
    if (auto* to = dynamic_cast<CImageFormatFile*>(file); to && from) {
        to->formatCode = from->formatCode;
        to->formatOptions = from->formatOptions;
    }
    return true;
}

// Backslash and colon separate as well as the slash: "C:a.bmp" gives "a.bmp". A path ending in a
// separator gives an empty name, by which OpenImageDialogFor recognises a folder.
std::string FileNamePart(std::string_view path)
{
    const std::size_t at = path.find_last_of("/\\:");
    return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

std::int16_t OpenDialogRememberedType() { return S().rememberedType; }

void OpenDialogResetForTests() { S() = OpenDialogState{}; }
