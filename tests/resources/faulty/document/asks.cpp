// A small tree for the resource id check: each way of asking for a resource
// other than through the table.
#include <cstdint>

#include "platform/resource_table.h"

constexpr std::int16_t kNowhereTemplate = 4244;
// The first of a range less one: no resource of its own, and still a number
// the code must take from the table.
constexpr std::uint32_t kStringRangeBase = 4300;
constexpr std::uint32_t kStringTableBase = rid::str::kPartly.first - 1;
constexpr std::uint32_t kLocalBitmap = 4245;
constexpr std::uint32_t kMsgFine = rid::str::kTitle;
constexpr std::uint32_t kMsgLost = rid::str::kLost;

void Asks()
{
    LoadResString(4242);
    DlgRunModal(handle, rid::dlg::kNowhere, 0, 0);
    picture.LoadBitmap(library, kLocalBitmap);
    // LoadResString(4246) in a comment asks for nothing.
    LoadResString(kMsgFine);
    LoadResString(kStringRangeBase + mode);
    LoadResString(kStringTableBase + mode);
    FillComboFromText(rid::str::kPartly.first, 7, 0);
    LoadResString(copy ? kMsgFine : 4250);
    picture.LoadBitmap(library, rid::str::kTitle);
    ProgressSetText(0);
}

// Failures the user would see as a bare number: a status without its text,
// shown through a constant or a number; the small codes and the cancel code
// are not words of their own.
constexpr Status kStatusWordless = -4251;
constexpr Status kStatusSmall = -19;

void Fails()
{
    ShowStatusError(kStatusSmall);
    ShowStatusError(-4252, kStatusWordless);
    ShowStatusError(-12345);
}
