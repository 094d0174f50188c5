// Feeds arbitrary bytes to the GIF reader and its probe.

#include "formats/gif_format.h"
#include "tests/fuzz/format_fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzReadAll(GifReaderCallbacks(), data, size);
    MemoryFileStream file(data, size);
    ImageBuffer geometry{};
    g_fuzzSink = g_fuzzSink + static_cast<std::uint32_t>(GifProbe(&file, &geometry));
    return 0;
}
