#pragma once
// Cursors by number. The classic system cursor numbers name the standard
// shapes; every other number is a cursor picture of the resource library,
// asked through an installable source. A number without a picture shows the
// arrow.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

constexpr std::uint32_t IDC_ARROW = 32512;
constexpr std::uint32_t IDC_IBEAM = 32513;
constexpr std::uint32_t IDC_WAIT = 32514;
constexpr std::uint32_t IDC_CROSS = 32515;
constexpr std::uint32_t IDC_UPARROW = 32516;
constexpr std::uint32_t IDC_SIZENWSE = 32642;
constexpr std::uint32_t IDC_SIZENESW = 32643;
constexpr std::uint32_t IDC_SIZEWE = 32644;
constexpr std::uint32_t IDC_SIZENS = 32645;
constexpr std::uint32_t IDC_SIZEALL = 32646;
constexpr std::uint32_t IDC_NO = 32648;

enum class CursorShape {
    Arrow,
    IBeam,
    Wait,
    Cross,
    UpArrow,
    SizeNwse,
    SizeNesw,
    SizeWe,
    SizeNs,
    SizeAll,
    No,
    Picture,  // a resource picture
};

// The shape of a system cursor number; Picture for any other number.
CursorShape CursorShapeOf(std::uint32_t number);

// A cursor picture: top-down 0xAARRGGBB pixels and the hot spot.
struct CursorPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    int hotX = 0;
    int hotY = 0;
};
using CursorPictureSource = std::function<std::optional<CursorPicture>(std::uint32_t number)>;
// Installed by the resource library when it is loaded.
void SetCursorPictureSource(CursorPictureSource source);
// The picture of a resource cursor; nullopt without a source, for a system
// number, or when the picture is missing or malformed.
std::optional<CursorPicture> FindCursorPicture(std::uint32_t number);

// The current cursor. The toolkit side installs the handler that shows it on the
// window holding the capture or under the pointer; the number is kept either way.
void SetCursor(std::uint32_t number);
std::uint32_t GetCursorNumber();
void SetCursorHandler(std::function<void(std::uint32_t number)> handler);
// The wait cursor over the whole program while a long operation runs. An
// operation that holds the loop cannot let the window system's paints in:
// turning the cursor on first lets the window system catch up, so that the
// pointer changes at once and what a menu just closed uncovered is painted
// while it waits. The handler is the toolkit side's; setting one answers
// the one it replaces.
void SetWaitCursorOverride(bool on);
bool WaitCursorOverride();
std::function<void(bool on)> SetWaitCursorHandler(std::function<void(bool on)> handler);

// The wait cursor for the scope's life, then the state it found.
class WaitCursorScope {
public:
    WaitCursorScope() : before_(WaitCursorOverride()) { SetWaitCursorOverride(true); }
    ~WaitCursorScope() { SetWaitCursorOverride(before_); }
    WaitCursorScope(const WaitCursorScope&) = delete;
    WaitCursorScope& operator=(const WaitCursorScope&) = delete;

private:
    bool before_;
};
