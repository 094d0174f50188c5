// Feeds arbitrary bytes to the TIFF reader: whatever Open accepts must deliver
// every row of every component into a band buffer of exactly the size its
// geometry says, without reading or writing outside it. The page count, the
// probe, the preview loader and the strip reader on its own (which also
// decodes the Group 3 strips the main image refuses) run on the same bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/tiff_reader.h"
#include "formats/tiff_strips.h"
#include "tests/formats/support/tiff_builder.h"
#include "tests/support/memory_stream.h"

namespace {

volatile std::uint32_t g_sink;

// The rows of a component are read only up to this many bytes (as the other
// readers' targets do): a few bytes can declare an image of a gigabyte.
constexpr std::uint64_t kFuzzMostRowBytes = 64 * 1024;

// Whatever the reader hangs on the record belongs to this input: it is freed
// here, so the leak check at exit never sees the last input's.
struct RecordOfOneInput {
    ImageRecord record;
    RecordOfOneInput() { std::memset(&record, 0, sizeof record); }
    ~RecordOfOneInput()
    {
        if (record.sideBlock)
            BlockFree(record.sideBlock);
    }
    RecordOfOneInput(const RecordOfOneInput&) = delete;
    RecordOfOneInput& operator=(const RecordOfOneInput&) = delete;
};

void ReadAll(CFileStream* file)
{
    RecordOfOneInput input;
    ImageRecord& record = input.record;
    FormatContext c{};
    c.file = file;
    c.record = &record;
    if (TiffReadStart(&c) != kStatusOk) {
        // Hostile input fails as it likes: the fuzzer looks only for crashes
        // and leaks, never at the answers.
        (void)TiffReadClose(&c);
        return;
    }
    const int band = 5;
    for (int k = 0; k < c.componentCount; ++k) {
        c.component = static_cast<std::int16_t>(k);
        const ImageBuffer& g = c.components[k];
        std::vector<std::uint8_t> rows(std::size_t{g.bytesPerRow} * band);
        (void)TiffReadBegin(&c);
        bool failed = false;
        // Only the first rows of a large image: the same code reads them all.
        const int lastRow = static_cast<int>(std::min<std::uint64_t>(
            g.height, g.bytesPerRow ? kFuzzMostRowBytes / g.bytesPerRow + band : g.height));
        for (int top = 0; top < lastRow && !failed; top += band) {
            c.firstRow = static_cast<std::int16_t>(top);
            c.rowCount = static_cast<std::int16_t>(std::min<int>(band, g.height - top));
            c.rowPointer = rows.data();
            failed = TiffReadRows(&c) != kStatusOk;
            g_sink = g_sink + rows[0];
        }
        (void)TiffReadEnd(&c);
        if (failed)
            break;
    }
    (void)TiffReadClose(&c);
}

void ReadStrips(CFileStream* file)
{
    // Room for the widest row, made once: clearing 128 KB for every input
    // took half the fuzzer's time. The reader is told its size and must keep
    // within it, which the sanitizer checks at its end.
    static std::vector<std::uint8_t> rows(4 * 32767);
    for (std::uint32_t y = 0; y < 64; y += 3) {
        if (TiffStripReader(file, kTiffKindMain, y, 1, rows.data(), rows.size(), 0) != 1)
            break;
        g_sink = g_sink + rows[0];
    }
    // Backwards once, through the restart points.
    TiffStripReader(file, kTiffKindMain, 5, 1, rows.data(), rows.size(), 0);
    TiffStripClose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemoryFileStream file(data, size);
    ReadAll(&file);
    g_sink = g_sink + static_cast<std::uint32_t>(TiffCountPages(&file));
    ImageBuffer probe{};
    g_sink = g_sink + static_cast<std::uint32_t>(TiffProbe(&file, &probe));
    BlockHandle pixels = 0;
    if (TiffLoadPreview(&file, &probe, &pixels))
        BlockFree(pixels);
    ReadStrips(&file);
    TiffSelectPage(false, 0);
    return 0;
}
