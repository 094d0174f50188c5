#include "formats/save_dialog.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "formats/format_codes.h"
#include "formats/ports.h"
#include "formats/writer_dispatch.h"
#include "platform/strings.h"
#include "services/preferences.h"

namespace {

struct TypeEntry {
    std::int16_t code;
    std::uint32_t description;
    const char* extension;
};
constexpr std::array<TypeEntry, 8> kTypes = {{
    {kFormatBmp, 1583, "bmp"},
    {kFormatEps, 1605, "eps"},
    {kFormatGif, 1587, "gif"},
    {kFormatJpeg, 1591, "jpg"},
    {kFormatPict, 1585, "pct"},
    {kFormatPcx, 1582, "pcx"},
    {kFormatTarga, 1604, "tga"},
    {kFormatTiff, 1580, "tif"},
}};

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::vector<SaveTypeRow> SaveDialogBuildTypes()
{
    std::vector<SaveTypeRow> rows;
    for (const TypeEntry& t : kTypes) {
        if (!FormatHasWriter(t.code))
            continue;
        std::string description = LoadResString(t.description);
        if (description.empty())
            description = std::string("*.") + t.extension;
        rows.push_back(SaveTypeRow{t.code, t.extension, std::string("*.") + t.extension, description});
    }
    return rows;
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
        const bool known = std::any_of(kTypes.begin(), kTypes.end(),
                                       [&](const TypeEntry& t) { return typed == t.extension; });
        if (known || typed.empty())
            path.erase(dot + 1);
        else
            path += '.';
    } else {
        path += '.';
    }
    path += wanted;
}

bool RunSaveFileDialog(std::string* path, std::int16_t* code)
{
    if (!path || !code || !Formats().runSaveDialog)
        return false;
    // Photo CD images cannot be written: they are offered as TIFF.
    if (*code == kFormatPhotoCd || *code == kFormatImport) {
        *code = kFormatTiff;
        SetExtensionForFormat(*path, *code);
    }
    SaveDialogRequest request;
    request.title = LoadResString(kStringSaveAsTitle);
    request.types = SaveDialogBuildTypes();
    if (request.types.empty())
        return false;
    auto row = std::find_if(request.types.begin(), request.types.end(),
                            [&](const SaveTypeRow& r) { return r.code == *code; });
    request.typeRow = row == request.types.end() ? 0 : static_cast<std::size_t>(row - request.types.begin());
    const std::string& last = AppGetLastFolder();
    const std::size_t slash = path->rfind('/');
    request.folder = slash == std::string::npos ? last : path->substr(0, slash);
    request.fileName = slash == std::string::npos ? *path : path->substr(slash + 1);

    SaveDialogAnswer answer;
    Formats().runSaveDialog(request, &answer);
    if (!answer.accepted || answer.path.empty())
        return false;
    if (answer.typeRow >= request.types.size())
        answer.typeRow = request.typeRow;
    *code = request.types[answer.typeRow].code;
    *path = answer.path;
    SetExtensionForFormat(*path, *code);
    AppSetLastFolder(*path);
    return true;
}
