/*
 * Reads PNG files with libpng and builds uncompressed bitmap records from their pixels. ReadPng
 * fills a PngImage with RGB pixels and, when the file is paletted, with its colour table and
 * indices as well. MakeDib then settles on 8 or 24 bits a pixel from that record and the depth
 * asked for, and writes header, colour table and rows into a byte vector. It indexes the image's
 * vectors without checking their sizes, so the image must come from a ReadPng call that returned
 * true.
 */
#include "devtools/rescomp/picture.h"

#include "platform/resource_pack_format.h"

#include <png.h>

#include <cstring>
#include <unordered_map>

namespace rescomp {

namespace {

// Resource pictures are tool sheets, cursors and a splash; anything beyond this
// is a mistake, and refusing it keeps the pack's offsets far inside 32 bits.
constexpr std::uint32_t kMaxPictureSide = 8192;
// The side limit alone would let 8192 x 8192 = 67,108,864 pixels through; this one stops at
// 16,777,216, for example 8192 x 2048.
constexpr std::uint64_t kMaxPicturePixels = 16u * 1024u * 1024u;

// Transparent parts of a picture become white: a bitmap has no alpha.
constexpr png_color kBackground = {255, 255, 255};

// Low byte first, whatever the host's byte order: 0x1234 becomes 34 12. Bits above the sixteenth
// are dropped.
void PutU16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

bool ReadPng(const std::filesystem::path& file, PngImage& image, std::string& error)
{
    png_image png;
    // libpng expects the structure zeroed and its version set before the read begins.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, file.c_str())) {
        error = std::string("cannot read PNG picture \"") + file.string() + "\": " + png.message;
        return false;
    }
    // The width is widened to 64 bits before the multiplication, so the product of two large sides
    // cannot wrap and slip under the limit.
    if (png.width == 0 || png.height == 0 || png.width > kMaxPictureSide || png.height > kMaxPictureSide ||
        std::uint64_t{png.width} * png.height > kMaxPicturePixels) {
        error = "picture \"" + file.string() + "\" is empty or larger than " + std::to_string(kMaxPictureSide) +
                " pixels a side";
        // The header read succeeded, so libpng still holds its read state; the finishing call that
        // would release it is not reached on this path.
        png_image_free(&png);
        return false;
    }
    image.width = png.width;
    image.height = png.height;
    const std::size_t pixels = std::size_t{png.width} * png.height;
    // Has to be worked out before png.format is overwritten below, because until then it describes
    // the file and afterwards the output wanted.
    image.paletted = (png.format & PNG_FORMAT_FLAG_COLORMAP) != 0 && png.colormap_entries <= 256;
    bool ok;
    if (image.paletted) {
        png.format = PNG_FORMAT_RGB_COLORMAP;
        image.indices.assign(pixels, 0);
        // The size macro depends on png.format, so the format is set first; with RGB entries it
        // comes to three bytes for each colour.
        image.palette.assign(PNG_IMAGE_COLORMAP_SIZE(png), 0);
        ok = png_image_finish_read(&png, &kBackground, image.indices.data(), 0, image.palette.data()) != 0;
        if (ok) {
            image.palette.resize(std::size_t{png.colormap_entries} * 3);
            image.rgb.resize(pixels * 3);
            for (std::size_t i = 0; i < pixels; ++i) {
                const std::size_t entry = image.indices[i];
                // With 16 colours the table has 48 bytes: index 15 ends at byte 47 and passes,
                // index 16 would end at byte 50 and fails the read.
                if (entry * 3 + 2 >= image.palette.size()) {
                    ok = false;
                    break;
                }
                std::memcpy(&image.rgb[i * 3], &image.palette[entry * 3], 3);
            }
        }
    } else {
        png.format = PNG_FORMAT_RGB;
        image.rgb.assign(pixels * 3, 0);
        ok = png_image_finish_read(&png, &kBackground, image.rgb.data(), 0, nullptr) != 0;
    }
    if (!ok) {
        error = std::string("cannot read PNG picture \"") + file.string() + "\": " + png.message;
        png_image_free(&png);
        return false;
    }
    png_image_free(&png);
    return true;
}

bool MakeDib(const PngImage& image, DibDepth depth, std::vector<std::uint8_t>& dib, std::string& error)
{
    // Automatic depth gives 8 bits when the picture is paletted or has at most 256 colours, else
    // 24; Paletted8 fails where Automatic would fall back to 24.
    const std::size_t pixels = std::size_t{image.width} * image.height;
    std::vector<std::uint8_t> palette;  // 3 bytes an entry
    std::vector<std::uint8_t> indices;
    bool paletted = false;
    if (depth != DibDepth::Rgb24) {
        // The file's own table is taken over unchanged, so entry numbers stay as drawn, duplicates
        // and unused entries included.
        if (image.paletted) {
            palette = image.palette;
            indices = image.indices;
            paletted = true;
        } else {
            // Colours are numbered in the order they first appear, top row first.
            std::unordered_map<std::uint32_t, std::uint8_t> seen;
            indices.resize(pixels);
            paletted = true;
            for (std::size_t i = 0; i < pixels; ++i) {
                const std::uint8_t* p = &image.rgb[i * 3];
                const std::uint32_t key = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
                auto it = seen.find(key);
                if (it == seen.end()) {
                    // A 257th colour ends the count. The half-filled palette and indices are then
                    // left unused, since the rows below come from the RGB pixels.
                    if (seen.size() == 256) {
                        paletted = false;
                        break;
                    }
                    // The size is read before the entry goes in, so the first colour gets 0 and
                    // the 256th gets 255, which still fits a byte.
                    it = seen.emplace(key, static_cast<std::uint8_t>(seen.size())).first;
                    palette.insert(palette.end(), p, p + 3);
                }
                indices[i] = it->second;
            }
        }
        if (!paletted && depth == DibDepth::Paletted8) {
            error = "DEPTH 8 asks for a paletted bitmap but the picture has more than 256 colours";
            return false;
        }
    }

    const std::uint32_t bits = paletted ? 8 : 24;
    // Rounds a row up to whole 32-bit units. A width of 5 takes 8 bytes at 8 bits (5 used) and 16
    // at 24 bits (15 used).
    const std::uint32_t rowBytes = ((image.width * bits + 31) / 32) * 4;
    const std::uint32_t imageBytes = rowBytes * image.height;
    dib.clear();
    dib.reserve(kDibInfoHeaderBytes + (paletted ? 1024 : 0) + imageBytes);
    PutU32(dib, kDibInfoHeaderBytes);  // header size
    PutU32(dib, image.width);          // width
    PutU32(dib, image.height);         // height: positive, rows bottom-up
    PutU16(dib, 1);                    // planes
    PutU16(dib, bits);                 // bits per pixel
    PutU32(dib, 0);                    // compression: none
    PutU32(dib, imageBytes);           // image size
    PutU32(dib, 0);                    // horizontal pixels per metre
    PutU32(dib, 0);                    // vertical pixels per metre
    PutU32(dib, 0);                    // colours used: 0 = the full table
    PutU32(dib, 0);                    // important colours
    if (paletted) {
        // Always the full 256 entries: readers find the rows 1024 bytes after the
        // header of every 8-bit bitmap.
        for (std::size_t i = 0; i < 256; ++i) {
            // Entries past the end of a shorter palette are written black. Bitmap order is blue,
            // green, red and a zero byte.
            const bool used = i * 3 < palette.size();
            dib.push_back(used ? palette[i * 3 + 2] : 0);
            dib.push_back(used ? palette[i * 3 + 1] : 0);
            dib.push_back(used ? palette[i * 3] : 0);
            dib.push_back(0);
        }
    }
    // The test decrements after comparing, so the unsigned counter runs from height - 1 down to 0
    // and stops without wrapping.
    for (std::uint32_t row = image.height; row-- > 0;) {
        const std::size_t start = dib.size();
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::size_t i = std::size_t{row} * image.width + x;
            if (paletted) {
                dib.push_back(indices[i]);
            } else {
                dib.push_back(image.rgb[i * 3 + 2]);
                dib.push_back(image.rgb[i * 3 + 1]);
                dib.push_back(image.rgb[i * 3]);
            }
        }
        dib.resize(start + rowBytes, 0);
    }
    return true;
}

}  // namespace rescomp
