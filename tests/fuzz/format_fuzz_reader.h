#pragma once
// What every format reader's fuzz target does with its input: run the five
// reader callbacks over the bytes as a file, band by band, into a buffer of
// exactly the size the geometry says, so that any read or write outside it is
// caught; then the probe. Per-input state is made and freed here, so that
// nothing one input leaves behind shows in the next or in the leak check.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/reader_dispatch.h"
#include "tests/support/memory_stream.h"

inline volatile std::uint32_t g_fuzzSink;

// The rows of a component are read only up to this many bytes: a few bytes
// of input can declare an image of a gigabyte, and decoding it whole would
// take the fuzzer's time from the forms and the faults. The readers run the
// same code for every row, so the first ones reach all of it.
constexpr std::uint64_t kFuzzMostRowBytes = 64 * 1024;

inline void FuzzReadAll(const FormatCallbacks& reader, MemoryFileStream& file, std::int16_t page = 0,
                        std::uint64_t mostRowBytes = kFuzzMostRowBytes)
{
    file.SeekToStart();
    std::vector<ImageRecord> record(1);
    std::memset(record.data(), 0, sizeof(ImageRecord));
    record[0].documentNumber = page;
    FormatContext c{};
    c.file = &file;
    c.record = record.data();
    if (reader.open(&c) != kStatusOk) {
        // Hostile input fails as it likes: the fuzzer looks only for crashes
        // and leaks, never at the answers.
        (void)reader.close(&c);
        return;
    }
    const int band = 5;
    for (int k = 0; k < std::clamp<int>(c.componentCount, 0, kFormatMaxComponents); ++k) {
        c.component = static_cast<std::int16_t>(k);
        const ImageBuffer& g = c.components[k];
        // Left as allocated: a wide image's band is hundreds of kilobytes, and
        // clearing it for every input cost more than the reading.
        const std::size_t bandBytes = std::size_t{g.bytesPerRow} * band;
        const std::unique_ptr<std::uint8_t[]> rows(new std::uint8_t[bandBytes]);
        bool failed = reader.begin(&c) < 0;
        const int lastRow = static_cast<int>(std::min<std::uint64_t>(
            g.height, g.bytesPerRow ? mostRowBytes / g.bytesPerRow + band : g.height));
        for (int top = 0; top < lastRow && !failed; top += band) {
            c.firstRow = static_cast<std::int16_t>(top);
            c.rowCount = static_cast<std::int16_t>(std::min<int>(band, g.height - top));
            c.rowPointer = rows.get();
            const Status s = reader.rows(&c);
            failed = s < 0 && s != kFormatAllRowsDone;
            if (bandBytes)
                g_fuzzSink = g_fuzzSink + rows[0] + rows[bandBytes - 1];
        }
        (void)reader.end(&c);
        if (failed)
            break;
    }
    (void)reader.close(&c);
    if (record[0].sideBlock)
        BlockFree(record[0].sideBlock);
}

inline void FuzzReadAll(const FormatCallbacks& reader, const std::uint8_t* data, std::size_t size,
                        std::int16_t page = 0)
{
    MemoryFileStream file(data, size);
    FuzzReadAll(reader, file, page);
}
