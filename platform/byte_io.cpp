/*
 * Block transfers for the byte cursors, and single-field loads that run a temporary reader through
 * Seek and one read.
 */
#include "platform/byte_io.h"

#include <cstring>

void ByteReader::Bytes(std::uint8_t* destination, std::size_t n)
{
    if (!Has(n)) {
        if (n)
            std::memset(destination, 0, n);
        return;
    }
    if (n)
        std::memcpy(destination, bytes_.data() + at_, n);
    at_ += n;
}

void ByteWriter::Bytes(const std::uint8_t* source, std::size_t n)
{
    // A block that does not fit is not written even in part, and the position stays put.
    if (!Has(n))
        return;
    if (n)
        std::memcpy(bytes_.data() + at_, source, n);
    at_ += n;
}

void ByteWriter::Fill(std::uint8_t value, std::size_t n)
{
    if (!Has(n))
        return;
    if (n)
        std::memset(bytes_.data() + at_, value, n);
    at_ += n;
}

std::uint16_t LoadU16(std::span<const std::uint8_t> bytes, std::size_t offset, ByteOrder order)
{
    ByteReader r(bytes, order);
    // An offset beyond the end fails the reader here, so the read that follows gives 0.
    r.Seek(offset);
    return r.U16();
}

std::uint32_t LoadU32(std::span<const std::uint8_t> bytes, std::size_t offset, ByteOrder order)
{
    ByteReader r(bytes, order);
    r.Seek(offset);
    return r.U32();
}
