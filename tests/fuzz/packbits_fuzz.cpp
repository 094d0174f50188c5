// Feeds arbitrary bytes to the PackBits decoder: the first two bytes choose
// the row length and the rows asked for; a code that would pass the bytes
// wanted must fail, never write past the destination.

#include <cstdint>
#include <vector>

#include "formats/codec_io.h"
#include "formats/packbits.h"
#include "tests/support/memory_stream.h"

namespace {
volatile std::uint32_t g_sink;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint32_t rowLength = 1u + data[0];
    const std::uint32_t rows = 1u + (data[1] & 15);
    MemoryFileStream file(std::vector<std::uint8_t>(data + 2, data + size));
    if (BufIoBegin() != 0)
        return 0;
    BufIoStartReading(&file);
    std::vector<std::uint8_t> out(std::size_t{rowLength} * rows);
    const std::int32_t got = PackBitsDecode(out.data(), rowLength, rows);
    if (got != -1 && got != static_cast<std::int32_t>(out.size()))
        __builtin_trap();
    g_sink = g_sink + out.back();
    BufIoEnd();
    return 0;
}
