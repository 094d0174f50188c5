#include "dialogs/save_options_dialog.h"

#include "dialogs/dialog.h"
#include "dialogs/eps_options_dialog.h"
#include "formats/format_codes.h"

namespace {

constexpr std::uint32_t kFlagPreview = 0x02;
constexpr std::uint32_t kFlagNone = 0x04;
constexpr std::uint32_t kFlagCcitt = 0x08;
constexpr std::uint32_t kFlagPackBits = 0x20;
constexpr std::uint32_t kFlagLzw = 0x40;
constexpr std::uint32_t kFlagJpeg = 0x80;
constexpr std::uint32_t kFlagLzwPlain = 0x100;
constexpr std::uint32_t kFlagLzwPredictor = 0x200;

struct State {
    DialogHandle dialog = 0;
    int depth = 0;
    int selected = kTiffOptionNone;
    bool accepted = false;
};

State& S()
{
    static State state;
    return state;
}

void TiffOk()
{
    State& s = S();
    s.selected = static_cast<int>(DlgGetInt(s.dialog, kTiffOptionNone));
    s.accepted = true;
    DlgClose(s.dialog);
}

void TiffCancel() { DlgClose(S().dialog); }

void TiffInit()
{
    State& s = S();
    DlgAddStaticText(s.dialog, kTiffOptionsLabel, nullptr, kDlgTextHeading, nullptr);
    DlgAddRadioGroup(s.dialog, kTiffOptionNone, kTiffOptionNone, kTiffOptionJpeg, s.selected, nullptr);
    // Differencing means nothing for 1-bit samples and CCITT codes 1-bit rows
    // only; JPEG in TIFF is not written by this program.
    (void)DlgEnableItem(s.dialog, kTiffOptionLzwPredictor, s.depth != 1);
    (void)DlgEnableItem(s.dialog, kTiffOptionCcitt, s.depth == 1);
    (void)DlgEnableItem(s.dialog, kTiffOptionJpeg, false);
    DlgAddPushButton(s.dialog, static_cast<int>(IDOK), TiffOk);
    DlgAddPushButton(s.dialog, static_cast<int>(IDCANCEL), TiffCancel);
}

// 1 with *flags set from the choice, 0 when cancelled, -1 when the dialog
// cannot be made.
int TiffOptionsDialog(int depth, std::uint32_t* flags)
{
    State& s = S();
    s = State{};
    s.depth = depth;
    s.selected = TiffOptionsButtonForFlags(*flags);
    // A choice the image cannot take falls back to no compression.
    if ((s.selected == kTiffOptionCcitt && depth != 1) || (s.selected == kTiffOptionLzwPredictor && depth == 1) ||
        s.selected == kTiffOptionJpeg)
        s.selected = kTiffOptionNone;
    s.dialog = DlgCreate(0, kTiffOptionsTemplate, TiffInit);
    if ((s.dialog >> 16) != kDlgKindRecorded)
        return -1;
    const std::int16_t ran = DlgRunModal(s.dialog, kTiffOptionsTemplate, 0, 1);
    if (DlgGetRecord(s.dialog))
        DlgClose(s.dialog);
    s.dialog = 0;
    if (ran == kStatusDlgCannotCreate)
        return -1;
    if (!s.accepted)
        return 0;
    *flags = TiffOptionsFlagsForButton(s.selected);
    return 1;
}

}  // namespace

int TiffOptionsButtonForFlags(std::uint32_t flags)
{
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
    switch (button) {
    case kTiffOptionCcitt: return kFlagPreview | kFlagCcitt;
    case kTiffOptionPackBits: return kFlagPreview | kFlagPackBits;
    case kTiffOptionLzw: return kFlagPreview | kFlagLzw | kFlagLzwPlain;
    case kTiffOptionLzwPredictor: return kFlagPreview | kFlagLzw | kFlagLzwPredictor;
    case kTiffOptionJpeg: return kFlagPreview | kFlagJpeg;
    default: return kFlagPreview | kFlagNone;
    }
}

int SaveOptionsDialog(ImageRecord* record, std::int16_t code, int command)
{
    if (!record)
        return 0;
    std::uint32_t flags = command == kSaveOptionsCommandSave ? record->formatFlags : 0;
    if (code == kFormatTiff) {
        const int depth = record->buffers[0].depth ? record->buffers[0].depth : record->bitsPerPixel;
        // Without its dialog the format's options stand as they start.
        if (TiffOptionsDialog(depth, &flags) == 0)
            return 0;
    } else if (code == kFormatEps) {
        if (EpsOptionsDialog(&flags) == 0)
            return 0;
    }
    record->formatFlags = flags;
    return 1;
}
