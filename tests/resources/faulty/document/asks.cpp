// A small tree for the resource id check: each way of asking for a resource
// by number, for numbers that the program's resource library does not hold.
#include <cstdint>

constexpr std::uint32_t kMsgNotThere = 4243;
constexpr std::int16_t kNowhereTemplate = 4244;
// The first of a range less one: no resource of its own.
constexpr std::uint32_t kStringRangeBase = 4300;
constexpr std::uint32_t kLocalBitmap = 4245;

void Asks()
{
    LoadResString(4242);
    DlgRunModal(handle, kNowhereTemplate, 0, 0);
    picture.LoadBitmap(library, kLocalBitmap);
    // LoadResString(4246) in a comment asks for nothing.
    LoadResString(2);
    LoadResString(kStringRangeBase + mode);
}
