#include "view/row_preview.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "document/image_record.h"
#include "formats/image_file.h"
#include "view/display_blit.h"
#include "view/display_convert.h"
#include "view/display_device.h"
#include "view/display_rows.h"

namespace {

constexpr std::uint16_t kPreviewClientWidth = 640;
constexpr std::uint16_t kPreviewClientHeight = 480;

struct RowPreview {
    bool running = false;
    ViewContext view{};
    ImageRecord image{};
    RowBlock block{};
    int type = 0;
    int rowsPerCall = 0;
    // Sized for a group of rows of the preview's own depth: 24-bit rows take
    // three bytes a pixel, not one.
    std::vector<std::uint8_t> buffer;
};

RowPreview& P()
{
    static RowPreview preview;
    return preview;
}

}  // namespace

int RowPreviewBegin(Hwnd window, int width, int rowsPerCall, int type)
{
    RowPreview& p = P();
    if (p.running)
        RowPreviewEnd();
    int depth = 0;
    std::uint16_t mode = kModeGrey;
    switch (type) {
    case kRowPreviewBits: depth = 1; break;
    case kRowPreviewGrey: depth = 8; break;
    case kRowPreviewRgb: depth = 24; mode = kModeRgb; break;
    default: return 0;
    }
    if (width <= 0 || width > 32767 || rowsPerCall <= 0)
        return 0;
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * depth + 7) / 8;
    if (rowBytes > 0xFFFF)
        return 0;
    p = RowPreview{};
    try {
        p.buffer.assign(rowBytes * kRowPreviewGroup, 0);
    } catch (const std::bad_alloc&) {
        p = RowPreview{};
        return 0;
    }
    p.type = type;
    p.rowsPerCall = rowsPerCall;
    p.image.imageType = static_cast<std::int16_t>(type);
    p.image.bitsPerPixel = static_cast<std::int16_t>(depth);
    p.view.window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window));
    p.view.image = &p.image;
    p.view.clientWidth = kPreviewClientWidth;
    p.view.clientHeight = kPreviewClientHeight;
    p.view.frame = Rect16{0, 0, static_cast<std::int16_t>(kPreviewClientWidth),
                          static_cast<std::int16_t>(kPreviewClientHeight)};
    p.view.visible = p.view.frame;
    p.view.zoomNumerator = p.view.zoomDenominator = 1;
    p.view.displayMode = mode;
    std::fill(std::begin(p.view.overlayColour), std::end(p.view.overlayColour), std::uint8_t{255});
    DisplaySelectPalette(&p.view);
    p.block.width = static_cast<std::uint16_t>(width);
    p.block.rows = kRowPreviewGroup;
    p.block.rowBytes = static_cast<std::uint16_t>(rowBytes);
    p.block.depth = static_cast<std::int16_t>(depth);
    p.block.data = p.buffer.data();
    p.block.rowMode = kRowModeGreyFlag;
    if (DisplayImageRows(&p.view, p.block, false) < 0) {
        p = RowPreview{};
        return 0;
    }
    p.running = true;
    return 1;
}

void RowPreviewAddRows(const std::uint8_t* rows, int x, int y)
{
    RowPreview& p = P();
    if (!p.running || !rows)
        return;
    const std::size_t rowBytes = p.block.rowBytes;
    for (int done = 0; done < p.rowsPerCall; done += kRowPreviewGroup) {
        const int n = std::min(kRowPreviewGroup, p.rowsPerCall - done);
        const std::uint8_t* from = rows + static_cast<std::size_t>(done) * rowBytes;
        const std::size_t bytes = static_cast<std::size_t>(n) * rowBytes;
        if (p.type == kRowPreviewGrey) {
            // Grey-and-flag bytes with the flag clear.
            for (std::size_t i = 0; i < bytes; ++i)
                p.buffer[i] = static_cast<std::uint8_t>(from[i] >> 1);
        } else {
            std::memcpy(p.buffer.data(), from, bytes);
        }
        RowBlock group = p.block;
        group.rows = static_cast<std::uint16_t>(n);
        DisplayImageRowsNext(&p.view, group, x, y + done);
    }
}

void RowPreviewEnd()
{
    RowPreview& p = P();
    if (p.running)
        DisplayImageRowsEnd(&p.view);
    p = RowPreview{};
}

void RowPreviewDrawFile(ViewContext* context, const PreviewDescription& preview, int left, int top)
{
    if (!context || !preview.bits || preview.width <= 0 || preview.height <= 0)
        return;
    const int depth = preview.bitsPerPixel >= 24 ? 24 : 8;
    const std::int64_t rowBytes = preview.bytesPerRow;
    if (rowBytes < static_cast<std::int64_t>(preview.width) * depth / 8 || rowBytes > 0xFFFF)
        return;
    RowBlock block;
    block.width = static_cast<std::uint16_t>(preview.width);
    block.rows = static_cast<std::uint16_t>(preview.height);
    block.rowBytes = static_cast<std::uint16_t>(rowBytes);
    block.depth = static_cast<std::int16_t>(depth);
    block.data = preview.bits;
    // 8-bit previews hold halved samples: grey-and-flag bytes with the flag clear.
    block.rowMode = depth == 8 ? kRowModeGreyFlag : kRowModePlain;
    if (DisplayImageRows(context, block, false) >= 0)
        DisplayImageRowsNext(context, block, left, top);
    DisplayImageRowsEnd(context);
}
