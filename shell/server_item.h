#pragma once
// The item that stands for a whole image document outside its windows: its
// size in hundredths of a millimetre and its picture. No program embeds the
// documents of this one on Linux, so the item serves only the image data a
// drag or the clipboard carries: the picture is a packed 24-bit
// device-independent bitmap (header, then the rows bottom first) made from a
// copy of the image with any floating piece merged in and converted to RGB,
// so the document's own image, its undo chain and its views are untouched.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/status.h"

struct ImageRecord;

// The size of the bitmap header the picture starts with.
constexpr std::size_t kServerItemHeaderBytes = 40;

class HVImageDocSrvrItem {
public:
    // image: the document's image once it has been read; null when it has
    // not (the item then knows only its own extent values).
    explicit HVImageDocSrvrItem(const ImageRecord* image) : image_(image) {}

    // The item's own size in pixels and dots per inch (a drag of a file the
    // document has not read gives the file's); all four must be non-zero to
    // count.
    void SetExtent(std::int16_t width, std::int16_t height, std::int16_t resolutionX, std::int16_t resolutionY);

    // The size in hundredths of a millimetre: from the item's values, else
    // the image's, else 72 pixels at 72 dots per inch each way.
    void OnGetExtent(std::int32_t* width, std::int32_t* height) const;

    // The picture; kStatusOk, or the status of the copy or the conversion
    // (out is then empty). An item without an image has no picture.
    Status RenderPicture(std::vector<std::byte>* out) const;

private:
    const ImageRecord* image_;
    std::int16_t width_ = 0, height_ = 0, resolutionX_ = 0, resolutionY_ = 0;
};

// Bytes of one bitmap row of that many pixels at 24 bits, padded to four.
std::size_t ServerItemRowBytes(std::uint32_t width);
