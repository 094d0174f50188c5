// Writes the seed corpus of the BMP reader fuzzer: small files of every form
// the reader takes (1, 4, 8, 16, 24 and 32 bits, short colour tables,
// top-down rows, bit-field masks, a V5 header) and the packed-bitmap form
// without the file header. Valid seeds let the fuzzer reach the row decoding
// instead of stopping at the signature.
//
//   bmp_seeds <folder>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first, as BMP stores its numbers. Bits above the low 16 are dropped, which Le32 relies
// on when it passes its full value: 0x12345678 becomes 78 56 34 12.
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

// A negative height means top-down rows, and coloursUsed 0 means a full table for depths up to 8
// bits.
struct Seed {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    std::uint16_t bits;
    std::uint32_t compression;
    std::uint32_t headerSize;
    std::uint32_t coloursUsed;
    std::vector<std::uint32_t> masks;
    bool packed;  // no file header
};

Bytes Make(const Seed& s)
{
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
    // = 4 words, so 16 bytes.
    const std::uint32_t rowBytes = static_cast<std::uint32_t>((s.bits * s.width + 31) / 32 * 4);
    const std::int32_t rows = s.height < 0 ? -s.height : s.height;
    std::uint32_t entries = 0;
    if (s.bits <= 8)
        entries = s.coloursUsed ? s.coloursUsed : (1u << s.bits);
    Bytes info;
    Le32(info, s.headerSize);
    Le32(info, static_cast<std::uint32_t>(s.width));
    Le32(info, static_cast<std::uint32_t>(s.height));
    Le16(info, 1);
    Le16(info, s.bits);
    Le32(info, s.compression);
    Le32(info, rowBytes * static_cast<std::uint32_t>(rows));
    Le32(info, 2835);
    Le32(info, 2835);
    Le32(info, s.coloursUsed);
    Le32(info, 0);
    for (std::uint32_t m : s.masks)
        Le32(info, m);
    // Masks come right after the 40 bytes of fields. A 40-byte header thus grows to 52 with them,
    // while a 124-byte one contains them and is filled up with zeros.
    if (info.size() < s.headerSize)
        info.resize(s.headerSize, 0);
    Bytes out;
    // Uses info.size() and not headerSize, so masks behind a short header count too. For bits8
    // this is 14 + 40 + 256 * 4 = 1078.
    const std::uint32_t offset = (s.packed ? 0 : 14) + static_cast<std::uint32_t>(info.size()) + entries * 4;
    if (!s.packed) {
        out.push_back('B');
        out.push_back('M');
        Le32(out, offset + rowBytes * static_cast<std::uint32_t>(rows));
        Le32(out, 0);
        Le32(out, offset);
    }
    out.insert(out.end(), info.begin(), info.end());
    // The mask keeps the fourth byte of each table entry zero.
    for (std::uint32_t i = 0; i < entries; ++i)
        Le32(out, (i * 0x3F1D27u) & 0xFFFFFF);
    // The pattern ignores the table's length: in bits8_short_table the second byte is 48 with only
    // 20 entries, so the reader also meets indexes outside the table.
    for (std::uint32_t i = 0; i < rowBytes * static_cast<std::uint32_t>(rows); ++i)
        out.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bmp_seeds <folder>\n");
        return 2;
    }
    const Seed seeds[] = {
        {"bits1", 13, 5, 1, 0, 40, 0, {}, false},
        {"bits4", 7, 3, 4, 0, 40, 0, {}, false},
        {"bits4_short_table", 7, 3, 4, 0, 40, 5, {}, false},
        {"bits8", 9, 4, 8, 0, 40, 0, {}, false},
        {"bits8_short_table", 9, 4, 8, 0, 40, 20, {}, false},
        {"bits16", 5, 3, 16, 0, 40, 0, {}, false},
        {"bits16_565", 5, 3, 16, 3, 40, 0, {0xF800, 0x07E0, 0x001F}, false},
        {"bits24", 5, 3, 24, 0, 40, 0, {}, false},
        {"bits24_top_down", 5, -3, 24, 0, 40, 0, {}, false},
        {"bits32", 4, 2, 32, 0, 40, 0, {}, false},
        {"bits32_v5", 4, 2, 32, 3, 124, 0, {0x00FF0000, 0x0000FF00, 0x000000FF}, false},
        {"bits8_v5", 6, 2, 8, 0, 124, 0, {}, false},
        {"packed_bits8", 9, 4, 8, 0, 40, 0, {}, true},
        {"packed_bits24", 5, 3, 24, 0, 40, 0, {}, true},
    };
    for (const Seed& s : seeds) {
        const Bytes b = Make(s);
        // Binary mode keeps bytes of value 10 from being expanded on Windows. The folder is not
        // created; if it is missing, the open fails and the check below returns 1.
        std::ofstream f(std::string(argv[1]) + "/" + s.name + ".bmp", std::ios::binary);
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        if (!f)
            return 1;
    }
    return 0;
}
