// Feeds arbitrary bytes to the Photo CD reader and its probe, at a size
// choice taken from the input's length so that every resolution step and
// the fallback between them are reached.

#include "formats/photo_cd_format.h"
#include "tests/fuzz/format_fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PcdSetSizeChoice(static_cast<std::int16_t>(kPcdChoice32 + static_cast<std::int16_t>(size % 5)));
    FuzzReadAll(PcdReaderCallbacks(), data, size);
    MemoryFileStream file(std::vector<std::uint8_t>(data, data + size));
    ImageBuffer geometry{};
    g_fuzzSink = g_fuzzSink + static_cast<std::uint32_t>(PcdProbe(&file, &geometry));
    return 0;
}
