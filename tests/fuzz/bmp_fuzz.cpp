// Feeds arbitrary bytes to the BMP reader, as a file and as a packed bitmap
// in memory (the clipboard's form): whatever it accepts must deliver every
// row into a buffer of exactly the size its geometry says, top to bottom
// and in bands, without reading or writing outside it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/bmp_format.h"
#include "formats/writer_dispatch.h"
#include "tests/support/memory_stream.h"

namespace {

volatile std::uint32_t g_sink;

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

void ReadAll(std::uint32_t flags, CFileStream* file)
{
    RecordOfOneInput input;
    ImageRecord& record = input.record;
    FormatContext context{};
    context.file = file;
    context.optionFlags = flags;
    context.record = &record;
    const FormatCallbacks reader = BmpReaderCallbacks();
    if (reader.open(&context) != kStatusOk) {
        // Hostile input fails as it likes: the fuzzer looks only for crashes
        // and leaks, never at the answers.
        (void)reader.close(&context);
        return;
    }
    const ImageBuffer& g = context.components[0];
    const int band = 7;
    std::vector<std::uint8_t> rows(std::size_t{g.bytesPerRow} * band);
    context.component = 0;
    (void)reader.begin(&context);
    for (int top = 0; top < g.height; top += band) {
        context.firstRow = static_cast<std::int16_t>(top);
        context.rowCount = static_cast<std::int16_t>(std::min<int>(band, g.height - top));
        context.rowPointer = rows.data();
        if (reader.rows(&context) < 0)
            break;
        std::uint32_t sum = 0;
        for (std::uint8_t b : rows)
            sum += b;
        g_sink = sum;
    }
    (void)reader.end(&context);
    (void)reader.close(&context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemoryFileStream file(data, size);
    ReadAll(0, &file);

    // The same bytes as a packed bitmap in memory.
    const BlockHandle block = BlockAlloc(size ? size : 1);
    if (!block)
        return 0;
    {
        BlockLockGuard lock(block);
        if (size)
            std::memcpy(lock.as<std::uint8_t>(), data, size);
    }
    if (MemSinkOpen(block, static_cast<std::uint32_t>(size))) {
        ReadAll(kBmpFlagMemory, nullptr);
        MemSinkClose();
    }
    BlockFree(block);
    return 0;
}
