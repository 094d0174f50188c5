/*
 * Asks for the options of the file format about to be written and turns the answers into the flag
 * bits stored in the image record. SaveOptionsDialog picks the dialog by format code; the wrappers
 * here reset the shared State, and RunOptions creates the dialog, runs it modally and reports 1, 0
 * or -1. The init and button callbacks take no arguments, so they reach the running dialog through
 * S(), which serves one dialog at a time. JPEG quality and wallpaper placement live outside State
 * and so survive its reset.
 */
#include "dialogs/save_options_dialog.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "dialogs/dialog.h"
#include "dialogs/eps_options_dialog.h"
#include "formats/format_codes.h"
#include "formats/save_driver.h"
#include "platform/strings.h"
#include "platform/system_metrics.h"
#include "platform/window.h"
#include "platform/window_ops.h"

namespace {

constexpr std::uint32_t kFlagPreview = 0x02;
constexpr std::uint32_t kFlagNone = 0x04;
constexpr std::uint32_t kFlagCcitt = 0x08;
constexpr std::uint32_t kFlagPackBits = 0x20;
// TiffOptionsFlagsForButton pairs this with one of the two LZW bits below; reading back, only the
// predictor bit is tested.
constexpr std::uint32_t kFlagLzw = 0x40;
constexpr std::uint32_t kFlagJpeg = 0x80;
constexpr std::uint32_t kFlagLzwPlain = 0x100;
constexpr std::uint32_t kFlagLzwPredictor = 0x200;

constexpr std::uint32_t kFlagQualityBits = 0x007F0000;
constexpr std::uint32_t kFlagBit23 = 0x00800000;
constexpr int kQualityShift = 16;

// What the running dialog shares with its callbacks. The OK handlers copy the controls' values out
// before DlgClose, because RunOptions returns only after the dialog is gone.
struct State {
    DialogHandle dialog = 0;
    std::string fileName;  // named in the title when not empty
    int depth = 0;
    bool jpegOffered = false;
    int selected = kTiffOptionNone;
    bool accepted = false;
};

State& S()
{
    static State state;
    return state;
}

// Kept from one JPEG dialog to the next while the program runs.
int& KeptQuality()
{
    static int quality = kJpegQualityStart;
    return quality;
}

// The wallpaper's placement chosen last; 0 before any.
int& KeptWallpaperChoice()
{
    static int choice = 0;
    return choice;
}

void TiffOk()
{
    State& s = S();
    s.selected = static_cast<int>(DlgGetInt(s.dialog, kTiffOptionNone));
    s.accepted = true;
    DlgClose(s.dialog);
}

// Leaves accepted false, which RunOptions reports as cancelled; the JPEG and wallpaper dialogs use
// it too.
void TiffCancel() { DlgClose(S().dialog); }

void TiffInit()
{
    State& s = S();
    DlgAddStaticText(s.dialog, kTiffOptionsLabel, nullptr, kDlgTextPlain, nullptr);
    DlgAddRadioGroup(s.dialog, kTiffOptionNone, kTiffOptionNone, kTiffOptionJpeg, s.selected, nullptr);
    // Differencing means nothing for 1-bit samples and CCITT codes 1-bit rows
    // only; JPEG holds grey and RGB pixels, not indices or inks.
    (void)DlgEnableItem(s.dialog, kTiffOptionLzwPredictor, s.depth != 1);
    (void)DlgEnableItem(s.dialog, kTiffOptionCcitt, s.depth == 1);
    (void)DlgEnableItem(s.dialog, kTiffOptionJpeg, s.jpegOffered);
    DlgAddPushButton(s.dialog, static_cast<int>(IDOK), TiffOk);
    DlgAddPushButton(s.dialog, static_cast<int>(IDCANCEL), TiffCancel);
    SaveOptionsNameFile(s.dialog, s.fileName);
}

// Runs one options dialog on its template, the state set up by the caller:
// 1 accepted, 0 cancelled, -1 when the dialog cannot be made.
int RunOptions(std::int16_t templateId, DlgCallback init)
{
    State& s = S();
    s.dialog = DlgCreate(0, templateId, init);
    // The high half of the handle tells its kind; anything but a recorded dialog counts as a
    // failed creation.
    if ((s.dialog >> 16) != kDlgKindRecorded)
        return -1;
    const std::int16_t ran = DlgRunModal(s.dialog, templateId, 0, 1);
    // A dialog that still has its record was not closed by a button handler, so it is closed here.
    if (DlgGetRecord(s.dialog))
        DlgClose(s.dialog);
    s.dialog = 0;
    if (ran == kStatusDlgCannotCreate)
        return -1;
    // Only the OK handlers set accepted, so a dialog ended any other way counts as cancelled.
    return s.accepted ? 1 : 0;
}

// 1 with *flags set from the choice, 0 when cancelled, -1 when the dialog
// cannot be made.
int TiffOptionsDialog(int depth, bool jpegOffered, std::uint32_t* flags, std::string_view fileName)
{
    State& s = S();
    // Clears the previous run's accepted, which would otherwise pass as this run's answer.
    s = State{};
    s.fileName = fileName;
    s.depth = depth;
    s.jpegOffered = jpegOffered;
    s.selected = TiffOptionsButtonForFlags(*flags);
    // A choice the image cannot take falls back to no compression.
    if ((s.selected == kTiffOptionCcitt && depth != 1) || (s.selected == kTiffOptionLzwPredictor && depth == 1) ||
        (s.selected == kTiffOptionJpeg && !jpegOffered))
        s.selected = kTiffOptionNone;
    const int answer = RunOptions(kTiffOptionsTemplate, TiffInit);
    // Replaces the whole set, so quality bits from an earlier JPEG choice are gone until
    // JpegOptionsDialog adds them again.
    if (answer == 1)
        *flags = TiffOptionsFlagsForButton(s.selected);
    return answer;
}

void JpegQualityMoved()
{
    State& s = S();
    const int quality = DlgGetSliderPos(s.dialog, kJpegOptionQuality, 0);
    if (quality < kJpegQualityMinimum || quality > kJpegQualityMaximum)
        return;
    // Stored as the slider moves, before OK, so the next dialog opens where this one was left even
    // after Cancel.
    KeptQuality() = quality;
    DlgSetInt(s.dialog, kJpegOptionQualityValue, quality);
}

void JpegOk()
{
    State& s = S();
    // Takes the slider's final position, in case no move callback has reported it.
    JpegQualityMoved();
    s.accepted = true;
    DlgClose(s.dialog);
}

void JpegInit()
{
    State& s = S();
    DlgAddStaticText(s.dialog, kJpegOptionsLabel, nullptr, kDlgTextPlain, nullptr);
    DlgAddSlider(s.dialog, kJpegOptionQuality, kJpegQualityMinimum, kJpegQualityMaximum, KeptQuality(), 0, 0,
                 JpegQualityMoved, JpegQualityMoved);
    DlgAddStaticInteger(s.dialog, kJpegOptionQualityValue, KeptQuality(), 1, 0, kUnitNone, kUnitNone, nullptr);
    DlgAddPushButton(s.dialog, static_cast<int>(IDOK), JpegOk);
    DlgAddPushButton(s.dialog, static_cast<int>(IDCANCEL), TiffCancel);
    SaveOptionsNameFile(s.dialog, s.fileName);
}

// As TiffOptionsDialog, for the quality: *flags keeps its other bits.
int JpegOptionsDialog(std::uint32_t* flags, std::string_view fileName)
{
    S() = State{};
    S().fileName = fileName;
    const int answer = RunOptions(kJpegOptionsTemplate, JpegInit);
    if (answer == 1)
        *flags = JpegFlagsWithQuality(*flags, KeptQuality());
    return answer;
}

void WallpaperOk()
{
    State& s = S();
    s.selected = static_cast<int>(DlgGetInt(s.dialog, kWallpaperOptionCentre));
    s.accepted = true;
    DlgClose(s.dialog);
}

void WallpaperInit()
{
    State& s = S();
    DlgAddStaticText(s.dialog, kWallpaperOptionsLabel, nullptr, kDlgTextPlain, nullptr);
    // Opens on centre every time rather than on the kept choice.
    DlgAddRadioGroup(s.dialog, kWallpaperOptionCentre, kWallpaperOptionCentre, kWallpaperOptionTile,
                     kWallpaperOptionCentre, nullptr);
    DlgAddPushButton(s.dialog, static_cast<int>(IDOK), WallpaperOk);
    DlgAddPushButton(s.dialog, static_cast<int>(IDCANCEL), TiffCancel);
    SaveOptionsNameFile(s.dialog, s.fileName);
}

// As TiffOptionsDialog, for the placement, which is kept.
int WallpaperOptionsDialog(std::string_view fileName)
{
    S() = State{};
    S().fileName = fileName;
    const int answer = RunOptions(kWallpaperOptionsTemplate, WallpaperInit);
    if (answer == 1)
        KeptWallpaperChoice() = S().selected;
    return answer;
}

}  // namespace

int WallpaperOptionsKeptChoice() { return KeptWallpaperChoice(); }

std::uint32_t JpegFlagsWithQuality(std::uint32_t flags, int quality)
{
    // Flags 0x82 with quality 90 become 0x005A0082; a quality of 120 is first clamped to 100,
    // which puts 0x64 in the field.
    const auto q = static_cast<std::uint32_t>(std::clamp(quality, kJpegQualityMinimum, kJpegQualityMaximum));
    return (flags & ~(kFlagQualityBits | kFlagBit23)) | (q << kQualityShift);
}

int JpegOptionsKeptQuality() { return KeptQuality(); }

bool TiffJpegOffered(int depth, std::int16_t imageType)
{
    // At 8 bits the image type decides, because palette indices are not colour values that JPEG
    // could approximate.
    return depth == 24 || (depth == 8 && imageType != kImageTypeIndexed);
}

void SaveOptionsResetForTests()
{
    KeptQuality() = kJpegQualityStart;
    KeptWallpaperChoice() = 0;
}

int TiffOptionsButtonForFlags(std::uint32_t flags)
{
    // The first match wins when several bits are set; with none of them, as for flags 0, the
    // answer is no compression.
    if (flags & kFlagCcitt)
        return kTiffOptionCcitt;
    if (flags & kFlagPackBits)
        return kTiffOptionPackBits;
    if (flags & kFlagLzw)
        return (flags & kFlagLzwPredictor) ? kTiffOptionLzwPredictor : kTiffOptionLzw;
    if (flags & kFlagJpeg)
        return kTiffOptionJpeg;
    return kTiffOptionNone;
}

std::uint32_t TiffOptionsFlagsForButton(int button)
{
    // Each set leads back to its own button in TiffOptionsButtonForFlags, so the two must change
    // together: the predictor button gives 0x242, whose LZW and predictor bits select that button
    // again at the next Save.
    switch (button) {
    case kTiffOptionCcitt: return kFlagPreview | kFlagCcitt;
    case kTiffOptionPackBits: return kFlagPreview | kFlagPackBits;
    case kTiffOptionLzw: return kFlagPreview | kFlagLzw | kFlagLzwPlain;
    case kTiffOptionLzwPredictor: return kFlagPreview | kFlagLzw | kFlagLzwPredictor;
    case kTiffOptionJpeg: return kFlagPreview | kFlagJpeg;
    default: return kFlagPreview | kFlagNone;
    }
}

int SaveOptionsDialog(ImageRecord* record, std::int16_t code, int command, std::string_view fileName)
{
    if (!record)
        return 0;
    std::uint32_t flags = command == kSaveOptionsCommandSave ? record->formatFlags : 0;
    // The first buffer's depth takes precedence; a zero there falls back to the record's
    // bitsPerPixel.
    const int depth = record->buffers[0].depth ? record->buffers[0].depth : record->bitsPerPixel;
    // Without its dialog the format's options stand as they start.
    if (code == kFormatTiff) {
        const int chosen = TiffOptionsDialog(depth, TiffJpegOffered(depth, record->imageType), &flags, fileName);
        if (chosen == 0)
            return 0;
        // JPEG compression asks for its quality next; cancelling that
        // cancels the whole choice.
        if (chosen == 1 && (flags & kFlagJpeg) && JpegOptionsDialog(&flags, fileName) == 0)
            return 0;
    } else if (code == kFormatJpeg) {
        if (JpegOptionsDialog(&flags, fileName) == 0)
            return 0;
    } else if (code == kFormatEps) {
        if (EpsOptionsDialog(&flags, fileName) == 0)
            return 0;
    } else if (code == kFormatWallpaper) {
        // A picture the screen's size covers it whichever way it is placed.
        const bool screenSized = record->width == GetSystemMetrics(SM_CXSCREEN) &&
                                 record->height == GetSystemMetrics(SM_CYSCREEN);
        if (!screenSized && WallpaperOptionsDialog(fileName) == 0)
            return 0;
        // Read from the kept choice, not from the dialog's answer, so it also covers a skipped
        // dialog; before any choice it gives 0.
        flags = KeptWallpaperChoice() == kWallpaperOptionTile ? kWallpaperFlagTile : 0;
    }
    // Until here the dialogs work on the local copy, so the record stays unchanged on every return
    // of 0.
    record->formatFlags = flags;
    return 1;
}

void SaveOptionsNameFile(DialogHandle dialog, std::string_view fileName)
{
    const Hwnd window = DlgGetHwnd(dialog);
    // Without its text the title stays the dialog's own rather than go blank.
    const std::optional<std::string> format = FindResString(rid::str::kSaveOptionsForFile);
    if (fileName.empty() || !IsWindow(window) || !format || format->empty())
        return;
    // The format takes the present caption first and the file name second; a second call on the
    // same dialog would build on the title already extended.
    const std::array<std::string, 2> parts{GetWindowText(window), std::string(fileName)};
    (void)SetWindowText(window, DlgFormatTexts(*format, parts));
}
