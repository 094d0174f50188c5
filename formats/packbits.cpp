/*
 * Codes rows of bytes as PackBits runs and literals, and decodes them again. On the way out, each
 * row is scanned for repeats, and short pieces are held back until the next bytes show how to code
 * them; the codes then go byte by byte to the shared buffered writer. On the way in, one template
 * serves both public decoders, which differ only in where the coded bytes come from. The decoder
 * without a stream argument uses a source shared by the whole program, so a codec must install its
 * own before decoding.
 */
#include "formats/packbits.h"

#include <cstring>

#include "formats/codec_io.h"

namespace {

constexpr std::uint32_t kLongestRun = 127;
constexpr std::uint32_t kLongestLiteral = 128;
// Literals longer than this are taken with the source's block read.
constexpr std::uint32_t kBlockReadFrom = 8;
// Taken as a run this would mean 129 bytes; the decoder passes over it without reading a data
// byte.
constexpr int kSkipCode = -128;

int BufferedGetByte() { return BufGetByte(); }
int BufferedRead(std::uint8_t* destination, std::uint32_t count) { return BufRead(destination, count); }

struct PackBitsState {
    PackBitsSource source{BufferedGetByte, BufferedRead};
};

// Built on first use, so it already holds the buffered reader when nothing has been installed.
PackBitsState& P()
{
    static PackBitsState state;
    return state;
}

// Counts the bytes put; any failed put makes the whole coding fail.
struct Output {
    std::int32_t written = 0;
    bool failed = false;

    void Put(std::uint8_t byte)
    {
        if (BufPutByte(byte) < 0)
            failed = true;
        ++written;
    }
    void Run(std::uint32_t length, std::uint8_t value)
    {
        // The control byte is 1 - length in two's complement: a run of 3 gives -2, stored as 0xFE,
        // and the decoder gets 3 back as 1 - (-2).
        Put(static_cast<std::uint8_t>(1 - static_cast<int>(length)));
        Put(value);
    }
    void Literal(const std::uint8_t* bytes, std::uint32_t length)
    {
        // A literal of 300 bytes goes out as 128, 128 and 44. The length must be at least 1, since
        // 0 would wrap to control byte 255, a run of two.
        while (length > kLongestLiteral) {
            Put(static_cast<std::uint8_t>(kLongestLiteral - 1));
            for (std::uint32_t i = 0; i < kLongestLiteral; ++i)
                Put(bytes[i]);
            bytes += kLongestLiteral;
            length -= kLongestLiteral;
        }
        Put(static_cast<std::uint8_t>(length - 1));
        for (std::uint32_t i = 0; i < length; ++i)
            Put(bytes[i]);
    }
};

enum class Pending { kNothing, kLiteral, kPair };

void EncodeRow(const std::uint8_t* row, std::uint32_t length, Output& out)
{
    Pending pending = Pending::kNothing;
    std::uint32_t start = 0;    // of the pending literal or pair
    std::uint32_t literal = 0;  // bytes of the pending literal
    std::uint32_t i = 0;
    while (i < length) {
        const std::uint8_t value = row[i];
        std::uint32_t run = 1;
        // The cap splits longer repeats: 200 equal bytes become runs of 127 and 73.
        while (i + run < length && row[i + run] == value && run < kLongestRun)
            ++run;
        switch (pending) {
        case Pending::kNothing:
            if (run == 1) {
                pending = Pending::kLiteral;
                start = i;
                literal = 1;
            } else if (run == 2) {
                pending = Pending::kPair;
                start = i;
            } else {
                out.Run(run, value);
            }
            break;
        case Pending::kLiteral:
            if (run <= 2) {
                // A pair inside a literal stays there: as a run it would also take two bytes, and
                // any literal after it would need a new control byte.
                literal += run;
            } else {
                out.Literal(row + start, literal);
                out.Run(run, value);
                pending = Pending::kNothing;
            }
            break;
        case Pending::kPair:
            if (run == 1) {
                // A pair and a single byte cost less as one literal.
                pending = Pending::kLiteral;
                // start still points at the pair's first byte, so the literal covers the pair and
                // this byte.
                literal = 3;
            } else if (run == 2) {
                out.Run(2, row[start]);
                start = i;
            } else {
                out.Run(2, row[start]);
                out.Run(run, value);
                pending = Pending::kNothing;
            }
            break;
        }
        i += run;
    }
    // Whatever is still held back goes out here, so no code crosses into the next row.
    if (pending == Pending::kLiteral)
        out.Literal(row + start, literal);
    else if (pending == Pending::kPair)
        out.Run(2, row[start]);
}

}  // namespace

std::int32_t PackBitsEncode(const std::uint8_t* data, std::uint32_t rowLength, std::uint32_t rows)
{
    Output out;
    for (std::uint32_t r = 0; r < rows && !out.failed; ++r)
        EncodeRow(data + std::size_t(r) * rowLength, rowLength, out);
    return out.failed ? 0 : out.written;
}

namespace {

// The decoder over any byte source: get() answers a byte or -1, read(to, n) 0 or -1.
template <class Get, class Read>
std::int32_t Decode(Get get, Read read, std::uint8_t* destination, std::uint32_t rowLength, std::uint32_t rows)
{
    // The product is taken in 64 bits so it cannot wrap, and is limited to what the signed result
    // can carry.
    const std::uint64_t wanted = std::uint64_t{rowLength} * rows;
    if (wanted > static_cast<std::uint64_t>(INT32_MAX))
        return -1;
    std::uint32_t produced = 0;
    while (produced < wanted) {
        const int control = get();
        if (control < 0)
            return -1;
        const int n = static_cast<std::int8_t>(control);
        if (n == kSkipCode)
            continue;
        const std::uint32_t remaining = static_cast<std::uint32_t>(wanted) - produced;
        if (n < 0) {
            const auto count = static_cast<std::uint32_t>(1 - n);
            // Checked before anything is stored, so a code that is too long never writes past the
            // destination.
            if (count > remaining)
                return -1;
            const int value = get();
            if (value < 0)
                return -1;
            std::memset(destination + produced, value, count);
            produced += count;
        } else {
            const auto count = static_cast<std::uint32_t>(n + 1);
            if (count > remaining)
                return -1;
            if (count > kBlockReadFrom) {
                if (read(destination + produced, count) < 0)
                    return -1;
            } else {
                for (std::uint32_t k = 0; k < count; ++k) {
                    const int value = get();
                    if (value < 0)
                        return -1;
                    destination[produced + k] = static_cast<std::uint8_t>(value);
                }
            }
            produced += count;
        }
    }
    return static_cast<std::int32_t>(produced);
}

}  // namespace

std::int32_t PackBitsDecode(std::uint8_t* destination, std::uint32_t rowLength, std::uint32_t rows)
{
    const PackBitsSource& source = P().source;
    return Decode(source.getByte, source.read, destination, rowLength, rows);
}

std::int32_t PackBitsDecode(BufIoState& io, std::uint8_t* destination, std::uint32_t rowLength, std::uint32_t rows)
{
    return Decode([&io] { return BufGetByte(io); },
                  [&io](std::uint8_t* to, std::uint32_t n) { return BufRead(io, to, n); }, destination, rowLength,
                  rows);
}

void PackBitsSetSource(const PackBitsSource& source)
{
    // Both functions are needed because one decode may switch between them, so they must advance
    // the same stream.
    if (source.getByte && source.read)
        P().source = source;
    else
        P().source = PackBitsSource{BufferedGetByte, BufferedRead};
}
