#include "shell/held_image.h"

#include <algorithm>
#include <cstring>

#include "document/clipboard.h"
#include "document/image_buffer_storage.h"
#include "document/image_record.h"
#include "operations/effect_layer.h"
#include "operations/tile_driver.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "store/flip_engine.h"

namespace {

constexpr int kCodeCut = 5042;
constexpr int kCodeCopy = 5043;
constexpr std::uint8_t kCodeOneChannel = 129;
constexpr std::uint8_t kCodeRgb = 135;
constexpr std::uint8_t kCodeCmyk = 143;
constexpr std::uint8_t kColourChannels = 0x7F;

struct Held {
    CopyBuffer copy{};
    std::uint16_t sourceId = 0;
};

Held& H()
{
    static Held held;
    return held;
}

// The held code and the source code for a plane's mode byte: three or four
// channels stay as they are; one channel of any plane is held as one channel.
void ChannelCodes(std::uint8_t modeByte, std::uint8_t* held, std::uint8_t* source)
{
    if (modeByte == kCodeRgb || modeByte == kCodeCmyk) {
        *held = *source = modeByte;
        return;
    }
    *held = kCodeOneChannel;
    switch (modeByte) {
    case 1: case kCodeOneChannel: *source = kCodeOneChannel; break;
    case 2: *source = 130; break;
    case 4: *source = 132; break;
    case 8: *source = 136; break;
    case 16: *source = 144; break;
    case 32: *source = 160; break;
    case 64: *source = 192; break;
    default: *source = 128; break;
    }
}

Status Copy(ImageRecord* image, std::uint16_t mode, int code)
{
    ClipReleaseHeld();
    Held& h = H();
    const ImageBuffer& plane = image->CurrentBuffer();
    Rect16 area = plane.bounds;
    if (area.IsEmpty())
        area = Rect16{0, 0, static_cast<std::int16_t>(plane.width), static_cast<std::int16_t>(plane.height)};
    std::uint8_t heldCode = 0, sourceCode = 0;
    ChannelCodes(static_cast<std::uint8_t>(SelectionPlaneMode(image, mode) & 0xFF), &heldCode, &sourceCode);
    ImageBuffer b = plane;
    b.storeHandle = 0;
    b.width = static_cast<std::uint16_t>(area.right - area.left);
    b.height = static_cast<std::uint16_t>(area.bottom - area.top);
    b.x = static_cast<std::int16_t>(plane.x + area.left);
    b.y = static_cast<std::int16_t>(plane.y + area.top);
    b.bounds = Rect16{0, 0, static_cast<std::int16_t>(b.width), static_cast<std::int16_t>(b.height)};
    h.copy.hasPalette = false;
    if (heldCode == kCodeOneChannel) {
        // One channel of a colour image is held as grey.
        if (b.depth > 23) {
            b.depth = 8;
            b.imageType = kImageTypeGrey;
        }
        if (b.imageType == kImageTypeIndexed) {
            std::memcpy(h.copy.palette, image->palette, sizeof h.copy.palette);
            h.copy.paletteValue = image->paletteValue;
            h.copy.colourCount = image->colourCount;
            h.copy.hasPalette = true;
        }
    }
    b.bytesPerRow = static_cast<std::uint16_t>((std::uint32_t{b.width} * static_cast<std::uint32_t>(b.depth) + 7) / 8);
    if (ImgBufAlloc(&b, false, 0) <= 0 || b.storeHandle <= 0)
        return kStatusNoMemory;
    ProgressSetText(static_cast<std::uint32_t>(code));
    // The flip engine's plain copy moves the bytes of the rectangle unchanged.
    const std::uint8_t sourceChannels = static_cast<std::uint8_t>(sourceCode & kColourChannels);
    const Status copied = TmmFlipRegion(plane.storeHandle, sourceChannels, b.storeHandle,
                                        static_cast<std::uint8_t>(heldCode & kColourChannels), area, b.bounds,
                                        Point16{0, 0}, 0, 0, 256);
    if (copied != 0) {
        ImgBufFree(&b, false, 0);
        return copied < 0 ? copied : kStatusCancelled;
    }
    h.copy.buffer = b;
    h.sourceId = image->imageId;
    if (code == kCodeCut) {
        // The cut's clearing is an operation of its own, recorded by itself.
        // A clearing refused or cancelled is no cut: nothing is held and
        // nothing goes to the clipboard.
        if (Status s = ApplyFilterCommand(image, mode, static_cast<std::int16_t>(5045)); !KernelDone(s)) {
            ClipReleaseHeld();
            return s;
        }
    }
    (void)CopyImageToClipboard();
    return 0;
}

}  // namespace

Status ClipCommand(ImageRecord* image, std::uint16_t mode, int code)
{
    if (!image || (code != kCodeCut && code != kCodeCopy))
        return 0;
    const Status status = Copy(image, mode, code);
    if (status < 0 && status != kStatusCancelled)
        ShowStatusError(status);
    return status;
}

bool ClipHeldExists() { return H().copy.buffer.storeHandle > 0; }

void ClipReleaseHeld()
{
    Held& h = H();
    if (h.copy.buffer.storeHandle > 0)
        ImgBufFree(&h.copy.buffer, false, 0);
    h.copy = CopyBuffer{};
}

CopyBuffer* ClipHeldBuffer() { return &H().copy; }
