// The bounds-checked byte cursors: fields in both byte orders, and every way
// of going past the end stops there with a status instead of touching memory
// beyond the bytes.
#include "platform/byte_io.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace byte_io_test {

namespace {

TEST(ByteIoTest, FieldsReadInFileOrderInEitherByteOrder)
{
    const std::array<std::uint8_t, 11> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xFF, 0xFE, 0x80, 0x00};
    const struct {
        ByteOrder order;
        std::uint8_t u8;
        std::uint16_t u16;
        std::uint32_t u32;
        std::int16_t i16;
    } cases[] = {
        {ByteOrder::kLittle, 0x01, 0x0302, 0x07060504, static_cast<std::int16_t>(0xFEFF)},
        {ByteOrder::kBig, 0x01, 0x0203, 0x04050607, static_cast<std::int16_t>(0xFFFE)},
    };
    for (const auto& c : cases) {
        ByteReader r(bytes, c.order);
        EXPECT_EQ(r.U8(), c.u8);
        EXPECT_EQ(r.U16(), c.u16);
        EXPECT_EQ(r.U32(), c.u32);
        EXPECT_EQ(r.I16(), c.i16);
        EXPECT_EQ(r.Remaining(), 2u);
        EXPECT_EQ(r.Result(), kStatusOk);
        EXPECT_EQ(LoadU16(bytes, 9, c.order), c.order == ByteOrder::kLittle ? 0x0080 : 0x8000);
        EXPECT_EQ(LoadU32(bytes, 3, c.order), c.order == ByteOrder::kLittle ? 0x07060504u : 0x04050607u);
    }
}

// A field that does not fit reads as zero, takes nothing, and every later
// field reads as zero too: the status tells once, at the end.
TEST(ByteIoTest, ReadingPastTheEndIsAStatusAndStaysThere)
{
    const std::array<std::uint8_t, 5> bytes = {1, 2, 3, 4, 5};
    const struct {
        const char* what;
        int fits;  // fields that fit before the one that does not
    } cases[] = {{"u32 then u16", 1}, {"u16 twice then u32", 2}};
    {
        ByteReader r(bytes);
        EXPECT_EQ(r.U32(), 0x04030201u);
        EXPECT_EQ(r.U16(), 0u) << cases[0].what;
        EXPECT_FALSE(r.Ok());
        EXPECT_EQ(r.U8(), 0u) << "the cursor stays failed";
        EXPECT_EQ(r.Result(), kBytesPastEnd);
        EXPECT_EQ(r.Remaining(), 0u);
    }
    {
        ByteReader r(bytes);
        EXPECT_EQ(r.U16(), 0x0201u);
        EXPECT_EQ(r.U16(), 0x0403u);
        EXPECT_EQ(r.U32(), 0u) << cases[1].what;
        EXPECT_EQ(r.Result(), kBytesPastEnd);
    }
    {
        ByteReader r(bytes);
        std::array<std::uint8_t, 8> out;
        out.fill(0xAA);
        r.Bytes(out.data(), out.size());
        EXPECT_EQ(out, (std::array<std::uint8_t, 8>{}));
        EXPECT_EQ(r.Result(), kBytesPastEnd);
    }
    {
        ByteReader r(bytes);
        r.Skip(5);
        EXPECT_TRUE(r.Ok());
        r.Skip(1);
        EXPECT_FALSE(r.Ok());
    }
    {
        ByteReader r(bytes);
        r.Seek(5);
        EXPECT_TRUE(r.Ok());
        r.Seek(6);
        EXPECT_EQ(r.Result(), kBytesPastEnd);
    }
    // A huge count from a hostile file wraps nothing.
    {
        ByteReader r(bytes);
        r.U8();
        r.Skip(static_cast<std::size_t>(-1));
        EXPECT_EQ(r.Result(), kBytesPastEnd);
    }
    EXPECT_EQ(LoadU32(bytes, 2, ByteOrder::kLittle), 0u);
    EXPECT_EQ(LoadU16(bytes, static_cast<std::size_t>(-1), ByteOrder::kBig), 0u);
    ByteReader empty;
    EXPECT_EQ(empty.U8(), 0u);
    EXPECT_EQ(empty.Result(), kBytesPastEnd);
}

TEST(ByteIoTest, WriterPutsFieldsInOrderAndRefusesToOverflow)
{
    for (ByteOrder order : {ByteOrder::kLittle, ByteOrder::kBig}) {
        std::vector<std::uint8_t> out(12, 0xEE);
        ByteWriter w(std::span(out.data(), 11), order);
        w.U8(0x1FF);  // only the low byte
        w.U16(0xA1B2);
        w.U32(0x01020304);
        const std::uint8_t tail[2] = {9, 8};
        w.Bytes(tail, 2);
        w.Fill(7, 2);
        EXPECT_EQ(w.Position(), 11u);
        EXPECT_EQ(w.Result(), kStatusOk);
        w.U8(1);
        EXPECT_EQ(w.Result(), kBytesPastEnd);
        EXPECT_EQ(out[11], 0xEE) << "nothing is written past the span";
        ByteReader r(out, order);
        EXPECT_EQ(r.U8(), 0xFF);
        EXPECT_EQ(r.U16(), 0xA1B2);
        EXPECT_EQ(r.U32(), 0x01020304u);
        EXPECT_EQ(r.U8(), 9);
        EXPECT_EQ(r.U8(), 8);
        EXPECT_EQ(r.U16(), 0x0707);
    }
    std::array<std::uint8_t, 3> small{};
    ByteWriter w(small);
    w.U32(0xFFFFFFFF);
    EXPECT_EQ(w.Result(), kBytesPastEnd);
    EXPECT_EQ(small, (std::array<std::uint8_t, 3>{}));
}

}  // namespace

}  // namespace byte_io_test
