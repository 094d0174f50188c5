// Writes the seed corpus of the TIFF reader fuzzer: small files of the forms
// the reader takes (grey, RGB, CMYK, palette, 1 and 4 bits, both byte orders,
// strips of several rows, LZW with and without the predictor, PackBits,
// CCITT, a second channel, masks, a preview and pages). Valid seeds let the
// fuzzer reach the strip decoding instead of stopping at the header.
//
//   tiff_seeds <folder>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "formats/codec_io.h"
#include "formats/lzw.h"
#include "tests/formats/support/tiff_builder.h"
#include "tests/support/memory_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each value is held for five bytes and then rises by step, wrapping at 256: with step 7 the bytes
// are five 0s, five 7s, five 14s. The runs and repeats give the LZW and PackBits coders something
// to shorten.
Bytes Pattern(std::size_t n, unsigned step)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>((i / 5) * step);
    return b;
}

// The encoder has no stream argument: it writes through the shared buffered output, so that must
// be opened on out before the first code and closed after the last. The bytes are taken only once
// LzwEncoderFinish and BufIoEnd have run.
Bytes Lzw(const Bytes& data)
{
    MemoryFileStream out;
    BufIoBegin();
    BufIoStartWriting(&out);
    LzwEncoderInit(8, false);
    LzwEncodeRow(data.data(), static_cast<std::uint32_t>(data.size()));
    LzwEncoderFinish();
    BufIoEnd();
    return out.bytes();
}

// One image in strips of `rows`, coded by `code` (1 none, 5 LZW, 32773 PackBits).
Bytes Image(bool big, std::uint32_t w, std::uint32_t h, std::uint32_t samples, std::uint32_t bits,
            std::uint32_t photometric, std::uint32_t code, std::uint32_t rows, std::uint32_t predictor = 1)
{
    TiffBuilder b(big);
    // Rows are padded to whole bytes: 21 pixels of 1 bit take 3 bytes, 7 pixels of 4 bits take 4.
    const std::uint32_t rowBytes = (w * samples * bits + 7) / 8;
    const Bytes pixels = Pattern(std::size_t{rowBytes} * h, 7);
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> counts;
    for (std::uint32_t y = 0; y < h; y += rows) {
        // The last strip may be shorter: 7 rows in strips of 3 give 3, 3 and 1.
        const std::uint32_t n = std::min(rows, h - y);
        Bytes strip(pixels.begin() + std::ptrdiff_t(y) * rowBytes, pixels.begin() + std::ptrdiff_t(y + n) * rowBytes);
        if (code == 5)
            strip = Lzw(strip);
        else if (code == 32773)
            strip = PackBitsRows(strip, rowBytes);
        // Each strip is coded on its own, and its count is the size after coding, not the size of
        // its pixels.
        offsets.push_back(b.AddData(strip));
        counts.push_back(static_cast<std::uint32_t>(strip.size()));
    }
    const int d = b.NewDirectory();
    b.Long(d, 256, w);
    b.Long(d, 257, h);
    // One depth is written for each sample, so an RGB image gets 8, 8, 8.
    b.Tag(d, 258, 3, std::vector<std::uint32_t>(samples, bits));
    b.Short(d, 259, code);
    b.Short(d, 262, photometric);
    b.Tag(d, 273, 4, offsets);
    b.Short(d, 277, samples);
    b.Long(d, 278, rows);
    b.Tag(d, 279, 4, counts);
    b.Tag(d, 282, 5, {300, 1});
    if (code == 5)
        b.Short(d, 317, predictor);
    if (photometric == 3) {
        // The colour map holds all reds, then all greens, then all blues: 48 entries at 4 bits,
        // 768 at 8.
        std::vector<std::uint32_t> map(3u << bits);
        for (std::size_t i = 0; i < map.size(); ++i)
            map[i] = static_cast<std::uint32_t>(i * 997);
        b.Tag(d, 320, 3, map);
    }
    return b.Build();
}

Bytes Layered()
{
    TiffBuilder b;
    // Every image but the last needs 24 bytes, 6 x 4 at one byte a pixel. Each has its own pattern
    // step, so their pixels differ.
    const int main = b.AddImage(6, 4, 1, 8, 1, Pattern(24, 3), 2, 2);
    b.Tag(main, 297, 3, {1, 0});
    b.Tag(main, 333, 1, {3, 0, 'a', 'b', 'c'});
    b.AddImage(6, 4, 1, 8, 1, Pattern(24, 5), 4, 0x8001);
    b.AddImage(6, 4, 1, 8, 1, Pattern(24, 9), 4, 4);
    b.AddImage(6, 4, 1, 8, 1, Pattern(24, 11), 4, 4);
    b.AddImage(3, 2, 1, 8, 1, Pattern(6, 13), 2, 1);
    return b.Build();
}

Bytes Ccitt(std::uint32_t code)
{
    TiffBuilder b;
    // Rows of 16 pixels: white 10, black 5, white 1; Group 3 rows start with an end-of-line.
    Bytes data;
    for (int r = 0; r < 4; ++r) {
        // The twelve-bit end-of-line code, eleven 0s and a 1, is filled out with four leading
        // zeros to two whole bytes.
        if (code == 3)
            data.insert(data.end(), {0x00, 0x01});
        // 00111 is white 10, 0011 black 5 and 000111 white 1. Together they make 15 bits, and one
        // zero fills the second byte.
        data.insert(data.end(), {0x39, 0x8E});
    }
    const std::uint32_t at = b.AddData(data);
    const int d = b.NewDirectory();
    b.Long(d, 256, 16);
    b.Long(d, 257, 4);
    b.Short(d, 259, code);
    b.Short(d, 262, 0);
    b.Long(d, 273, at);
    b.Long(d, 279, static_cast<std::uint32_t>(data.size()));
    return b.Build();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string folder = argv[1];
    const std::vector<std::pair<std::string, Bytes>> seeds = {
        {"grey.tif", Image(false, 13, 7, 1, 8, 1, 1, 3)},
        {"grey-mm.tif", Image(true, 13, 7, 1, 8, 0, 1, 7)},
        {"rgb-lzw.tif", Image(false, 11, 9, 3, 8, 2, 5, 4)},
        {"rgb-lzw-predictor-mm.tif", Image(true, 11, 9, 3, 8, 2, 5, 9, 2)},
        {"cmyk-packbits.tif", Image(false, 9, 6, 4, 8, 5, 32773, 6)},
        {"rgba.tif", Image(false, 5, 5, 4, 8, 2, 1, 2)},
        {"palette4.tif", Image(false, 10, 5, 1, 4, 3, 1, 5)},
        {"palette8-lzw.tif", Image(false, 10, 5, 1, 8, 3, 5, 2)},
        {"bits1-packbits.tif", Image(false, 21, 8, 1, 1, 0, 32773, 8)},
        {"grey4.tif", Image(false, 7, 3, 1, 4, 1, 1, 1)},
        {"layered.tif", Layered()},
        {"ccitt-rle.tif", Ccitt(2)},
        {"ccitt-g3.tif", Ccitt(3)},
    };
    // The folder must already exist, since opening a stream does not create it.
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(folder + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A stream that failed to open stays failed through the write, so this one test covers
        // both. The first failure ends the run with 1 and leaves the earlier seeds in place.
        if (!out)
            return 1;
    }
    return 0;
}
