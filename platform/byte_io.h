#pragma once
// Fields of files and records in either byte order, read and written through
// one bounds-checked cursor over a span of bytes. Reading or writing past the
// end is never undefined: the cursor stops, every later field reads as zero,
// and the status says so (kBytesPastEnd), so a header can be read field by
// field in file order and checked once at the end.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/status.h"

// What a cursor answers once a field went past the end of its bytes.
constexpr Status kBytesPastEnd = -1;

enum class ByteOrder : std::uint8_t { kLittle, kBig };

class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(std::span<const std::uint8_t> bytes, ByteOrder order = ByteOrder::kLittle)
        : bytes_(bytes), order_(order)
    {
    }

    std::uint8_t U8()
    {
        if (!Has(1))
            return 0;
        return bytes_[at_++];
    }
    std::uint16_t U16()
    {
        if (!Has(2))
            return 0;
        const std::uint8_t* p = bytes_.data() + at_;
        at_ += 2;
        return order_ == ByteOrder::kLittle ? static_cast<std::uint16_t>(p[0] | (p[1] << 8))
                                            : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
    }
    std::uint32_t U32()
    {
        if (!Has(4))
            return 0;
        const std::uint8_t* p = bytes_.data() + at_;
        at_ += 4;
        if (order_ == ByteOrder::kLittle)
            return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
                   (std::uint32_t{p[3]} << 24);
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    }
    std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    // Copies n bytes; past the end the destination is zeroed and nothing is taken.
    void Bytes(std::uint8_t* destination, std::size_t n);
    void Skip(std::size_t n)
    {
        if (Has(n))
            at_ += n;
    }
    // Moves to an offset inside the bytes (the end included).
    void Seek(std::size_t offset)
    {
        if (offset > bytes_.size())
            Fail();
        else
            at_ = offset;
    }

    std::size_t Position() const { return at_; }
    std::size_t Remaining() const { return bytes_.size() - at_; }
    ByteOrder Order() const { return order_; }
    void SetOrder(ByteOrder order) { order_ = order; }
    // 0, or kBytesPastEnd once any field went past the end.
    [[nodiscard]] Status Result() const { return failed_ ? kBytesPastEnd : kStatusOk; }
    bool Ok() const { return !failed_; }

private:
    bool Has(std::size_t n)
    {
        if (failed_ || n > bytes_.size() - at_) {
            Fail();
            return false;
        }
        return true;
    }
    void Fail()
    {
        failed_ = true;
        at_ = bytes_.size();
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    ByteOrder order_ = ByteOrder::kLittle;
    bool failed_ = false;
};

class ByteWriter {
public:
    explicit ByteWriter(std::span<std::uint8_t> bytes, ByteOrder order = ByteOrder::kLittle)
        : bytes_(bytes), order_(order)
    {
    }

    void U8(std::uint32_t v)
    {
        if (Has(1))
            bytes_[at_++] = static_cast<std::uint8_t>(v);
    }
    void U16(std::uint32_t v)
    {
        if (!Has(2))
            return;
        std::uint8_t* p = bytes_.data() + at_;
        at_ += 2;
        if (order_ == ByteOrder::kLittle) {
            p[0] = static_cast<std::uint8_t>(v);
            p[1] = static_cast<std::uint8_t>(v >> 8);
        } else {
            p[0] = static_cast<std::uint8_t>(v >> 8);
            p[1] = static_cast<std::uint8_t>(v);
        }
    }
    void U32(std::uint32_t v)
    {
        if (!Has(4))
            return;
        std::uint8_t* p = bytes_.data() + at_;
        at_ += 4;
        for (int i = 0; i < 4; ++i) {
            const int shift = order_ == ByteOrder::kLittle ? 8 * i : 8 * (3 - i);
            p[i] = static_cast<std::uint8_t>(v >> shift);
        }
    }
    void Bytes(const std::uint8_t* source, std::size_t n);
    void Fill(std::uint8_t value, std::size_t n);

    std::size_t Position() const { return at_; }
    [[nodiscard]] Status Result() const { return failed_ ? kBytesPastEnd : kStatusOk; }
    bool Ok() const { return !failed_; }

private:
    bool Has(std::size_t n)
    {
        if (failed_ || n > bytes_.size() - at_) {
            failed_ = true;
            return false;
        }
        return true;
    }

    std::span<std::uint8_t> bytes_;
    std::size_t at_ = 0;
    ByteOrder order_ = ByteOrder::kLittle;
    bool failed_ = false;
};

// One field at a known place of a buffer: the value, or 0 when the field
// does not lie wholly inside the bytes.
std::uint16_t LoadU16(std::span<const std::uint8_t> bytes, std::size_t offset, ByteOrder order);
std::uint32_t LoadU32(std::span<const std::uint8_t> bytes, std::size_t offset, ByteOrder order);
