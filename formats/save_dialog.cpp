#include "formats/save_dialog.h"

#include <algorithm>
#include <cstdint>
#include <array>
#include <cctype>
#include <filesystem>
#include <utility>

#include "document/image_record.h"
#include "formats/format_codes.h"
#include "formats/open_dialog.h"
#include "formats/open_image.h"
#include "formats/ports.h"
#include "formats/writer_dispatch.h"
#include "platform/resource_table.h"
#include "platform/sinks.h"
#include "platform/strings.h"
#include "services/preferences.h"

namespace {

struct TypeEntry {
    std::int16_t code;
    std::uint32_t description;
    const char* extension;
};
constexpr std::array<TypeEntry, 8> kTypes = {{
    {kFormatBmp, rid::str::kTypeBmp, "bmp"},
    {kFormatEps, rid::str::kTypeEps, "eps"},
    {kFormatGif, rid::str::kTypeGif, "gif"},
    {kFormatJpeg, rid::str::kTypeJpeg, "jpg"},
    {kFormatPict, rid::str::kTypePict, "pct"},
    {kFormatPcx, rid::str::kTypePcxDcx, "pcx"},
    {kFormatTarga, rid::str::kTypeTarga, "tga"},
    {kFormatTiff, rid::str::kTypeTiff, "tif"},
}};
// Offered where one open image is saved: the picture also becomes the
// desktop's wallpaper.
constexpr TypeEntry kWallpaperType{kFormatWallpaper, rid::str::kTypeWallpaper, "bmp"};

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Whether an extension (lower case) names a file type the program knows: a
// type it writes or names files for, one it opens by any of the names that
// type's files go by (the import filters' too), or PostScript's, which EPS
// files are often given. Such an extension gives way to the chosen format's;
// any other is part of the name.
bool KnownExtension(const std::string& typed)
{
    if (typed == "ps")
        return true;
    if (std::any_of(kTypes.begin(), kTypes.end(), [&](const TypeEntry& t) { return typed == t.extension; }))
        return true;
    for (std::int16_t code = 0; code <= kFormatPdf; ++code)
        if (ExtensionForFormat(code) == typed)
            return true;
    return FormatCodeForPath("." + typed) >= 0;
}

// The extension of a name (lower case; empty when it has none).
std::string TypedExtension(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return Lower(path.substr(dot + 1));
}

// Whether an extension names the files of a row's type, by the row's own
// extension or another name its files go by ("tiff", "jpeg").
bool ExtensionNamesRow(const SaveTypeRow& row, const std::string& typed)
{
    if (typed.empty())
        return false;
    // PostScript's own extension names the files the EPS writer makes too.
    if (typed == "ps")
        return row.code == kFormatEps;
    return typed == row.extension || typed == ExtensionForFormat(row.code) || FormatCodeForPath("." + typed) == row.code;
}

std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A question answered Yes or No; true for Yes.
bool AskYes(std::string text)
{
    MessageRequest ask;
    ask.text = std::move(text);
    ask.buttons = MessageButtons::kYesNo;
    ask.icon = MessageIcon::kQuestion;
    return MessageShow(ask) == kAnswerYes;
}

// A name typed with the extension of a type the program knows but does not
// write (a Photo CD image, a metafile, a project) cannot keep it: the file
// would not be what its name says. The user is asked before anything is
// written whether the picture goes under the name given the chosen type's
// extension; true for Yes.
bool AskToWriteUnderAnotherName(const std::string& typed, const std::string& written)
{
    std::string text = LoadResString(kStringSaveTypeNotWritten);
    for (const std::string& name : {FileNameOf(typed), FileNameOf(written)})
        if (const std::size_t at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, name);
    return AskYes(std::move(text));
}

// The row of the type list that a name's own extension asks for: the row
// chosen when the name has none, has one of the chosen type, or has one of
// no type in the list. The dialog gives the name the extension of each type
// chosen in its list, so another listed type's extension in the name was
// typed by the user, who means that type; writing the chosen type under it,
// or changing the name the user typed, would both surprise.
std::size_t RowForTypedExtension(const std::vector<SaveTypeRow>& types, const std::string& path, std::size_t row)
{
    const std::string typed = TypedExtension(path);
    if (typed.empty() || (row < types.size() && ExtensionNamesRow(types[row], typed)))
        return row;
    for (std::size_t i = 0; i < types.size(); ++i)
        if (types[i].extension == typed)
            return i;
    for (std::size_t i = 0; i < types.size(); ++i)
        if (ExtensionNamesRow(types[i], typed))
            return i;
    return row;
}

}  // namespace

std::vector<SaveTypeRow> SaveDialogBuildTypes(bool withWallpaper)
{
    std::vector<SaveTypeRow> rows;
    auto add = [&rows](const TypeEntry& t) {
        if (!FormatHasWriter(t.code))
            return;
        std::string description = LoadResString(t.description);
        if (description.empty())
            description = std::string("*.") + t.extension;
        // The list shows the files of the type by every name they go by, as
        // the Open dialog does ("*.jpeg", "*.tiff", "*.dcx").
        std::string pattern = std::string("*.") + t.extension;
        const std::int16_t named = t.code == kFormatWallpaper ? kFormatBmp : t.code;
        for (const OpenFileType& type : OpenFileTypes())
            if (type.code == named)
                pattern = type.pattern;
        rows.push_back(SaveTypeRow{t.code, t.extension, pattern, description});
    };
    for (const TypeEntry& t : kTypes)
        add(t);
    if (withWallpaper)
        add(kWallpaperType);
    return rows;
}

std::string SaveTypeLabel(const SaveTypeRow& row)
{
    return OpenTypeLabel(OpenTypeRow{row.code, row.extension, row.pattern, row.description});
}

std::string ExtensionForFormat(std::int16_t code)
{
    switch (code) {
    case kFormatTiff: return "tif";
    case kFormatImg: return "img";
    case kFormatPcx: return "pcx";
    case kFormatEps: return "eps";
    case kFormatPict: return "pct";
    case kFormatPnt: return "pnt";
    case kFormatGif: return "gif";
    case kFormatBmp:
    case kFormatWallpaper: return "bmp";
    case kFormatXwd: return "xwd";
    case kFormatCt: return "ct";
    case kFormatJpeg: return "jpg";
    case kFormatJournal: return "jnl";
    case kFormatTpl: return "tpl";
    case kFormatSsd: return "ssd";
    case kFormatPsd: return "psd";
    case kFormatTarga: return "tga";
    case kFormatPdf: return "pdf";
    default: return {};
    }
}

void SetExtensionForFormat(std::string& path, std::int16_t code)
{
    const std::string wanted = ExtensionForFormat(code);
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (hasDot) {
        const std::string typed = Lower(path.substr(dot + 1));
        // The user's own spelling of the right extension stays, case and all.
        if (!wanted.empty() && typed == wanted)
            return;
        if (KnownExtension(typed) || typed.empty())
            path.erase(dot + 1);
        else
            path += '.';
    } else {
        path += '.';
    }
    path += wanted;
}

int ImageDepthKind(int depth, std::int16_t imageType)
{
    if (depth == 24)
        return kDepthColour;
    if (depth == 32)
        return kDepthCmyk;
    if (depth == 8) {
        if (imageType == kImageTypeGrey16)
            return kDepthGreyLevels;
        if (imageType == kImageTypeGrey)
            return kDepthGrey;
        return kDepthPalette;
    }
    if (depth == 4 || imageType == kImageTypeGrey16)
        return kDepthGreyLevels;
    return kDepthBitmap;
}

int FormatDepthKinds(std::int16_t code)
{
    constexpr int all = kDepthColour | kDepthUniformPalette | kDepthPalette | kDepthGrey | kDepthBitmap;
    switch (code) {
    case kFormatTiff: return all | kDepthGreyLevels | kDepthCmyk;
    case kFormatEps: return kDepthColour | kDepthGrey | kDepthBitmap | kDepthCmyk;
    case kFormatPdf: return kDepthColour | kDepthGrey | kDepthBitmap;
    case kFormatJpeg: return kDepthColour | kDepthGrey;
    case kFormatGif: return kDepthUniformPalette | kDepthPalette | kDepthGrey | kDepthBitmap;
    case kFormatPcx:
    case kFormatPict:
    case kFormatBmp:
    case kFormatWallpaper:
    case kFormatPsd: return all;
    case kFormatTarga: return kDepthColour | kDepthUniformPalette | kDepthPalette | kDepthGrey;
    default: return kDepthNone;
    }
}

DepthChoice ChooseDepthKinds(int imageKind, std::int16_t code)
{
    const int offered = FormatDepthKinds(code);
    DepthChoice choice;
    if (offered == kDepthNone)
        return choice;
    int kept = offered;
    auto pick = [&](int first, int second) { return (offered & first) ? first : second; };
    switch (imageKind) {
    case kDepthCmyk:
        // Inks are kept where the format holds them, else colour.
        choice.defaultKind = pick(kDepthCmyk, pick(kDepthColour, kDepthUniformPalette));
        break;
    case kDepthColour:
        kept = offered & ~kDepthCmyk;
        choice.defaultKind = pick(kDepthColour, kDepthUniformPalette);
        break;
    // A 256-colour picture keeps its colours in a format that writes colour
    // but no palette (JPEG, EPS): 24 bits hold every one of them, where its
    // greys would lose them all.
    case kDepthUniformPalette:
        kept &= kDepthColour | kDepthUniformPalette | kDepthGrey | kDepthGreyLevels | kDepthBitmap;
        choice.defaultKind = pick(kDepthUniformPalette, pick(kDepthColour, kDepthGrey));
        break;
    case kDepthPalette:
        kept &= kDepthColour | kDepthUniformPalette | kDepthPalette | kDepthGrey | kDepthGreyLevels | kDepthBitmap;
        choice.defaultKind = pick(kDepthPalette, pick(kDepthColour, kDepthGrey));
        break;
    case kDepthGrey:
        kept &= kDepthGrey | kDepthGreyLevels | kDepthBitmap;
        choice.defaultKind = kDepthGrey;
        break;
    case kDepthGreyLevels:
        // The image's own 16 greys where the format holds them, else 256
        // greys, which hold them too: black and white would lose them.
        kept &= kDepthGreyLevels | kDepthGrey | kDepthBitmap;
        choice.defaultKind = pick(kDepthGreyLevels, pick(kDepthGrey, kDepthBitmap));
        break;
    default:
        kept &= kDepthBitmap;
        choice.defaultKind = pick(kDepthBitmap, kDepthGrey);
        kept |= choice.defaultKind;
        break;
    }
    // The uniform palette is never listed: it only stands as a default. The
    // 16 greys are listed for an image that has them, so that its own
    // levels can be kept.
    for (int kind : {kDepthCmyk, kDepthColour, kDepthPalette, kDepthGrey, kDepthGreyLevels, kDepthBitmap})
        if ((kept & kind) && (kind != kDepthGreyLevels || imageKind == kDepthGreyLevels))
            choice.kinds.push_back(kind);
    const auto at = std::find(choice.kinds.begin(), choice.kinds.end(), choice.defaultKind);
    choice.selected = at == choice.kinds.end() ? 0 : static_cast<std::size_t>(at - choice.kinds.begin());
    return choice;
}

std::string DepthKindText(int kind)
{
    std::uint32_t id = 0;
    const char* fallback = "";
    switch (kind) {
    case kDepthColour: id = kStringDepthColour; fallback = "24-bit colour"; break;
    case kDepthPalette: id = kStringDepthPalette; fallback = "256 colours"; break;
    case kDepthGrey: id = kStringDepthGrey; fallback = "256 greys"; break;
    case kDepthGreyLevels: id = kStringDepthGreyLevels; fallback = "16 greys"; break;
    case kDepthBitmap: id = kStringDepthBitmap; fallback = "Black and white"; break;
    case kDepthCmyk: id = kStringDepthCmyk; fallback = "32-bit CMYK"; break;
    default: return {};
    }
    std::string text = LoadResString(id);
    return text.empty() ? fallback : text;
}

bool RunSaveFileDialog(std::string* path, std::int16_t* code, int imageKind, int* depthKind, std::uint32_t titleId,
                       bool withWallpaper)
{
    if (!path || !code || !Formats().runSaveDialog)
        return false;
    // Photo CD images cannot be written: they are offered as TIFF.
    if (*code == kFormatPhotoCd || *code == kFormatImport) {
        *code = kFormatTiff;
        SetExtensionForFormat(*path, *code);
    }
    SaveDialogRequest request;
    request.title = LoadResString(titleId);
    // A command's text is its prompt with its name on the last line: the box
    // is titled by the name.
    if (const std::size_t cut = request.title.rfind('\n'); cut != std::string::npos)
        request.title.erase(0, cut + 1);
    request.types = SaveDialogBuildTypes(withWallpaper);
    if (request.types.empty())
        return false;
    auto row = std::find_if(request.types.begin(), request.types.end(),
                            [&](const SaveTypeRow& r) { return r.code == *code; });
    request.typeRow = row == request.types.end() ? 0 : static_cast<std::size_t>(row - request.types.begin());
    if (depthKind)
        for (const SaveTypeRow& type : request.types)
            request.depths.push_back(ChooseDepthKinds(imageKind, type.code));
    const std::string& last = AppGetLastFolder();
    const std::size_t slash = path->rfind('/');
    request.folder = slash == std::string::npos ? last : path->substr(0, slash);
    request.fileName = slash == std::string::npos ? *path : path->substr(slash + 1);

    // One image is asked about the file it will write, once its format's
    // extension is given; several go into a folder under their own names.
    const bool oneImage = titleId != kStringSaveSeveralTitle;
    for (;;) {
        SaveDialogAnswer answer;
        Formats().runSaveDialog(request, &answer);
        if (!answer.accepted || answer.path.empty())
            return false;
        if (answer.typeRow >= request.types.size())
            answer.typeRow = request.typeRow;
        if (oneImage) {
            const std::size_t asked = RowForTypedExtension(request.types, answer.path, answer.typeRow);
            // The depth item belongs to the type shown: a type typed in the
            // name takes the item its own list would have shown, as if it
            // had been chosen in the list (a colour picture typed as GIF
            // gets the palette made for it, not the uniform one).
            if (asked != answer.typeRow)
                answer.depthItem = asked < request.depths.size() ? request.depths[asked].selected : SIZE_MAX;
            answer.typeRow = asked;
        }
        // A relative answer is a name in the folder the dialog showed.
        const std::string typedPath = AppPathInFolder(request.folder, answer.path);
        std::string chosen = typedPath;
        const std::string typed = TypedExtension(chosen);
        // A name typed with an extension of its type keeps it ("tiff").
        const bool keepsName = ExtensionNamesRow(request.types[answer.typeRow], typed);
        if (!oneImage || !keepsName)
            SetExtensionForFormat(chosen, request.types[answer.typeRow].code);
        if (oneImage && !keepsName && !typed.empty() && KnownExtension(typed) &&
            !AskToWriteUnderAnotherName(typedPath, chosen)) {
            // Back to the dialog on the name as typed, for the user to change.
            const std::size_t cut = typedPath.rfind('/');
            request.folder = cut == std::string::npos ? request.folder : typedPath.substr(0, cut);
            request.fileName = FileNameOf(typedPath);
            request.typeRow = answer.typeRow;
            continue;
        }
        if (oneImage && !AskToReplace(chosen)) {
            // Back to the dialog, on the choices just made.
            const std::size_t cut = chosen.rfind('/');
            request.folder = cut == std::string::npos ? request.folder : chosen.substr(0, cut);
            request.fileName = cut == std::string::npos ? chosen : chosen.substr(cut + 1);
            request.typeRow = answer.typeRow;
            continue;
        }
        *code = request.types[answer.typeRow].code;
        *path = chosen;
        if (depthKind) {
            const DepthChoice& depths = request.depths[answer.typeRow];
            *depthKind =
                answer.depthItem < depths.kinds.size() ? depths.kinds[answer.depthItem] : depths.defaultKind;
        }
        AppSetLastFolder(*path);
        return true;
    }
}

bool AskToReplace(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return true;
    std::string text = LoadResString(kStringReplaceFile);
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, path);
    return AskYes(std::move(text));
}
