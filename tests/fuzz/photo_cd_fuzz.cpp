// Feeds arbitrary bytes to the Photo CD reader, at a size choice taken from
// the input's length so that every resolution step and the fallback between
// them are reached. The reader decodes the whole chosen plane when it opens:
// that is the cost of each input, so it is paid once, on the input where it
// lies. The probe runs the same opening (FormatProbeHeader over the reader's
// Open and Close), and only for one input in 32: it adds nothing of its own
// but its two calls.

#include "formats/photo_cd_format.h"
#include "tests/fuzz/format_fuzz_reader.h"

namespace {
constexpr std::uint64_t kPhotoCdRowBytes = 8 * 1024;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PcdSetSizeChoice(static_cast<std::int16_t>(kPcdChoice32 + static_cast<std::int16_t>(size % 5)));
    MemoryFileStream file(data, size);
    // Its rows are copied out of the decoded plane: a few bands reach that.
    FuzzReadAll(PcdReaderCallbacks(), file, 0, kPhotoCdRowBytes);
    if (size % 32 == 0) {
        file.SeekToStart();
        ImageBuffer geometry{};
        g_fuzzSink = g_fuzzSink + static_cast<std::uint32_t>(PcdProbe(&file, &geometry));
    }
    return 0;
}
