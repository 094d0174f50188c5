// Feeds arbitrary bytes to the LZW decoder in both modes and with both code
// sizes the formats use: the first byte chooses the mode, the code size and
// how many bytes each call asks for; whatever is delivered must fit the
// destination, and the decoder must end on a status, not loop or overrun.
// A TIFF stream of 8-bit symbols is also decoded from memory, as the TIFF
// reader decodes whole strips, and must give the same bytes and status.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "formats/codec_io.h"
#include "formats/lzw.h"
#include "tests/support/memory_stream.h"

namespace {
volatile std::uint32_t g_sink;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool gif = data[0] & 1;
    const int codeSize = 1 + ((data[0] >> 1) & 7);  // 1..8
    const std::uint32_t chunk = 1u + ((data[0] >> 4) * 97u);
    MemoryFileStream file(std::vector<std::uint8_t>(data + 1, data + size));
    if (BufIoBegin() != 0)
        return 0;
    BufIoStartReading(&file);
    // A stream of n bytes cannot give more than 4096 bytes per code of it.
    const std::size_t most = (size + 2) * 4096;
    // Every byte delivered and the last answer, through d or the default decoder.
    auto decode = [&](LzwDecoder* d, std::vector<std::uint8_t>& all) {
        std::vector<std::uint8_t> out(chunk);
        std::int32_t n = 0;
        for (;;) {
            n = d ? LzwDecodeRows(*d, out.data(), chunk) : LzwDecodeRows(out.data(), chunk);
            if (n <= 0)
                break;
            if (static_cast<std::uint32_t>(n) > chunk)
                __builtin_trap();
            all.insert(all.end(), out.begin(), out.begin() + n);
            g_sink = g_sink + out[static_cast<std::size_t>(n) - 1];
            if (all.size() > most)
                __builtin_trap();
            if (static_cast<std::uint32_t>(n) < chunk)
                break;
        }
        return n;
    };
    if (LzwDecodeInit(codeSize, gif) == 0) {
        std::vector<std::uint8_t> streamed;
        const std::int32_t last = decode(nullptr, streamed);
        LzwDecodeEnd();
        if (!gif && codeSize == 8) {
            const std::vector<std::uint8_t> bytes(data + 1, data + size);
            LzwDecoder d;
            if (LzwDecodeInitMemory(d, bytes.data(), bytes.size()) == 0) {
                std::vector<std::uint8_t> fromMemory;
                const std::int32_t lastFromMemory = decode(&d, fromMemory);
                LzwDecodeEnd(d);
                if (fromMemory != streamed || (last < 0) != (lastFromMemory < 0))
                    __builtin_trap();
            }
        }
    }
    BufIoEnd();
    return 0;
}
