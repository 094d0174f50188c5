// Writes the seed corpus of one codec's fuzzer (chosen when it is built):
// small valid files of each form the reader takes, made with the program's
// own coders, so that the fuzzer reaches the decoding instead of stopping at
// a signature.
//
//   <codec>_seeds <folder>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "formats/catalog_file.h"
#include "formats/codec_io.h"
#include "formats/lzw.h"
#include "formats/packbits.h"
#include "tests/support/memory_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Le16(Bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Le32(Bytes& b, std::uint32_t v)
{
    Le16(b, v);
    Le16(b, v >> 16);
}

// A picture of w x h symbols below 2^bits, with runs and noise both.
Bytes Picture(int w, int h, int bits)
{
    Bytes p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.push_back(static_cast<std::uint8_t>(((x / 3) * 7 + y * 13 + (x * y) % 5) & ((1 << bits) - 1)));
    return p;
}

Bytes Lzw(const Bytes& symbols, int codeSize, bool gif)
{
    MemoryFileStream out;
    if (BufIoBegin() != 0)
        return {};
    BufIoStartWriting(&out);
    if (LzwEncoderInit(codeSize, gif) == 1) {
        (void)LzwEncodeRow(symbols.data(), static_cast<std::uint32_t>(symbols.size()));
        (void)LzwEncoderFinish();
    }
    BufIoEnd();
    return out.bytes();
}

Bytes PackBits(const Bytes& data, std::uint32_t rowLength)
{
    MemoryFileStream out;
    if (BufIoBegin() != 0)
        return {};
    BufIoStartWriting(&out);
    (void)PackBitsEncode(data.data(), rowLength, static_cast<std::uint32_t>(data.size() / rowLength));
    (void)BufFlush();
    BufIoEnd();
    return out.bytes();
}

Bytes Gif(int w, int h, int tableBits, bool interlaced, bool extension, bool localTable)
{
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    Le16(b, static_cast<std::uint32_t>(w));
    Le16(b, static_cast<std::uint32_t>(h));
    const int entries = 1 << tableBits;
    b.push_back(static_cast<std::uint8_t>(localTable ? 0 : 0x80 | (tableBits - 1)));
    b.push_back(0);
    b.push_back(0);
    Bytes table;
    for (int i = 0; i < entries; ++i)
        for (int k = 0; k < 3; ++k)
            table.push_back(static_cast<std::uint8_t>(entries == 2 ? (i ? 255 : 0) : (i * (k + 3)) & 0xFF));
    if (!localTable)
        b.insert(b.end(), table.begin(), table.end());
    if (extension) {
        const Bytes control = {0x21, 0xF9, 4, 0, 0, 0, 0, 0, 0x21, 0xFE, 3, 'h', 'i', '!', 0};
        b.insert(b.end(), control.begin(), control.end());
    }
    b.push_back(0x2C);
    Le16(b, 0);
    Le16(b, 0);
    Le16(b, static_cast<std::uint32_t>(w));
    Le16(b, static_cast<std::uint32_t>(h));
    b.push_back(static_cast<std::uint8_t>((interlaced ? 0x40 : 0) | (localTable ? 0x80 | (tableBits - 1) : 0)));
    if (localTable)
        b.insert(b.end(), table.begin(), table.end());
    const int codeSize = tableBits < 2 ? 2 : tableBits;
    b.push_back(static_cast<std::uint8_t>(codeSize));
    const Bytes data = Lzw(Picture(w, h, tableBits), codeSize, true);
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(0);
    b.push_back(0x3B);
    return b;
}

// One PCX page of planes x bits, its rows coded with runs.
Bytes Pcx(int w, int h, int bits, int planes, bool trailer)
{
    Bytes b(128, 0);
    b[0] = 10;
    b[1] = 5;
    b[2] = 1;
    b[3] = static_cast<std::uint8_t>(bits);
    b[8] = static_cast<std::uint8_t>(w - 1);
    b[9] = static_cast<std::uint8_t>((w - 1) >> 8);
    b[10] = static_cast<std::uint8_t>(h - 1);
    b[11] = static_cast<std::uint8_t>((h - 1) >> 8);
    b[12] = 72;
    b[14] = 72;
    for (int i = 0; i < 48; ++i)
        b[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 5);
    b[65] = static_cast<std::uint8_t>(planes);
    const int rowBytes = ((w * bits + 15) / 16) * 2;
    b[66] = static_cast<std::uint8_t>(rowBytes);
    b[67] = static_cast<std::uint8_t>(rowBytes >> 8);
    b[68] = 1;
    for (int y = 0; y < h; ++y)
        for (int p = 0; p < planes; ++p)
            for (int x = 0; x < rowBytes; ++x) {
                const auto v = static_cast<std::uint8_t>((x / 4 + y + p * 3) * 37);
                if (v >= 0xC0 || x % 5 == 0) {
                    b.push_back(0xC2);
                    b.push_back(v);
                    ++x;
                } else {
                    b.push_back(v);
                }
            }
    if (trailer) {
        b.push_back(12);
        for (int i = 0; i < 768; ++i)
            b.push_back(static_cast<std::uint8_t>(i * 7));
    }
    return b;
}

Bytes Dcx(const std::vector<Bytes>& pages)
{
    Bytes b;
    Le32(b, 0x3ADE68B1);
    std::uint32_t at = 4 + 4 * static_cast<std::uint32_t>(pages.size() + 1);
    for (const Bytes& p : pages) {
        Le32(b, at);
        at += static_cast<std::uint32_t>(p.size());
    }
    Le32(b, 0);
    for (const Bytes& p : pages)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

Bytes Tga(int type, int w, int h, int bits, bool topFirst, bool mapped)
{
    Bytes b;
    b.push_back(2);  // an identification field of two bytes
    b.push_back(mapped ? 1 : 0);
    b.push_back(static_cast<std::uint8_t>(type));
    Le16(b, 0);
    Le16(b, mapped ? 256 : 0);
    b.push_back(mapped ? 24 : 0);
    Le16(b, 0);
    Le16(b, 0);
    Le16(b, static_cast<std::uint32_t>(w));
    Le16(b, static_cast<std::uint32_t>(h));
    b.push_back(static_cast<std::uint8_t>(bits));
    b.push_back(static_cast<std::uint8_t>((topFirst ? 0x20 : 0) | (bits == 32 ? 8 : 0)));
    b.push_back('i');
    b.push_back('d');
    if (mapped)
        for (int i = 0; i < 256 * 3; ++i)
            b.push_back(static_cast<std::uint8_t>(i * 3));
    const int bytes = bits / 8;
    const Bytes pixels = Picture(w * bytes, h, 8);
    if (!(type & 8)) {
        b.insert(b.end(), pixels.begin(), pixels.end());
        return b;
    }
    // Alternate run and raw packets of up to four pixels.
    const std::size_t total = pixels.size() / static_cast<std::size_t>(bytes);
    for (std::size_t i = 0; i < total;) {
        const std::size_t n = std::min<std::size_t>(4, total - i);
        const bool run = (i / 4) % 2 == 0;
        b.push_back(static_cast<std::uint8_t>((run ? 0x80 : 0) | (n - 1)));
        const std::size_t copies = run ? 1 : n;
        for (std::size_t k = 0; k < copies * static_cast<std::size_t>(bytes); ++k)
            b.push_back(pixels[i * static_cast<std::size_t>(bytes) + k]);
        i += n;
    }
    return b;
}

void Be16(Bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void Be32(Bytes& b, std::uint32_t v)
{
    Be16(b, v >> 16);
    Be16(b, v);
}
void BeRect(Bytes& b, int bottom, int right)
{
    Be32(b, 0);
    Be16(b, static_cast<std::uint32_t>(bottom));
    Be16(b, static_cast<std::uint32_t>(right));
}

// A version 2 picture with a comment, a clip and one map of the pixel size:
// indexed (1 to 8 bits, a table of `entries`) or direct (16 or 32 bits).
Bytes Pict(int w, int h, int pixelSize, int entries, int components)
{
    const bool direct = pixelSize >= 16;
    const int rowBytes = pixelSize == 32 ? 4 * w : (w * pixelSize + 7) / 8;
    Bytes b(512, 0);
    Be16(b, 0);
    BeRect(b, h, w);
    Be16(b, 0x0011);
    Be16(b, 0x02FF);
    Be16(b, 0x0C00);
    Be16(b, 0xFFFE);
    Be16(b, 0);
    Be32(b, 72u << 16);
    Be32(b, 72u << 16);
    BeRect(b, h, w);
    Be32(b, 0);
    Be16(b, 0xA1);  // a comment of odd length, then the pad
    Be16(b, 7);
    Be16(b, 3);
    b.insert(b.end(), {'a', 'b', 'c', 0});
    Be16(b, 0x01);
    Be16(b, 10);
    BeRect(b, h, w);
    Be16(b, direct ? 0x9A : 0x98);
    if (direct)
        Be32(b, 0xFF);
    Be16(b, 0x8000u | static_cast<std::uint32_t>(rowBytes));
    BeRect(b, h, w);
    Be16(b, 0);
    Be16(b, pixelSize == 32 ? 4 : 0);
    Be32(b, 0);
    Be32(b, 72u << 16);
    Be32(b, 72u << 16);
    Be16(b, direct ? 16 : 0);
    Be16(b, static_cast<std::uint32_t>(pixelSize));
    Be16(b, static_cast<std::uint32_t>(direct ? components : 1));
    Be16(b, static_cast<std::uint32_t>(direct ? 8 : pixelSize));
    Be32(b, 0);
    Be32(b, 0);
    Be32(b, 0);
    if (!direct) {
        Be32(b, 0);
        Be16(b, 0);
        Be16(b, static_cast<std::uint32_t>(entries - 1));
        for (int i = 0; i < entries; ++i) {
            Be16(b, static_cast<std::uint32_t>(i));
            for (int k = 0; k < 3; ++k)
                Be16(b, static_cast<std::uint32_t>(((i * (k + 3) * 29) & 0xFF) * 0x101));
        }
    }
    BeRect(b, h, w);
    BeRect(b, h, w);
    Be16(b, 0);
    const int decoded = pixelSize == 32 ? w * components : rowBytes;
    const Bytes pixels = Picture(decoded, h, 8);
    for (int y = 0; y < h; ++y) {
        const Bytes row(pixels.begin() + y * decoded, pixels.begin() + (y + 1) * decoded);
        const Bytes coded = PackBits(row, static_cast<std::uint32_t>(decoded));
        if (rowBytes > 250)
            Be16(b, static_cast<std::uint32_t>(coded.size()));
        else
            b.push_back(static_cast<std::uint8_t>(coded.size()));
        b.insert(b.end(), coded.begin(), coded.end());
    }
    if (b.size() & 1)
        b.push_back(0);
    Be16(b, 0xFF);
    return b;
}

// An EPS file of the program's own layout: the comments, the image data
// comment, the token line and the channel lines (hexadecimal or binary) with
// a grey line after colour rows; optionally behind a DOS binary header.
Bytes Eps(int w, int h, int bits, int mode, bool hex, bool dosHeader)
{
    const int bytes = (bits * w + 7) / 8;
    const int pad = mode >= 3 ? 1 : 0;
    std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 " + std::to_string(w) + " " +
                       std::to_string(h) + "\n%%Title: (seed.EPS)\n%%EndComments\n%ImageData: " +
                       std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(bits) + " " +
                       std::to_string(mode) + " " + std::to_string(pad) + " " + std::to_string(bytes) + " " +
                       (hex ? "2" : "1") + " \"beginimage\"\n/beginimage {} def\nbeginimage\n";
    const Bytes pixels = Picture(bytes, h * (mode + pad), 8);
    static const char kDigits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (!hex) {
            text.push_back(static_cast<char>(pixels[i]));
            continue;
        }
        text.push_back(kDigits[pixels[i] >> 4]);
        text.push_back(kDigits[pixels[i] & 15]);
        if ((i + 1) % 40 == 0 || (i + 1) % static_cast<std::size_t>(bytes) == 0)
            text += "\r\n";
    }
    text += "%%Trailer\n%%EOF\n";
    Bytes b;
    if (dosHeader) {
        b = {0xC5, 0xD0, 0xD3, 0xC6};
        Le32(b, 30);
        Le32(b, static_cast<std::uint32_t>(text.size()));
        b.resize(30, 0);
    }
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// A catalog made by the program's own writer: entries with and without
// thumbnails, one deleted so that the free list is not empty.
Bytes Catalog(int entries, const std::string& folder)
{
    const std::string path = folder + "/seed-catalog.tmp";
    Bytes out;
    {
        CCatalogFile cat;
        if (!cat.CreateCatalog(path))
            return {};
        cat.SetCatalogName("seed");
        const Bytes thumb = Picture(3 * 8, 8, 8);
        for (int i = 0; i < entries; ++i) {
            CImageFileBase file;
            file.SetPath(("/pictures/" + std::to_string(i) + ".tif").c_str());
            file.kind = i % 2 ? 1 : 5;
            (void)cat.AddEntry(file, "entry " + std::to_string(i), i % 2 ? std::span<const std::uint8_t>(thumb)
                                                                          : std::span<const std::uint8_t>(),
                               8, 24, 8, 24, 1, 2, 3);
        }
        if (entries > 2)
            (void)cat.DeleteEntry(1);
        cat.CloseCatalog(false);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f) {
            std::uint8_t buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                out.insert(out.end(), buffer, buffer + n);
            std::fclose(f);
        }
        cat.CloseCatalog(true);
    }
    return out;
}

std::string g_seedFolder;

std::vector<std::pair<std::string, Bytes>> Seeds(std::string_view codec)
{
    std::vector<std::pair<std::string, Bytes>> seeds;
    if (codec == "gif") {
        seeds = {{"mono.gif", Gif(19, 7, 1, false, false, false)},
                 {"colour.gif", Gif(33, 17, 8, false, true, false)},
                 {"interlaced.gif", Gif(21, 19, 4, true, false, true)},
                 {"tall.gif", Gif(3, 70, 2, true, true, false)}};
    } else if (codec == "pcx") {
        const Bytes eight = Pcx(13, 9, 8, 1, true);
        const Bytes rgb = Pcx(11, 6, 8, 3, false);
        seeds = {{"eight.pcx", eight},
                 {"rgb.pcx", rgb},
                 {"mono.pcx", Pcx(21, 5, 1, 1, false)},
                 {"planar16.pcx", Pcx(17, 4, 1, 4, false)},
                 {"two.dcx", Dcx({eight, rgb})}};
    } else if (codec == "targa") {
        seeds = {{"mapped.tga", Tga(1, 9, 5, 8, false, true)},
                 {"rgb.tga", Tga(2, 7, 6, 24, true, false)},
                 {"rgba.tga", Tga(2, 5, 4, 32, false, false)},
                 {"grey-rle.tga", Tga(11, 13, 5, 8, false, false)},
                 {"rgb-rle.tga", Tga(10, 9, 7, 24, true, false)},
                 {"mapped-rle.tga", Tga(9, 6, 6, 8, true, true)}};
    } else if (codec == "pict") {
        seeds = {{"mono.pct", Pict(21, 5, 1, 2, 1)},
                 {"grey16.pct", Pict(9, 4, 4, 16, 1)},
                 {"indexed.pct", Pict(13, 7, 8, 40, 1)},
                 {"two-bit.pct", Pict(11, 3, 2, 4, 1)},
                 {"words.pct", Pict(7, 5, 16, 0, 3)},
                 {"direct.pct", Pict(9, 6, 32, 0, 3)},
                 {"direct-wide.pct", Pict(70, 2, 32, 0, 4)}};
    } else if (codec == "eps") {
        seeds = {{"rgb.eps", Eps(13, 5, 8, 3, true, false)},
                 {"grey-binary.eps", Eps(9, 4, 8, 1, false, false)},
                 {"mono.eps", Eps(21, 3, 1, 1, true, false)},
                 {"cmyk.eps", Eps(7, 3, 8, 4, true, false)},
                 {"dos-header.eps", Eps(45, 2, 8, 3, true, true)}};
    } else if (codec == "catalog") {
        seeds = {{"empty.cat", Catalog(0, g_seedFolder)},
                 {"one.cat", Catalog(1, g_seedFolder)},
                 {"three.cat", Catalog(3, g_seedFolder)}};
    } else if (codec == "lzw") {
        for (int mode = 0; mode < 2; ++mode)
            for (int size : {2, 4, 8}) {
                Bytes seed = {static_cast<std::uint8_t>(mode | ((size - 1) << 1) | (3 << 4))};
                const Bytes data = Lzw(Picture(97, 41, size), size, mode == 1);
                seed.insert(seed.end(), data.begin(), data.end());
                seeds.push_back({"lzw" + std::to_string(mode) + "-" + std::to_string(size), seed});
            }
    } else if (codec == "packbits") {
        for (int length : {7, 64, 200}) {
            Bytes seed = {static_cast<std::uint8_t>(length - 1), 5};
            Bytes data = Picture(length, 6, 2);
            const Bytes coded = PackBits(data, static_cast<std::uint32_t>(length));
            seed.insert(seed.end(), coded.begin(), coded.end());
            seeds.push_back({"rows" + std::to_string(length), seed});
        }
    }
    return seeds;
}

}  // namespace

// Which codec this seed writer is for: each codec's writer links this file's
// one compiled copy with its own one-line definition.
extern const char* const kSeedCodec;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    g_seedFolder = argv[1];
    const auto seeds = Seeds(kSeedCodec);
    if (seeds.empty())
        return 1;
    for (const auto& [name, bytes] : seeds) {
        std::ofstream f(std::string(argv[1]) + "/" + name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!f)
            return 1;
    }
    return 0;
}
