/*
 * Runs the EPS options box modally and turns the choice into save flags for the caller and a word
 * of bits kept for the next run. The button callbacks take no arguments, so they share one static
 * State with EpsOptionsDialog: the run seeds it from the kept word, EpsInit fills the controls
 * from it, and EpsOk reads them back before closing. A run changes the kept word and *flags only
 * when it was accepted.
 */
#include "dialogs/eps_options_dialog.h"

#include <string>

#include "dialogs/dialog.h"
#include "dialogs/save_options_dialog.h"

namespace {

constexpr std::uint32_t kFlagBinary = 0x01;
constexpr std::uint32_t kFlagPreview = 0x02 | 0x04;

struct State {
    DialogHandle dialog = 0;
    int encoding = kEpsOptionHex;
    bool preview = false;
    bool accepted = false;
    std::uint32_t kept = 0;  // lives for the session
    std::string fileName;    // named in the title when not empty
};

State& S()
{
    static State state;
    return state;
}

void EpsOk()
{
    State& s = S();
    // The group is read through its first button's id and answers the id of the chosen button.
    s.encoding = static_cast<int>(DlgGetInt(s.dialog, kEpsOptionHex));
    s.preview = DlgGetInt(s.dialog, kEpsOptionPreview) != 0;
    s.accepted = true;
    DlgClose(s.dialog);
}

void EpsCancel() { DlgClose(S().dialog); }

void EpsInit()
{
    State& s = S();
    DlgAddStaticText(s.dialog, kEpsOptionsLabel, nullptr, kDlgTextPlain, nullptr);
    DlgAddRadioGroup(s.dialog, kEpsOptionHex, kEpsOptionHex, kEpsOptionBinary, s.encoding, nullptr);
    DlgAddCheckBox(s.dialog, kEpsOptionPreview, s.preview ? 1 : 0, nullptr);
    DlgAddPushButton(s.dialog, static_cast<int>(IDOK), EpsOk);
    DlgAddPushButton(s.dialog, static_cast<int>(IDCANCEL), EpsCancel);
    SaveOptionsNameFile(s.dialog, s.fileName);
}

}  // namespace

std::uint32_t EpsOptionsKept() { return S().kept; }

void EpsOptionsSetKept(std::uint32_t word) { S().kept = word; }

int EpsOptionsDialog(std::uint32_t* flags, std::string_view fileName)
{
    State& s = S();
    const std::uint32_t kept = s.kept;
    // Resets accepted and the last choices; kept is carried across by hand.
    s = State{};
    s.kept = kept;
    s.fileName = fileName;
    s.encoding = (kept & kEpsKeptBinary) ? kEpsOptionBinary : kEpsOptionHex;
    // Either bit ticks the box.
    s.preview = (kept & (kEpsKeptPreview | kEpsKeptPreviewOff)) != 0;
    s.dialog = DlgCreate(0, kEpsOptionsTemplate, EpsInit);
    if ((s.dialog >> 16) != kDlgKindRecorded)
        return -1;
    const std::int16_t ran = DlgRunModal(s.dialog, kEpsOptionsTemplate, 0, 1);
    if (DlgGetRecord(s.dialog))
        DlgClose(s.dialog);
    s.dialog = 0;
    if (ran == kStatusDlgCannotCreate)
        return -1;
    if (!s.accepted)
        return 0;
    std::uint32_t out = 0;
    // Dropped on acceptance whatever the choices. A kept word of 0x1400, accepted with hex and
    // preview, becomes 0x200 and gives *flags 0x06.
    s.kept &= ~kEpsKeptOther;
    if (s.encoding == kEpsOptionBinary) {
        s.kept |= kEpsKeptBinary;
        out |= kFlagBinary;
    } else {
        s.kept &= ~kEpsKeptBinary;
    }
    if (s.preview) {
        s.kept = (s.kept | kEpsKeptPreview) & ~kEpsKeptPreviewOff;
        out |= kFlagPreview;
    } else {
        s.kept &= ~(kEpsKeptPreview | kEpsKeptPreviewOff);
    }
    *flags = out;
    return 1;
}
