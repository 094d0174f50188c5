// Feeds arbitrary bytes to the Targa reader and its probe.

#include "formats/targa_format.h"
#include "tests/fuzz/format_fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzReadAll(TgaReaderCallbacks(), data, size);
    MemoryFileStream file(data, size);
    ImageBuffer geometry{};
    g_fuzzSink = g_fuzzSink + static_cast<std::uint32_t>(TgaProbe(&file, &geometry));
    return 0;
}
