// A tall JPEG is decoded on a thread of its own a band ahead of the store,
// which takes the band before on the reading thread. The pixels are those
// of a read with nothing ahead (the decoder's own rows into memory) at every
// number of workers the store's puts spread across. Also built into the
// ThreadSanitizer program.

#include <gtest/gtest.h>

#include <vector>

#include "formats/jpeg_codec.h"
#include "formats/jpeg_format.h"
#include "platform/worker_pool.h"
#include "tests/formats/support/format_fixture.h"

namespace jpeg_thread_test {

namespace {

class JpegThreadTest : public FormatTest {
protected:
    void SetUp() override
    {
        FormatTest::SetUp();
        JpegRegister();
    }
    void TearDown() override
    {
        WorkersSetCount(0);
        FormatTest::TearDown();
    }
};

TEST_F(JpegThreadTest, ATallPictureReadsTheDecodersRowsAtEveryWorkerCount)
{
    constexpr std::uint16_t kWidth = 320, kHeight = 1400;
    Bytes pixels(std::size_t{kWidth} * kHeight * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>((i * 7 + i / 960 * 3) ^ (i >> 11));
    ImageRecord* made = MakeImageWith(24, kImageTypeRgb, kWidth, kHeight, pixels);
    ASSERT_NE(made, nullptr);
    Status status = 0;
    const Bytes jpeg = WriteImage(made, kFormatJpeg, 85u << 16, &status);
    ASSERT_EQ(status, kStatusOk);

    // The codec's rows straight into memory: nothing runs ahead.
    MemoryFileStream file(jpeg);
    FormatContext context{};
    context.file = &file;
    ASSERT_EQ(JpegReadHeader(&context), kStatusOk);
    ASSERT_NE(context.jpegCodec, nullptr);
    ASSERT_EQ(JpegDecompressStart(*context.jpegCodec, kJpegDecodeFailed), kStatusOk);
    Bytes expected(pixels.size());
    ASSERT_EQ(JpegDecodeIntoMemory(*context.jpegCodec, expected.data(), std::size_t{kWidth} * 3, kJpegDecodeFailed),
              kStatusOk);
    EXPECT_EQ(JpegReadClose(&context), kStatusOk);

    for (int workers : {1, 2, 8}) {
        SCOPED_TRACE(workers);
        WorkersSetCount(workers);
        ImageRecord* r = ReadImage(jpeg, &status, kFormatJpeg);
        ASSERT_NE(r, nullptr) << status;
        EXPECT_EQ(Pixels(r->buffers[0]), expected);
    }
}

}  // namespace

}  // namespace jpeg_thread_test
