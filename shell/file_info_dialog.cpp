/*
 * Shows modal information dialogs about an image file, a journal file or a Photo CD picture. A
 * Show function resets the shared State, stores its input there and calls Run, which creates the
 * dialog with FileInfoDialog; that function reads State and adds the items its kind needs. With a
 * single State, one such dialog can be up at a time, and the pointers in it serve just until the
 * Show function returns. Hooks set beforehand can supply descriptions, Photo CD data and date
 * texts, and they stay from one dialog to the next.
 */
#include "shell/file_info_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "dialogs/dialog.h"
#include "document/image_project.h"
#include "document/image_record.h"
#include "document/journal.h"
#include "formats/format_codes.h"
#include "formats/image_file.h"
#include "formats/journal_file.h"
#include "platform/resource_table.h"
#include "platform/strings.h"
#include "core/units.h"
#include "services/app_services.h"

namespace {

constexpr std::int64_t kKilobyte = 1024;
constexpr std::int64_t kMegabyte = 1048576;
// Physical lengths: hundredths of the unit, three digits in all.
constexpr int kLengthScale = 100;
constexpr int kLengthDigits = 3;
constexpr int kLongLengthScale = 1000;
// Length items take their resolution in thousandths of a dot per inch, so 300 dots per inch is
// passed as 300000.
constexpr std::int32_t kResolutionScale = 1000;
// Kind 5 measures its lengths at the screen's 72 dots per inch.
constexpr std::int32_t kScreenResolution = 72000;
// A resolution per centimetre is shown to four digits.
constexpr std::int32_t kResolutionHundredths = 100;
constexpr int kResolutionCentimetreDigits = 4;
constexpr std::uint16_t kPhotoCdSixteenBase = 512;
constexpr std::uint16_t kPhotoCdFourBase = 256;

// The order matters: FileInfoDialog shows a size for kKindListed and above, so the two Photo CD
// kinds must stay below it.
enum Kind : int {
    kKindPhotoCdRecord = 0,
    kKindPhotoCdFile = 1,
    kKindListed = 2,
    kKindJournal = 3,
    kKindNumber = 4,
    kKindLengths = 5,
};

struct FormatName {
    std::int16_t code;
    std::uint32_t text;
};
// Searched from the top, first match wins. JPEG has no row because its name also depends on a
// flag; FileInfoFormatName deals with it before it looks here.
constexpr FormatName kFormatNames[] = {
    {kFormatTiff, rid::str::kFormatTiff},
    {kFormatPcx, rid::str::kFormatPcx},
    {kFormatEps, rid::str::kFormatEps},
    {kFormatPict, rid::str::kFormatPict},
    {kFormatPictAlias14, rid::str::kFormatPict},
    {kFormatGif, rid::str::kFormatGif},
    {kFormatBmp, rid::str::kFormatBmp},
    {kFormatXwd, rid::str::kFormatXwd},
    {kFormatCt, rid::str::kFormatScitex},
    {kFormatPhotoCd, rid::str::kFormatPhotoCd},
    {kFormatPsd, rid::str::kFormatPsd},
    {kFormatWallpaper, rid::str::kFormatWallpaper},
    {kFormatTarga, rid::str::kFormatTarga},
    {kFormatImport, rid::str::kFormatImported},
};
constexpr std::uint32_t kFormatJpegWithBlock = rid::str::kFormatJfif;
constexpr std::uint32_t kFormatJpegPlain = 8604;

// The input of the dialog being shown. The pointers are borrowed, never freed here, and some point
// at locals of the calling Show function, so Forget must clear them before that function returns.
struct State {
    FileInfoHooks hooks;
    int kind = 0;
    DialogHandle dialog = 0;
    FileInfoRecord info;
    CImageFileBase* file = nullptr;
    bool formatFlag = false;
    FileInfoImage image;
    // True when ShowListedFileInfo was given a real file; otherwise the format is shown as unknown
    // whatever the code in image says.
    bool haveObject = false;
    const PhotoCdImageRecord* record = nullptr;
    const PhotoCdImageDetails* details = nullptr;
    CJournalFile* journal = nullptr;
    std::int32_t number = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Built on the first call, so hooks can be set even while other static objects are still being
// constructed.
State& S()
{
    static State s;
    return s;
}

// Gives local time, or an empty string when the time cannot be converted. The string is built from
// the returned length, because strftime returns 0 for a text that does not fit and leaves the
// buffer's contents undefined.
std::string CFormat(const char* format, std::int64_t time)
{
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return {};
    char text[128];
    const std::size_t n = std::strftime(text, sizeof text, format, &local);
    return std::string(text, n);
}

std::string Printf(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string VersionText(int major, int minor) { return std::to_string(major) + "." + std::to_string(minor); }

// Takes no argument, so it closes whichever dialog State holds; Run has to store the handle before
// this can be called.
void EndDialog() { DlgClose(S().dialog); }

void AddText(int id, const std::string& text)
{
    DlgAddStaticText(S().dialog, id, text.c_str(), kDlgTextPlain, nullptr);
}

void AddInteger(int id, std::int32_t value)
{
    DlgAddStaticInteger(S().dialog, id, value, 1, 0, kUnitNone, kUnitNone, nullptr);
}

// Edit items hold a short text of their own; a longer one goes to the control.
void AddLongEdit(int id, const std::string& text)
{
    DlgAddEditText(S().dialog, id, text, nullptr);
    // The item was just added to the open dialog: setting its text cannot miss it.
    (void)DlgSetItemWindowText(S().dialog, id, text);
}

// A fixed text field of a file, which need not hold its terminator.
template <std::size_t N>
std::string FieldText(const std::array<char, N>& field)
{
    // strnlen stops at the field's size, so a field filled to its last character is taken whole
    // and nothing beyond it is read.
    return std::string(field.data(), ::strnlen(field.data(), N));
}

// Three figures in all, in hundredths; a length with more before the
// point (a picture 32767 pixels wide is 1155.9 centimetres) keeps them all
// and one decimal, where three in all would leave the field blank. That
// decimal is rounded from thousandths: from hundredths it would be rounded
// twice (1155.947 to 1155.95 to 1156.0).
struct LengthFormat {
    int scale = kLengthScale;
    int digits = kLengthDigits;
};

// Counts the figures before the point to choose the format. At 72000, 720 pixels are 10 inches:
// two figures, so the default hundredths with three digits. 7200 pixels are 100 inches: three
// figures, so thousandths with four digits, which leaves one decimal. A negative length counts as
// 0.
LengthFormat LengthFormatOf(std::int32_t pixels, UnitCode unit, std::int32_t resolution)
{
    const std::int32_t whole =
        UnitsConvert(pixels, kUnitPixels, unit, static_cast<std::uint32_t>(resolution), kLengthScale) / kLengthScale;
    const int figures = static_cast<int>(std::to_string(std::max<std::int32_t>(whole, 0)).size());
    if (figures < kLengthDigits)
        return {};
    return {kLongLengthScale, figures + 1};
}

void AddLength(int id, std::int32_t pixels, UnitCode unit, std::int32_t resolution)
{
    const DialogHandle h = S().dialog;
    const LengthFormat format = LengthFormatOf(pixels, unit, resolution);
    DlgAddStaticInteger(h, id, pixels, format.scale, format.digits, kUnitPixels, unit, nullptr);
    DlgSetItemResolution(h, id, resolution);
    // The resolution is in place only now: show the value at it.
    DlgSetInt(h, id, pixels);
}

// Widths go with the horizontal resolution and heights with the vertical one, since the two may
// differ. At 72000, a width of 720 pixels is 10 inches or 25.4 centimetres.
void AddLengths(std::int32_t width, std::int32_t height, std::int32_t resolutionX, std::int32_t resolutionY)
{
    AddLength(kFileInfoWidthInches, width, kUnitInches, resolutionX);
    AddLength(kFileInfoHeightInches, height, kUnitInches, resolutionY);
    AddLength(kFileInfoWidthCentimetres, width, kUnitCentimetres, resolutionX);
    AddLength(kFileInfoHeightCentimetres, height, kUnitCentimetres, resolutionY);
}

// A rights file comes from a disc: read at most its first part, as text.
std::string ReadRightsText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::vector<char> bytes(kFileInfoRightsBytes);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer ends the read early; gcount tells how many bytes really came,
    // and the rest of the buffer is left out.
    std::string text(bytes.data(), static_cast<std::size_t>(in.gcount()));
    // The text ends at its first NUL, as the control would read it.
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    return text;
}

// A resolution (dots per inch) in the unit the dialog's labels name: whole
// dots per inch, or dots per centimetre to four digits.
void AddResolution(int id, std::int32_t dotsPerInch, UnitCode unit)
{
    // The value is passed in hundredths so that the conversion keeps its decimals: 300 dots per
    // inch goes in as 30000 and comes to 118.1 per centimetre.
    if (unit == kUnitPixelsPerCentimetre)
        DlgAddStaticInteger(S().dialog, id, dotsPerInch * kResolutionHundredths, kResolutionHundredths,
                            kResolutionCentimetreDigits, kUnitPixelsPerInch, kUnitPixelsPerCentimetre, nullptr);
    else
        AddInteger(id, dotsPerInch);
}

void FillListed(UnitCode resolutionUnit)
{
    const State& s = S();
    const FileInfoImage& im = s.image;
    AddText(kFileInfoDepth, LoadResString(FileInfoDepthName(im.depth, im.imageType)));
    // The labels name the default unit: the values are shown in it.
    AddResolution(kFileInfoResolutionX, im.resolutionX, resolutionUnit);
    AddResolution(kFileInfoResolutionY, im.resolutionY, resolutionUnit);
    AddInteger(kFileInfoWidthPixels, im.width);
    AddInteger(kFileInfoHeightPixels, im.height);
    // Depth 0 is what Forget leaves when neither the hook nor a buffer described the picture.
    // Without a usable size and resolution there is no length to work out, so the four fields get
    // a blank.
    if (im.depth != 0) {
        AddLengths(im.width, im.height, im.resolutionX * kResolutionScale, im.resolutionY * kResolutionScale);
    } else {
        for (int id :
            {kFileInfoWidthInches, kFileInfoHeightInches, kFileInfoWidthCentimetres, kFileInfoHeightCentimetres})
            AddText(id, " ");
    }
    // The flag makes a difference for JPEG alone; other codes are looked up without it.
    const std::uint32_t format =
        s.haveObject ? FileInfoFormatName(im.formatCode, s.formatFlag) : kFileInfoUnknownFormat;
    AddText(kFileInfoFormat, LoadResString(format));
}

// Adds the items common to the kinds first, then those of the current kind. It works on the handle
// in State, which Run stores once DlgCreate has returned, and on the pointers the Show function
// set for this kind, which it does not test for null.
void FileInfoDialog()
{
    State& s = S();
    const DialogHandle h = s.dialog;
    // The close handler and the OK button share EndDialog, so both ways out end in the same
    // DlgClose.
    if (DialogRecord* rec = DlgGetRecord(h))
        rec->close = EndDialog;
    DlgAddPushButton(h, static_cast<int>(IDOK), EndDialog);

    AddText(kFileInfoName, s.info.name);
    const UnitCode resolutionUnit = UnitsResolutionDefault(HVAppServices::GetDefaultUnits());
    const std::string unitName = UnitsLoadName(resolutionUnit);
    // A Photo CD's values are no resolutions: their rows take no unit.
    if (s.kind != kKindPhotoCdRecord && s.kind != kKindPhotoCdFile)
        AddText(kFileInfoUnitName, unitName);
    AddText(kFileInfoFirstDate, FormatDateOf(s.info.firstTime));
    AddText(kFileInfoFirstTime, FormatTimeOf(s.info.firstTime));
    AddText(kFileInfoSecondDate, FormatDateOf(s.info.secondTime));
    AddText(kFileInfoSecondTime, FormatTimeOf(s.info.secondTime));
    if (s.kind >= kKindListed)
        AddText(kFileInfoSize, FileInfoSizeText(s.info.size));

    // Item 420 names the unit a second time unless the kind shows its own
    // first value there.
    switch (s.kind) {
    case kKindPhotoCdRecord: {
        const PhotoCdImageRecord& r = *s.record;
        AddText(kFileInfoItem420, r.imageName);
        AddInteger(kFileInfoItem421, r.imageNumber);
        AddText(kFileInfoItem422, VersionText(r.version[0], r.version[1]));
        AddInteger(kFileInfoItem423, r.numericField);
        break;
    }
    case kKindPhotoCdFile: {
        const PhotoCdImageRecord& r = *s.record;
        const PhotoCdImageDetails& d = *s.details;
        AddText(kFileInfoItem420, r.imageName);
        // Undoes the packing of the details: 0x010A is shown as 1.10, the low byte being a plain
        // number and not a decimal fraction.
        AddText(kFileInfoVersion, VersionText(d.version >> 8, d.version & 0xFF));
        AddInteger(kFileInfoItem421, r.imageNumber);
        AddText(kFileInfoOrientation, d.portrait ? "Portrait" : "Landscape");
        // This kind reuses the horizontal resolution's item for a word. A value that matches
        // neither constant is shown as Base.
        AddText(kFileInfoResolutionX,
            d.resolution == kPhotoCdSixteenBase    ? "16*Base"
                : d.resolution == kPhotoCdFourBase ? "4*Base"
                                                   : "Base");
        // The rights item is added even without a rights file, and then stays empty.
        const std::string rights = d.hasRightsFile ? ReadRightsText(d.rightsPath) : std::string();
        DlgAddEditText(h, kFileInfoRights, "", nullptr);
        // The item was just added to the open dialog: these calls cannot miss it.
        (void)DlgSetItemFixedFont(h, kFileInfoRights);
        if (d.hasRightsFile)
            (void)DlgSetItemWindowText(h, kFileInfoRights, rights);
        break;
    }
    case kKindListed:
        AddText(kFileInfoItem420, unitName);
        FillListed(resolutionUnit);
        break;
    case kKindJournal: {
        // ShowJournalInfo has already turned away a file without a project; a project without a
        // journal is allowed and shows a count of 0.
        ImageProject* project = s.journal->Project();
        Journal* journal = project->GetJournal();
        AddInteger(kFileInfoItem420, journal ? journal->Count() : 0);
        AddText(kFileInfoItem421, project->SourcePath());
        AddLongEdit(kFileInfoItem422, FieldText(project->headerText1));
        AddLongEdit(kFileInfoItem423, FieldText(project->headerText2));
        break;
    }
    case kKindNumber:
        AddInteger(kFileInfoItem420, s.number);
        break;
    case kKindLengths:
        AddText(kFileInfoItem420, unitName);
        AddLengths(s.width, s.height, kScreenResolution, kScreenResolution);
        break;
    default:
        break;
    }
}

// Returns kStatusOk once the dialog has been run, however the user ended it; the only failure
// reported is a dialog that could not be created.
Status Run(int kind, std::int16_t templateId)
{
    State& s = S();
    s.kind = kind;
    s.dialog = DlgCreate(0, templateId, FileInfoDialog);
    // The upper 16 bits of a handle carry its kind; any other kind than this one means there is no
    // dialog to run.
    if ((s.dialog >> 16) != kDlgKindRecorded)
        return kStatusDlgCannotCreate;
    DlgRunModal(s.dialog, templateId, 0, 1);
    // A run that failed leaves its record behind.
    if (DlgGetRecord(s.dialog))
        DlgClose(s.dialog);
    s.dialog = 0;
    return kStatusOk;
}

// Called before a dialog so that nothing of an earlier kind shows through, and after it so that no
// pointer to a finished caller's data remains. The hooks are kept on purpose. info, number, width
// and height are kept too, so a Show function must set those its kind reads.
void Forget()
{
    State& s = S();
    s.file = nullptr;
    s.record = nullptr;
    s.details = nullptr;
    s.journal = nullptr;
    s.haveObject = false;
    s.formatFlag = false;
    s.image = FileInfoImage{};
}

}  // namespace

// The hooks are copied into State. A hook may be left empty: each use tests it first and falls
// back to a default or to kStatusUnsupported.
void FileInfoSetHooks(const FileInfoHooks& hooks) { S().hooks = hooks; }
const FileInfoHooks& FileInfoGetHooks() { return S().hooks; }

// A failed open is not an error here: the times and the size are then whatever the file object
// answers. The stream is closed only if this call opened it.
void FileInfoGather(CImageFileBase& file, FileInfoRecord* out)
{
    out->name = CFileSpec(file.GetPathText()).GetShortDisplay(kFileInfoNameChars);
    const bool opened = file.Stream().Open(kFileModeRead);
    out->firstTime = file.CreatedTime();
    out->secondTime = file.ModifiedTime();
    out->size = file.Size();
    if (opened)
        file.Stream().Close();
}

// 1023 gives "1023 bytes", 1536 gives 1.50 Kbytes and 1048576 gives 1.00 Mbytes. The scaled
// numbers are padded with spaces to six characters. Just below a megabyte rounding shows: 1048575
// reads 1024.00 Kbytes.
std::string FileInfoSizeText(std::int64_t size)
{
    if (size < kKilobyte)
        return std::to_string(size) + " bytes";
    if (size >= kMegabyte)
        return Printf("%6.2f Mbytes", static_cast<double>(size) / static_cast<double>(kMegabyte));
    return Printf("%6.2f Kbytes", static_cast<double>(size) / static_cast<double>(kKilobyte));
}

std::uint32_t FileInfoFormatName(std::int16_t formatCode, bool formatFlag)
{
    if (formatCode == kFormatJpeg)
        return formatFlag ? kFormatJpegWithBlock : kFormatJpegPlain;
    for (const FormatName& row : kFormatNames)
        if (row.code == formatCode)
            return row.text;
    return kFileInfoUnknownFormat;
}

// The image type matters at depth 8 only, where it separates indexed from grey. Depths without a
// case, such as 16, 32 or the 0 of an undescribed picture, give the "other" name.
std::uint32_t FileInfoDepthName(std::int16_t depth, std::int16_t imageType)
{
    if (depth == 24)
        return kFileInfoDepth24;
    if (depth == 8)
        return imageType == kImageTypeIndexed ? kFileInfoDepthIndexed8 : kFileInfoDepthGrey8;
    // A black-and-white picture says so: "Other" would not tell the user
    // that it holds one bit, as a file saved at that depth does.
    if (depth == 1)
        return kFileInfoDepthBitmap1;
    return kFileInfoDepthOther;
}

// A hook replaces the text entirely. Without one the day has two digits, as in "Monday, March 04,
// 2024", with names from the program's C locale.
std::string FormatDateOf(std::int64_t time)
{
    if (S().hooks.formatDate)
        return S().hooks.formatDate(time);
    return CFormat("%A, %B %d, %Y", time);
}

std::string FormatTimeOf(std::int64_t time)
{
    if (S().hooks.formatTime)
        return S().hooks.formatTime(time);
    return CFormat("%X", time);
}

// No file is read: the name comes from the caller and the times from the record. The size stays at
// its default, and this kind does not show it.
Status ShowPhotoCdImageInfo(const PhotoCdImageRecord& record, const std::string& name)
{
    State& s = S();
    Forget();
    s.record = &record;
    s.info = FileInfoRecord{};
    s.info.name = CFileSpec(name.c_str()).GetShortDisplay(kFileInfoNameChars);
    s.info.firstTime = record.firstTime;
    s.info.secondTime = record.secondTime;
    const Status st = Run(kKindPhotoCdRecord, kFileInfoPhotoCdRecordTemplate);
    Forget();
    return st;
}

// The name and times shown come from the file itself, not from the record, whose own times this
// kind leaves out.
Status ShowImageFileInfo(const PhotoCdImageRecord& record, const PhotoCdImageDetails& details, CImageFileBase* file)
{
    if (!file)
        return kStatusUnsupported;
    State& s = S();
    Forget();
    s.record = &record;
    s.details = &details;
    s.file = file;
    FileInfoGather(*file, &s.info);
    const Status st = Run(kKindPhotoCdFile, kFileInfoPhotoCdFileTemplate);
    Forget();
    return st;
}

Status ShowPhotoCdFileInfo(CImageFileBase* file)
{
    if (!file || !S().hooks.readPhotoCd)
        return kStatusUnsupported;
    // These locals are handed on by reference; that holds because ShowImageFileInfo returns only
    // after the dialog has ended and its pointers are cleared.
    PhotoCdImageRecord record;
    PhotoCdImageDetails details;
    if (!S().hooks.readPhotoCd(*file, &record, &details))
        return kStatusUnsupported;
    return ShowImageFileInfo(record, details, file);
}

Status ShowListedFileInfo(CImageFileBase* file, const ImageBuffer* buffer)
{
    State& s = S();
    Forget();
    // Without a file the dialog describes a temporary object: no name, no
    // size, both times now.
    CImageFileBase temporary;
    CImageFileBase* object = file ? file : &temporary;
    s.file = object;
    s.haveObject = file != nullptr;
    if (file) {
        FileInfoGather(*file, &s.info);
        if (s.hooks.describe)
            s.hooks.describe(*file, &s.image);
    } else {
        const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
        s.info = FileInfoRecord{now, now, 0, LoadResString(kFileInfoNoFileName)};
    }
    // The buffer comes after the hook so that its values win: the picture in memory may differ
    // from the file. The format code remains the one the hook gave.
    if (buffer) {
        s.image.depth = buffer->depth;
        s.image.imageType = buffer->imageType;
        s.image.width = buffer->width;
        s.image.height = buffer->height;
        s.image.resolutionX = buffer->resolutionX;
        s.image.resolutionY = buffer->resolutionY;
    }
    // Only whether the block exists is used, to choose between the two JPEG names; its bytes are
    // dropped.
    std::array<std::uint8_t, kImageFileExtraBlockBytes> block{};
    s.formatFlag = object->GetExtraBlock(block) != 0;
    const Status st = Run(kKindListed, kFileInfoListedTemplate);
    Forget();
    return st;
}

Status ShowJournalInfo(CJournalFile* file)
{
    // The project is required because the dialog follows it without a test of its own.
    if (!file || !file->Project())
        return kStatusUnsupported;
    State& s = S();
    Forget();
    s.journal = file;
    s.file = file;
    FileInfoGather(*file, &s.info);
    const Status st = Run(kKindJournal, kFileInfoJournalTemplate);
    Forget();
    return st;
}

Status ShowListedFileInfo7(CImageFileBase* file, std::int32_t number)
{
    if (!file)
        return kStatusUnsupported;
    State& s = S();
    Forget();
    s.file = file;
    s.number = number;
    FileInfoGather(*file, &s.info);
    const Status st = Run(kKindNumber, kFileInfoNumberTemplate);
    Forget();
    return st;
}

// The lengths are worked out at 72 dots per inch whatever resolution the file names: a width of
// 360 pixels shows as 5 inches and 12.7 centimetres.
Status ShowListedFileInfo5(CImageFileBase* file, std::int32_t width, std::int32_t height)
{
    if (!file)
        return kStatusUnsupported;
    State& s = S();
    Forget();
    s.file = file;
    s.width = width;
    s.height = height;
    FileInfoGather(*file, &s.info);
    const Status st = Run(kKindLengths, kFileInfoLengthsTemplate);
    Forget();
    return st;
}

// Unlike Forget, this drops the hooks and the dialog handle as well, so it must not run while a
// dialog is up.
void FileInfoResetForTests() { S() = State{}; }
