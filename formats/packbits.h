#pragma once
// The PackBits run-length scheme of TIFF compression 32773 and of PICT
// bitmaps. The coder writes through the codecs' shared buffered writer; the
// decoder reads from the shared byte source, which is the buffered reader
// unless a codec that reads from memory installs its own.

#include <cstdint>

#include "formats/codec_io.h"

// Codes rows rows of rowLength bytes each, every row on its own; answers the
// bytes written, or 0 when the buffered writer reports an error.
std::int32_t PackBitsEncode(const std::uint8_t* data, std::uint32_t rowLength, std::uint32_t rows);

// Decodes rowLength x rows bytes into destination (runs may cross rows);
// answers the byte count, or -1 when the source fails or a code would pass
// the bytes wanted.
std::int32_t PackBitsDecode(std::uint8_t* destination, std::uint32_t rowLength, std::uint32_t rows);
// The same from a buffered stream of the caller's own.
std::int32_t PackBitsDecode(BufIoState& io, std::uint8_t* destination, std::uint32_t rowLength, std::uint32_t rows);

// The byte source of the decoder: one byte (0..255, or -1 when the source
// is exhausted) and a block (0, or -1 when it ends first).
struct PackBitsSource {
    int (*getByte)() = nullptr;
    int (*read)(std::uint8_t* destination, std::uint32_t count) = nullptr;
};
// Installs a source; an empty one puts back the buffered reader.
void PackBitsSetSource(const PackBitsSource& source);
