#include "formats/thumbnail_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "formats/image_file.h"
#include "platform/file.h"
#include "platform/file_transfer.h"
#include "services/app_services.h"
#include "store/dither.h"
#include "store/file_spec.h"
#include "store/palette.h"
#include "store/region_buffers.h"

namespace {

constexpr std::uint32_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr char kTag[4] = {'Z', 'O', 'R', 'V'};
// Error diffusion onto the six-level cube.
constexpr std::uint32_t kThumbnailDither = kDitherColourDiffuse | kDitherCube6;

void Put16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

std::uint32_t Get16(const std::uint8_t* p) { return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8; }
std::uint32_t Get32(const std::uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

// The preview as one index a pixel on the uniform palette, rows top first;
// the palette's entries into colours. False when it cannot be made.
bool Dither(std::vector<std::uint8_t>& rgb, int width, int height, std::array<PalEntry, 256>* colours)
{
    if (PalBuild(TmmBlockSource{}, kPalDepth256, kPalMethodCube) != kStatusOk)
        return false;
    bool done = false;
    if (DitherSetup(kThumbnailDither, 24, width) == kStatusOk) {
        done = DitherRow(rgb.data(), height, width, 0, false, PalGetInverseMap(), PalGetCurrent()) == 1;
        DitherDone();
    }
    const PalEntry* palette = PalGetCurrent();
    colours->fill(PalEntry{});
    if (palette)
        std::copy_n(palette, std::min<std::size_t>(PalGetCount(), colours->size()), colours->begin());
    else
        done = false;
    // The palette is this file's alone: nothing else is left holding it.
    PalFree();
    return done;
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

std::string ThumbnailFilePath(const std::string& imagePath)
{
    CFileSpec spec(imagePath.c_str());
    spec.MakeBangName();
    return spec.GetPath();
}

int WriteThumbnailFile(const std::string& imagePath, std::span<const std::uint8_t> bits, std::uint16_t width,
                       std::uint16_t bytesPerRow, std::uint16_t height, std::uint16_t bitsPerPixel)
{
    // The preview's own numbers say how much of bits is read: an 8-bit
    // preview holds one byte a pixel, and rows may carry padding.
    const std::size_t pixelBytes = bitsPerPixel == 24 ? 3 : bitsPerPixel == 8 ? 1 : 0;
    if (imagePath.empty() || pixelBytes == 0 || width == 0 || height == 0 ||
        std::size_t{bytesPerRow} < std::size_t{width} * pixelBytes || bits.size() < std::size_t{bytesPerRow} * height)
        return 0;

    const std::uint32_t rowBytes = ThumbnailFileRowBytes(width);
    const std::uint32_t imageBytes = rowBytes * height;
    std::vector<std::uint8_t> file;
    std::vector<std::uint8_t> rgb;
    try {
        rgb.resize(std::size_t{width} * height * 3);
        file.assign(kThumbnailFilePixelOffset + imageBytes + kThumbnailFileTrailerBytes, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* in = bits.data() + y * bytesPerRow;
        std::uint8_t* out = rgb.data() + y * width * 3;
        for (std::size_t x = 0; x < width; ++x, out += 3) {
            if (pixelBytes == 3)
                std::memcpy(out, in + x * 3, 3);
            else
                out[0] = out[1] = out[2] = in[x];
        }
    }
    std::array<PalEntry, 256> colours{};
    if (!Dither(rgb, width, height, &colours))
        return 0;

    std::uint8_t* h = file.data();
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, static_cast<std::uint32_t>(file.size()));
    Put32(h + 10, kThumbnailFilePixelOffset);
    Put32(h + 14, kInfoHeaderBytes);
    Put32(h + 18, width);
    Put32(h + 22, height);
    Put16(h + 26, 1);
    Put16(h + 28, 8);
    Put32(h + 34, imageBytes);
    Put32(h + 38, static_cast<std::uint32_t>(kThumbnailFilePixelsPerMetre));
    Put32(h + 42, static_cast<std::uint32_t>(kThumbnailFilePixelsPerMetre));
    Put32(h + 46, 256);
    std::uint8_t* table = h + kFileHeaderBytes + kInfoHeaderBytes;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        table[i * 4] = colours[i].blue;
        table[i * 4 + 1] = colours[i].green;
        table[i * 4 + 2] = colours[i].red;
    }
    // Bottom row first; the padding stays zero.
    for (std::size_t y = 0; y < height; ++y)
        std::memcpy(h + kThumbnailFilePixelOffset + (height - 1 - y) * rowBytes, rgb.data() + y * width, width);
    std::uint8_t* trailer = h + file.size() - kThumbnailFileTrailerBytes;
    std::memcpy(trailer, kTag, sizeof kTag);
    Put16(trailer + 4, kThumbnailFileVersion);

    const std::string target = ThumbnailFilePath(imagePath);
    std::string temporary;
    File out;
    if (FileMakeTemp(FolderOf(target), ".thm", &temporary, &out) != 0)
        return 0;
    const bool written = out.Write(std::as_bytes(std::span(file))) == 0 &&
                         out.SetPermissions(FileDefaultPermissions()) == 0 && out.Sync() == 0 &&
                         out.Close() == 0 && FileRename(temporary, target, true) == 0;
    if (!written) {
        (void)out.Close();  // already closed or failing: the file goes either way
        (void)FileDelete(temporary);
        return 0;
    }
    return 1;
}

int KeepThumbnailFile(CImageFileBase& file, std::span<const std::uint8_t> bits, std::uint16_t width,
                      std::uint16_t bytesPerRow, std::uint16_t height, std::uint16_t bitsPerPixel)
{
    const HVAppServices* services = AppServices();
    if (!services || !services->GetSaveThumbnails())
        return 0;
    const char* path = file.GetPathText();
    return WriteThumbnailFile(path ? path : "", bits, width, bytesPerRow, height, bitsPerPixel);
}

FileError ThumbnailFileFollow(const std::string& from, const std::string& to, bool copy)
{
    const std::string before = ThumbnailFilePath(from), after = ThumbnailFilePath(to);
    if (before.empty() || after.empty() || before == after)
        return 0;
    if (FileExists(before))
        return copy ? FileCopyTo(before, after, true) : FileMoveTo(before, after, true);
    // Left by the picture the new one replaced: a thumbnail that is no
    // longer the picture's there, which can always be made again.
    return FileExists(after) ? FileDelete(after) : 0;
}

FileError ThumbnailFileDelete(const std::string& imagePath)
{
    const std::string path = ThumbnailFilePath(imagePath);
    return !path.empty() && FileExists(path) ? FileDelete(path) : 0;
}

bool ReadThumbnailFile(const std::string& imagePath, PreviewPicture* picture)
{
    if (!picture || imagePath.empty())
        return false;
    const std::string path = ThumbnailFilePath(imagePath);
    FileTimes image;
    FileTimes thumbnail;
    if (FileGetTimes(imagePath, &image) != 0 || FileGetTimes(path, &thumbnail) != 0 ||
        thumbnail.modified < image.modified)
        return false;
    File in;
    std::int64_t length = 0;
    if (in.Open(path, FileMode::kRead) != 0 || in.Length(&length) != 0)
        return false;
    // The largest file a preview of 16-bit sides can make.
    const std::int64_t largest =
        kThumbnailFilePixelOffset + std::int64_t{ThumbnailFileRowBytes(0xFFFF)} * 0xFFFF + kThumbnailFileTrailerBytes;
    if (length < kThumbnailFilePixelOffset + kThumbnailFileTrailerBytes || length > largest)
        return false;
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::size_t got = 0;
    if (in.Read(std::as_writable_bytes(std::span(bytes)), &got) != 0 || got != bytes.size())
        return false;

    const std::uint8_t* h = bytes.data();
    const std::uint8_t* trailer = h + bytes.size() - kThumbnailFileTrailerBytes;
    if (std::memcmp(trailer, kTag, sizeof kTag) != 0 || Get16(trailer + 4) != kThumbnailFileVersion)
        return false;
    const std::uint32_t width = Get32(h + 18);
    const std::uint32_t height = Get32(h + 22);
    if (h[0] != 'B' || h[1] != 'M' || Get32(h + 10) != kThumbnailFilePixelOffset || Get32(h + 14) != kInfoHeaderBytes ||
        Get16(h + 26) != 1 || Get16(h + 28) != 8 || Get32(h + 30) != 0 || width == 0 || height == 0 ||
        width > 0xFFFF || height > 0xFFFF)
        return false;
    const std::uint32_t rowBytes = ThumbnailFileRowBytes(width);
    if (std::uint64_t{rowBytes} * height + kThumbnailFilePixelOffset + kThumbnailFileTrailerBytes != bytes.size())
        return false;

    const std::uint8_t* table = h + kFileHeaderBytes + kInfoHeaderBytes;
    picture->width = static_cast<int>(width);
    picture->height = static_cast<int>(height);
    picture->rgb.resize(std::size_t{width} * height * 3);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* row = h + kThumbnailFilePixelOffset + (height - 1 - y) * rowBytes;
        std::uint8_t* out = picture->rgb.data() + y * width * 3;
        for (std::size_t x = 0; x < width; ++x, out += 3) {
            const std::uint8_t* c = table + std::size_t{row[x]} * 4;
            out[0] = c[2];
            out[1] = c[1];
            out[2] = c[0];
        }
    }
    return true;
}
