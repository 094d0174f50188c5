// Feeds arbitrary bytes to the EPS reader (the header, the comments and the data lines) and its probe.

#include "formats/eps_format.h"
#include "tests/fuzz/format_fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzReadAll(EpsReaderCallbacks(), data, size);
    MemoryFileStream file(data, size);
    ImageBuffer geometry{};
    g_fuzzSink = g_fuzzSink + static_cast<std::uint32_t>(EpsProbe(&file, &geometry));
    return 0;
}
