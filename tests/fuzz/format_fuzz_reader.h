#pragma once
// What every format reader's fuzz target does with its input: run the five
// reader callbacks over the bytes as a file, band by band, into a buffer of
// exactly the size the geometry says, so that any read or write outside it is
// caught; then the probe. Per-input state is made and freed here, so that
// nothing one input leaves behind shows in the next or in the leak check.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/reader_dispatch.h"
#include "tests/support/memory_stream.h"

inline volatile std::uint32_t g_fuzzSink;

inline void FuzzReadAll(const FormatCallbacks& reader, const std::uint8_t* data, std::size_t size,
                        std::int16_t page = 0)
{
    MemoryFileStream file(std::vector<std::uint8_t>(data, data + size));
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
        std::vector<std::uint8_t> rows(std::size_t{g.bytesPerRow} * band);
        bool failed = reader.begin(&c) < 0;
        for (int top = 0; top < g.height && !failed; top += band) {
            c.firstRow = static_cast<std::int16_t>(top);
            c.rowCount = static_cast<std::int16_t>(std::min<int>(band, g.height - top));
            c.rowPointer = rows.data();
            const Status s = reader.rows(&c);
            failed = s < 0 && s != kFormatAllRowsDone;
            if (!rows.empty())
                g_fuzzSink = g_fuzzSink + rows[0] + rows.back();
        }
        (void)reader.end(&c);
        if (failed)
            break;
    }
    (void)reader.close(&c);
    if (record[0].sideBlock)
        BlockFree(record[0].sideBlock);
}
