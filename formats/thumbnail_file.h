#pragma once
// The thumbnail file beside an image: when the user keeps thumbnails, each
// preview made for an image file is also written next to it as a small 8-bit
// bottom-up BMP on the uniform 256-colour palette, named like the image with
// "!" in its extension (CFileSpec::MakeBangName), and ending in a six-byte
// trailer ("ZORV" and the version 1024) that marks it as such a thumbnail.
// Later the preview is read back from it without reading the image again.
//
// The file is written to a new name in the same folder and renamed over the
// thumbnail name only when complete, so no partial thumbnail is ever left
// under that name and an older one stays until a new one is whole.

#include <cstdint>
#include <span>
#include <string>

#include "formats/preview_loader.h"
#include "platform/file.h"

class CImageFileBase;

constexpr std::uint32_t kThumbnailFilePixelOffset = 1078;
// The trailer: the tag, then the version; counted in the file-size field.
constexpr std::uint32_t kThumbnailFileTrailerBytes = 6;
constexpr std::uint16_t kThumbnailFileVersion = 1024;
constexpr std::int32_t kThumbnailFilePixelsPerMetre = 3700;

// The thumbnail file's path for an image's path.
std::string ThumbnailFilePath(const std::string& imagePath);

// Bytes of one pixel row in the file: the width rounded up to a multiple of 4.
constexpr std::uint32_t ThumbnailFileRowBytes(std::uint32_t width) { return (width + 3u) & ~3u; }

// Writes the thumbnail file of the image at imagePath from a preview of
// width x height pixels in rows of bytesPerRow bytes, top row first: 24-bit
// red, green, blue, or 8-bit grey. 1 when the file was written, 0 otherwise
// (nothing is reported; a failure leaves whatever was there before).
int WriteThumbnailFile(const std::string& imagePath, std::span<const std::uint8_t> bits, std::uint16_t width,
                       std::uint16_t bytesPerRow, std::uint16_t height, std::uint16_t bitsPerPixel);

// What an image file hands on when a preview is set for it: the thumbnail
// file is written only while the user keeps thumbnails (the "Save
// Thumbnails" preference); otherwise 0 and nothing is touched.
int KeepThumbnailFile(CImageFileBase& file, std::span<const std::uint8_t> bits, std::uint16_t width,
                      std::uint16_t bytesPerRow, std::uint16_t height, std::uint16_t bitsPerPixel);

// The thumbnail file follows its picture, which has just been moved or
// renamed (or copied, with copy) from `from` to `to`: the one beside `from`
// goes (or is copied) to beside `to`, and one beside `to` that the picture
// now there did not bring is removed, as it shows some other picture. The
// picture's move is not undone when this fails. 0, or the failing step's
// error.
FileError ThumbnailFileFollow(const std::string& from, const std::string& to, bool copy);
// The picture at imagePath was deleted: its thumbnail file goes with it.
// 0 (also when there was none), or the error.
FileError ThumbnailFileDelete(const std::string& imagePath);

// The preview kept beside the image at imagePath: true with the picture when
// the thumbnail file is there, not older than the image, ends in the trailer
// and holds the layout this writer makes. Anything else: false.
bool ReadThumbnailFile(const std::string& imagePath, PreviewPicture* picture);
