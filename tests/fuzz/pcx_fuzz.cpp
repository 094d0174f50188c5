// Feeds arbitrary bytes to the PCX reader as a PCX file and as the first two
// pages of a DCX file, and to its probe.

#include "formats/pcx_format.h"
#include "tests/fuzz/format_fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzReadAll(PcxReaderCallbacks(), data, size, 0);
    FuzzReadAll(PcxReaderCallbacks(), data, size, 1);
    MemoryFileStream file(data, size);
    ImageBuffer geometry{};
    g_fuzzSink = g_fuzzSink + static_cast<std::uint32_t>(PcxProbe(&file, &geometry));
    return 0;
}
