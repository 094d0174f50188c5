/*
 * Supplies the cursor service with pictures by decoding the library's PNG data on each request;
 * nothing is cached here, and a cursor that cannot be read or decoded yields no picture.
 */
#include "platform/qt/resource_cursors.h"

#include <QImage>

#include "platform/cursors.h"
#include "platform/resource_library.h"

namespace {

// Cursors are small; a picture claiming more is not a cursor.
constexpr int kMaxCursorSide = 256;

std::optional<CursorPicture> Decode(const ResourceLibrary& library, std::uint32_t number)
{
    CursorResource res;
    if (library.cursor(number, res) != kStatusOk || res.png.empty())
        return std::nullopt;
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(res.png.data()), static_cast<int>(res.png.size()), "PNG"))
        return std::nullopt;
    if (image.width() > kMaxCursorSide || image.height() > kMaxCursorSide)
        return std::nullopt;
    // One 32-bit ARGB value per pixel, whatever the PNG held, is what the row copy below relies
    // on.
    image = image.convertToFormat(QImage::Format_ARGB32);
    CursorPicture p;
    p.width = image.width();
    p.height = image.height();
    // The hot spot is held to the last column and row: 40 in a picture 32 wide becomes 31.
    p.hotX = std::min<int>(res.hotX, p.width - 1);
    p.hotY = std::min<int>(res.hotY, p.height - 1);
    p.pixels.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
    for (int y = 0; y < p.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        // Rows are packed without padding, so row 2 of a 32-wide picture starts at index 64.
        std::copy_n(row, p.width, p.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width));
    }
    return p;
}

}  // namespace

void InstallResourceCursors(const ResourceLibrary* library)
{
    if (!library) {
        SetCursorPictureSource({});
        return;
    }
    SetCursorPictureSource([library](std::uint32_t number) { return Decode(*library, number); });
}
