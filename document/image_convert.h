#pragma once
// Image buffers through the region convert engine: the description the engine
// reads from a buffer, and the storage seam's scaled and 1-bit copies.

#include "document/image_record.h"
#include "platform/status.h"
#include "store/region_convert.h"

#include <cstdint>

// A 1-bit copy diffuses the grey error, so flat areas keep their mean.
constexpr std::uint32_t kImageBitmapCopyFlags = 0x10;

PixImageDesc ImageConvertDesc(const ImageBuffer& buffer);

// PixScaleConvert between two image buffers.
Status ImageScaleConvert(const ImageBuffer& source, const Rect16& sourceRect, const ImageBuffer& destination,
                         std::uint32_t flags, std::int16_t channelCode, int keepAspect, PixConsumer consumer,
                         const std::uint8_t* inverseMap, const PalEntry* sourcePalette,
                         const PalEntry* destinationPalette);

// The storage seam: reserves the target's storage under key (its size, type
// and depth are set) and fills it with the record's image, resampled to the
// target's size (scale factors of 0 or less are refused with -19) or
// converted to 1 bit with the channel code. 0 or a status; on failure the
// target's storage, when made, is left for the caller to release.
Status ImageConvertScaleInto(const ImageRecord& source, ImageBuffer* target, std::uint16_t key,
                             std::int32_t scaleX256, std::int32_t scaleY256);
Status ImageConvertToBitmap(const ImageRecord& source, ImageBuffer* target, std::uint16_t key,
                            std::int16_t channelCode);
