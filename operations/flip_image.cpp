#include "operations/flip_image.h"

#include "document/image_record.h"
#include "store/flip_engine.h"

namespace {

constexpr std::uint16_t kColourChannels = 0x7F;

}  // namespace

Status FlipImage(ImageRecord* image, std::uint16_t code, int direction, std::uint32_t)
{
    if (!image || (direction != kFlipDirectionVertical && direction != kFlipDirectionHorizontal))
        return 0;
    ImageBuffer& buffer = image->CurrentBuffer();
    if (buffer.storeHandle == 0)
        return 0;
    Rect16 area = buffer.bounds;
    if (area.IsEmpty())
        area = Rect16{0, 0, static_cast<std::int16_t>(buffer.width), static_cast<std::int16_t>(buffer.height)};
    // The direction codes are the flip engine's own row and column bits.
    static_assert(kFlipDirectionVertical == kTmmFlipRows && kFlipDirectionHorizontal == kTmmFlipColumns);
    // The colour channels of the plane's code move; the selection mask stays.
    const std::uint8_t channels = static_cast<std::uint8_t>(code & kColourChannels);
    return TmmFlipRegion(buffer.storeHandle, channels, buffer.storeHandle, channels, area, area,
                         Point16{area.left, area.top}, static_cast<std::uint16_t>(direction), 0, 256);
}
