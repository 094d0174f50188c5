/*
 * Holds the program's cursor state in two file-level objects: the source of cursor pictures, and
 * the current number and wait flag with their handlers. Setters store the new value first and then
 * call the handler, if there is one, so a handler that reads the state back sees the new value.
 * Installing a handler does not call it with the present state.
 */
#include "platform/cursors.h"

#include <utility>

namespace {

struct State {
    CursorPictureSource source;
} state;

}  // namespace

CursorShape CursorShapeOf(std::uint32_t number)
{
    switch (number) {
    case IDC_ARROW: return CursorShape::Arrow;
    case IDC_IBEAM: return CursorShape::IBeam;
    case IDC_WAIT: return CursorShape::Wait;
    case IDC_CROSS: return CursorShape::Cross;
    case IDC_UPARROW: return CursorShape::UpArrow;
    case IDC_SIZENWSE: return CursorShape::SizeNwse;
    case IDC_SIZENESW: return CursorShape::SizeNesw;
    case IDC_SIZEWE: return CursorShape::SizeWe;
    case IDC_SIZENS: return CursorShape::SizeNs;
    case IDC_SIZEALL: return CursorShape::SizeAll;
    case IDC_NO: return CursorShape::No;
    default: return CursorShape::Picture;
    }
}

void SetCursorPictureSource(CursorPictureSource source) { state.source = std::move(source); }

std::optional<CursorPicture> FindCursorPicture(std::uint32_t number)
{
    if (!state.source || CursorShapeOf(number) != CursorShape::Picture)
        return std::nullopt;
    auto picture = state.source(number);
    // The pixel count must match exactly, so a 32 x 32 picture needs 1024 entries. Both sides are
    // widened before multiplying so that large sizes cannot overflow int.
    if (!picture || picture->width <= 0 || picture->height <= 0 ||
        picture->pixels.size() != static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height))
        return std::nullopt;
    return picture;
}

namespace {

struct Current {
    std::uint32_t number = IDC_ARROW;
    bool wait = false;
    std::function<void(std::uint32_t)> handler;
    std::function<void(bool)> waitHandler;
} current;

}  // namespace

void SetCursor(std::uint32_t number)
{
    current.number = number;
    if (current.handler)
        current.handler(number);
}

std::uint32_t GetCursorNumber() { return current.number; }
void SetCursorHandler(std::function<void(std::uint32_t)> handler) { current.handler = std::move(handler); }

void SetWaitCursorOverride(bool on)
{
    // Only a real change reaches the handler. With nested WaitCursorScope objects the inner one
    // finds true and restores true, so the handler runs just for the outer one's start and end.
    if (current.wait == on)
        return;
    current.wait = on;
    if (current.waitHandler)
        current.waitHandler(on);
}

bool WaitCursorOverride() { return current.wait; }
std::function<void(bool)> SetWaitCursorHandler(std::function<void(bool)> handler)
{
    return std::exchange(current.waitHandler, std::move(handler));
}
