#pragma once
// Reading and writing whole images through the format dispatchers on a
// started storage, and the image's pixels as RGB, for the format tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "document/image_buffer_storage.h"
#include "formats/bmp_format.h"
#include "formats/reader_dispatch.h"
#include "formats/writer_dispatch.h"
#include "core/progress.h"
#include "store/palette.h"
#include "store/plane_access.h"
#include "store/region_convert.h"
#include "tests/document/storage_fixture.h"
#include "tests/support/memory_stream.h"

using Bytes = std::vector<std::uint8_t>;

class FormatTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        FormatReaderResetForTests();
        FormatWriterResetForTests();
        MemSinkResetForTests();
        PalReset();
        ProgressReset();
        BmpRegister();
    }
    void TearDown() override
    {
        for (ImageRecord* r : records_) {
            ImgBufFree(&r->buffers[0], false, r->imageId);
            FreeImageRecord(r);
        }
        records_.clear();
        FormatReaderResetForTests();
        FormatWriterResetForTests();
        MemSinkResetForTests();
        PalReset();
        ProgressReset();
        StorageTest::TearDown();
    }

    ImageRecord* Track(ImageRecord* r)
    {
        if (r)
            records_.push_back(r);
        return r;
    }

    // Reads the bytes as the format; the record (kept until the test ends) or
    // null with the status in *status.
    ImageRecord* ReadImage(const Bytes& bytes, Status* status, std::int16_t code = kFormatBmp, std::uint32_t flags = 0)
    {
        MemoryFileStream file(bytes);
        ImageRecord* r = Track(CreateImageRecord());
        r->formatCode = code;
        r->formatFlags = flags;
        RecordSetFile(r, &file);
        *status = ImgBufCreateForImage(r);
        if (*status == kStatusOk)
            *status = ImgBufFinishImage(r);
        RecordSetFile(r, nullptr);
        return *status == kStatusOk ? r : nullptr;
    }

    // Writes the record's image as the format with the flags; the bytes
    // written (empty on failure, with the status in *status).
    Bytes WriteImage(ImageRecord* r, std::int16_t code, std::uint32_t flags, Status* status)
    {
        MemoryFileStream file;
        r->formatCode = code;
        r->formatFlags = flags;
        RecordSetFile(r, &file);
        *status = ImageWriterDispatch(r, 0, nullptr);
        RecordSetFile(r, nullptr);
        return *status == kStatusOk ? file.bytes() : Bytes{};
    }

    // A new image holding these pixels (RGB triples for 24 bits, one byte a
    // pixel otherwise, 0 or 255 for 1 bit).
    ImageRecord* MakeImageWith(std::int16_t depth, std::int16_t type, std::uint16_t width, std::uint16_t height,
                               const Bytes& pixels)
    {
        ImageRecord* r = Track(MakeImage(depth, type, width, height));
        if (!r)
            return nullptr;
        r->buffers[0].resolutionX = 72;
        r->buffers[0].resolutionY = 72;
        const ImageBuffer& b = r->buffers[0];
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        if (depth == 1 || depth == 8)
            EXPECT_EQ(TmmWriteRect(pixels.data(), 0, 0, height, width), kStatusOk);
        else
            EXPECT_EQ(TmmWriteMasked(pixels.data(), 0, 0, height, width, ColourBits(b)), kStatusOk);
        return r;
    }

    // Every pixel as red, green, blue: grey levels, palette colours of an
    // indexed image, white for a set 1-bit pixel.
    static Bytes Rgb(const ImageRecord& r)
    {
        const ImageBuffer& b = r.buffers[0];
        const std::size_t n = std::size_t{b.width} * b.height;
        Bytes out(n * 3);
        if (b.depth == 24) {
            out = Pixels(b);
            return out;
        }
        const Bytes plane = PlaneBytes(b, 0);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t v = plane[i];
            for (int k = 0; k < 3; ++k) {
                std::uint8_t c = v;
                if (b.depth == 1)
                    c = v ? 255 : 0;
                else if (r.imageType == kImageTypeIndexed)
                    c = r.palette[v][k];
                out[i * 3 + static_cast<std::size_t>(k)] = c;
            }
        }
        return out;
    }

    std::vector<ImageRecord*> records_;
};

// ---- bytes of a BMP file, field by field ----

inline void Le16(Bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Le32(Bytes& b, std::uint32_t v)
{
    Le16(b, v);
    Le16(b, v >> 16);
}
inline std::uint32_t At32(const Bytes& b, std::size_t o)
{
    return std::uint32_t{b[o]} | (std::uint32_t{b[o + 1]} << 8) | (std::uint32_t{b[o + 2]} << 16) |
           (std::uint32_t{b[o + 3]} << 24);
}
inline std::uint16_t At16(const Bytes& b, std::size_t o)
{
    return static_cast<std::uint16_t>(b[o] | (b[o + 1] << 8));
}

struct BmpLayout {
    std::int32_t width = 1;
    std::int32_t height = 1;  // negative: top-down
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t headerSize = 40;
    std::int32_t ppm = 2835;
    std::uint32_t coloursUsed = 0;
    std::uint16_t planes = 1;
    std::vector<std::uint32_t> table;  // 0x00RRGGBB
    std::vector<std::uint32_t> masks;  // written after a 40-byte header, or inside a longer one
    Bytes rows;                        // the padded rows as stored, file order
    bool memoryForm = false;
    std::int64_t offsetOverride = -1;
};

inline Bytes MakeBmp(const BmpLayout& s)
{
    Bytes info;
    Le32(info, s.headerSize);
    Le32(info, static_cast<std::uint32_t>(s.width));
    Le32(info, static_cast<std::uint32_t>(s.height));
    Le16(info, s.planes);
    Le16(info, s.bits);
    Le32(info, s.compression);
    Le32(info, static_cast<std::uint32_t>(s.rows.size()));
    Le32(info, static_cast<std::uint32_t>(s.ppm));
    Le32(info, static_cast<std::uint32_t>(s.ppm));
    Le32(info, s.coloursUsed);
    Le32(info, 0);
    Bytes masks;
    for (std::uint32_t m : s.masks)
        Le32(masks, m);
    if (s.headerSize > 40) {
        // The masks are the first fields past the 40 bytes of a longer header.
        info.insert(info.end(), masks.begin(), masks.end());
        masks.clear();
        info.resize(s.headerSize, 0);
    }
    Bytes table;
    for (std::uint32_t c : s.table)
        Le32(table, c);
    Bytes out;
    const std::uint32_t offset =
        (s.memoryForm ? 0 : 14) + static_cast<std::uint32_t>(info.size() + masks.size() + table.size());
    if (!s.memoryForm) {
        out.push_back('B');
        out.push_back('M');
        Le32(out, static_cast<std::uint32_t>(offset + s.rows.size()));
        Le32(out, 0);
        Le32(out, s.offsetOverride >= 0 ? static_cast<std::uint32_t>(s.offsetOverride) : offset);
    }
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), masks.begin(), masks.end());
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), s.rows.begin(), s.rows.end());
    return out;
}
