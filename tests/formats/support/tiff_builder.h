/*
 * Assembles small TIFF files in memory and packs and unpacks PackBits data for them. The builder
 * collects pixel data and directory entries separately; Build then lays the directories out after
 * the data and fills in the links between them once their positions are known. Callers add data
 * first, since strip tags need the offsets it returns, and add tags through the index a new
 * directory gives back. The two PackBits functions are inverses for data made of whole rows.
 */
#pragma once
// Helpers of the TIFF reader tests and its fuzzer: a builder of small TIFF
// files, field by field in either byte order, and a plain PackBits decoder
// over the codecs' buffered reader to stand in for the shared one.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "formats/codec_io.h"

class TiffBuilder {
public:
    explicit TiffBuilder(bool bigEndian = false) : big_(bigEndian)
    {
        bytes_ = {static_cast<std::uint8_t>(big_ ? 'M' : 'I'), static_cast<std::uint8_t>(big_ ? 'M' : 'I')};
        Put16(42);
        // Holds the place of the first directory's offset, at byte 4; Build patches it in its
        // copy.
        Put32(0);
    }

    // Appends bytes (at an even offset) and answers where they start.
    std::uint32_t AddData(const std::vector<std::uint8_t>& data)
    {
        if (bytes_.size() % 2)
            bytes_.push_back(0);
        // Taken after the padding, so the offset is even and points at the data itself.
        const auto at = static_cast<std::uint32_t>(bytes_.size());
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return at;
    }

    // The index stays valid for the builder's life, because directories are only ever appended.
    int NewDirectory()
    {
        dirs_.emplace_back();
        return static_cast<int>(dirs_.size()) - 1;
    }

    // A tag with its values (RATIONAL: numerator, denominator pairs).
    void Tag(int dir, std::uint16_t tag, std::uint16_t type, const std::vector<std::uint32_t>& values)
    {
        // The count is in values, not bytes: a RATIONAL given as {72, 1} has count 1 and 8 bytes
        // of data.
        Entry e{tag, type, static_cast<std::uint32_t>(type == 5 ? values.size() / 2 : values.size()), {}, false, 0};
        for (std::uint32_t v : values)
            Encode(e.data, type == 5 ? 4 : TypeSize(type), v);
        Put(dir, e);
    }
    void Short(int dir, std::uint16_t tag, std::uint32_t v) { Tag(dir, tag, 3, {v}); }
    void Long(int dir, std::uint16_t tag, std::uint32_t v) { Tag(dir, tag, 4, {v}); }
    // An entry whose count and value field are given as they are.
    void RawEntry(int dir, std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t field)
    {
        Put(dir, Entry{tag, type, count, {}, true, field});
    }

    // The file: directories chained in order; loopTo >= 0 points the last
    // directory back at that one.
    std::vector<std::uint8_t> Build(int loopTo = -1)
    {
        // Works on a copy, so offsets from AddData still hold and Build can be called again, for
        // instance with another loopTo.
        std::vector<std::uint8_t> out = bytes_;
        std::vector<std::uint32_t> dirOffsets;
        std::vector<std::size_t> nextFields;
        for (auto& entries : dirs_) {
            std::vector<std::uint32_t> valueAt(entries.size(), 0);
            for (std::size_t i = 0; i < entries.size(); ++i) {
                // An entry has four bytes for its value. Two SHORTs fill them exactly and stay
                // inline; three take 6 bytes and go ahead of the directory, with their offset kept
                // for the entry.
                if (!entries[i].raw && entries[i].data.size() > 4) {
                    if (out.size() % 2)
                        out.push_back(0);
                    valueAt[i] = static_cast<std::uint32_t>(out.size());
                    out.insert(out.end(), entries[i].data.begin(), entries[i].data.end());
                }
            }
            if (out.size() % 2)
                out.push_back(0);
            dirOffsets.push_back(static_cast<std::uint32_t>(out.size()));
            Encode(out, 2, static_cast<std::uint32_t>(entries.size()));
            // Entries go out in the order they were added, without sorting by tag.
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const Entry& e = entries[i];
                Encode(out, 2, e.tag);
                Encode(out, 2, e.type);
                Encode(out, 4, e.count);
                if (e.raw) {
                    Encode(out, 4, e.field);
                } else if (e.data.size() > 4) {
                    Encode(out, 4, valueAt[i]);
                } else {
                    std::vector<std::uint8_t> field = e.data;
                    // Padding follows the value, so a SHORT of 8 becomes 00 08 00 00 in big-endian
                    // order and 08 00 00 00 in little-endian.
                    field.resize(4, 0);
                    out.insert(out.end(), field.begin(), field.end());
                }
            }
            // Remembers where this directory's link lies; the zero written there ends the chain
            // unless it is patched below.
            nextFields.push_back(out.size());
            Encode(out, 4, 0);
        }
        // Overwrites four bytes in place, so no offset already recorded moves.
        auto patch32 = [&](std::size_t at, std::uint32_t v) {
            std::vector<std::uint8_t> b;
            Encode(b, 4, v);
            std::copy(b.begin(), b.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        };
        if (!dirOffsets.empty())
            patch32(4, dirOffsets[0]);
        for (std::size_t i = 0; i + 1 < dirOffsets.size(); ++i)
            patch32(nextFields[i], dirOffsets[i + 1]);
        // loopTo must be the index of an existing directory. With two directories, 0 makes the
        // second lead back to the first, a cycle for testing readers.
        if (loopTo >= 0 && !dirOffsets.empty())
            patch32(nextFields.back(), dirOffsets[static_cast<std::size_t>(loopTo)]);
        return out;
    }

    // Adds a simple image directory: size, samples of 8 bits (or `bits`),
    // photometric, uncompressed rows in strips of rowsPerStrip.
    int AddImage(std::uint32_t width, std::uint32_t height, std::uint32_t samples, std::uint32_t bits,
                 std::uint32_t photometric, const std::vector<std::uint8_t>& pixels, std::uint32_t rowsPerStrip,
                 std::int64_t subfileType = -1)
    {
        // Rows are padded to whole bytes: 10 one-bit samples take (10 + 7) / 8 = 2 bytes.
        const std::uint32_t rowBytes = (width * samples * bits + 7) / 8;
        std::vector<std::uint32_t> offsets;
        std::vector<std::uint32_t> counts;
        // rowsPerStrip must be above zero or y would never advance, and pixels must hold height *
        // rowBytes bytes. Five rows at two per strip give strips of 2, 2 and 1.
        for (std::uint32_t y = 0; y < height; y += rowsPerStrip) {
            const std::uint32_t rows = std::min(rowsPerStrip, height - y);
            std::vector<std::uint8_t> strip(pixels.begin() + std::ptrdiff_t(y) * rowBytes,
                                            pixels.begin() + std::ptrdiff_t(y + rows) * rowBytes);
            offsets.push_back(AddData(strip));
            counts.push_back(rows * rowBytes);
        }
        const int d = NewDirectory();
        if (subfileType >= 0)
            Long(d, 254, static_cast<std::uint32_t>(subfileType));
        Long(d, 256, width);
        Long(d, 257, height);
        // One depth per sample, so RGB at 8 bits stores 8, 8, 8.
        Tag(d, 258, 3, std::vector<std::uint32_t>(samples, bits));
        Short(d, 259, 1);
        Short(d, 262, photometric);
        Tag(d, 273, 4, offsets);
        Short(d, 277, samples);
        Long(d, 278, rowsPerStrip);
        Tag(d, 279, 4, counts);
        // With this index the caller can add further tags or replace those set here.
        return d;
    }

private:
    // When raw is set, field is written as it stands and data is ignored, which lets count and
    // value disagree.
    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;
        std::uint32_t count;
        std::vector<std::uint8_t> data;
        bool raw;
        std::uint32_t field;
    };

    // A tag given again replaces the first one.
    void Put(int dir, const Entry& e)
    {
        auto& entries = dirs_[static_cast<std::size_t>(dir)];
        for (Entry& old : entries)
            if (old.tag == e.tag) {
                // Replaced in place, so the entry keeps its position and the directory its length.
                old = e;
                return;
            }
        entries.push_back(e);
    }

    // Types other than SHORT, LONG and RATIONAL are written as one byte per value.
    static std::uint32_t TypeSize(std::uint16_t type) { return type == 3 ? 2 : (type == 4 || type == 5) ? 4 : 1; }

    void Encode(std::vector<std::uint8_t>& out, std::uint32_t size, std::uint32_t v) const
    {
        for (std::uint32_t i = 0; i < size; ++i) {
            // For two bytes of 0x0102 the shifts are 8, 0 in big-endian order, giving 01 02, and
            // 0, 8 otherwise, giving 02 01.
            const std::uint32_t shift = big_ ? 8 * (size - 1 - i) : 8 * i;
            out.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    }
    void Put16(std::uint32_t v) { Encode(bytes_, 2, v); }
    void Put32(std::uint32_t v) { Encode(bytes_, 4, v); }

    bool big_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::vector<Entry>> dirs_;
};

// PackBits rows as literals of at most 128 bytes, then runs where a row repeats a byte.
inline std::vector<std::uint8_t> PackBitsRows(const std::vector<std::uint8_t>& data, std::size_t rowBytes)
{
    std::vector<std::uint8_t> out;
    // Each row is packed by itself, so no packet crosses a row end. A partial last row is dropped,
    // and rowBytes must be above zero.
    for (std::size_t r = 0; r + rowBytes <= data.size(); r += rowBytes) {
        std::size_t i = 0;
        while (i < rowBytes) {
            std::size_t run = 1;
            while (i + run < rowBytes && run < 128 && data[r + i + run] == data[r + i])
                ++run;
            if (run >= 3) {
                // A run of 3 is stored as 254, which is -2 as a signed byte; the decoder gets the
                // length back as 1 - (-2) = 3.
                out.push_back(static_cast<std::uint8_t>(257 - run));
                out.push_back(data[r + i]);
                i += run;
                continue;
            }
            const std::size_t n = std::min<std::size_t>(128, rowBytes - i);
            std::size_t lit = 0;
            // The literal stops where three equal bytes begin, leaving them to the run branch: 1 2
            // 5 5 5 packs as 1, 1, 2, then 254, 5.
            while (lit < n && !(lit + 2 < n && data[r + i + lit] == data[r + i + lit + 1] &&
                                data[r + i + lit] == data[r + i + lit + 2]))
                ++lit;
            lit = std::max<std::size_t>(lit, 1);
            out.push_back(static_cast<std::uint8_t>(lit - 1));
            out.insert(out.end(), data.begin() + std::ptrdiff_t(r + i), data.begin() + std::ptrdiff_t(r + i + lit));
            i += lit;
        }
    }
    return out;
}

// Decodes rowLength x rows PackBits bytes from the buffered reader.
inline std::int32_t TestPackBitsDecode(BufIoState& io, std::uint8_t* destination, std::uint32_t rowLength,
                                       std::uint32_t rows)
{
    // Widened before multiplying so that large dimensions don't wrap at 32 bits. The destination
    // must hold this many bytes.
    const std::uint64_t want = std::uint64_t{rowLength} * rows;
    std::uint64_t got = 0;
    while (got < want) {
        const int n = BufGetByte(io);
        if (n < 0)
            return -1;
        const auto control = static_cast<std::int8_t>(n);
        // -128 is PackBits' no-operation code: it carries no data.
        if (control == -128)
            continue;
        if (control >= 0) {
            const std::uint64_t count = std::uint64_t(control) + 1;
            // Checked before copying, so a packet reaching past the wanted size fails without
            // writing any of its bytes.
            if (got + count > want)
                return -1;
            for (std::uint64_t i = 0; i < count; ++i) {
                const int b = BufGetByte(io);
                if (b < 0)
                    return -1;
                destination[got++] = static_cast<std::uint8_t>(b);
            }
        } else {
            const std::uint64_t count = std::uint64_t(1 - control);
            const int b = BufGetByte(io);
            if (b < 0 || got + count > want)
                return -1;
            for (std::uint64_t i = 0; i < count; ++i)
                destination[got++] = static_cast<std::uint8_t>(b);
        }
    }
    return static_cast<std::int32_t>(got);
}
