// The TIFF reader behind the reader dispatcher's front door: a file read into
// a store image band by band, as the program opens one.

#include <gtest/gtest.h>

#include <vector>

#include "document/selection_mask.h"
#include "formats/codec_io.h"
#include "formats/lzw.h"
#include "formats/reader_dispatch.h"
#include "formats/tiff_reader.h"
#include "core/progress.h"
#include "store/plane_access.h"
#include "tests/document/storage_fixture.h"
#include "tests/formats/support/tiff_builder.h"
#include "tests/support/memory_stream.h"

namespace tiff_front_door_test {

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Lzw(const Bytes& data)
{
    MemoryFileStream out;
    BufIoBegin();
    BufIoStartWriting(&out);
    LzwEncoderInit(8, false);
    LzwEncodeRow(data.data(), static_cast<std::uint32_t>(data.size()));
    LzwEncoderFinish();
    BufIoEnd();
    return out.bytes();
}

class TiffFrontDoorTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        FormatReaderResetForTests();
        TiffReaderResetForTests();
        ProgressReset();
        TiffRegister();
    }
    void TearDown() override
    {
        for (ImageRecord* r : records_) {
            ImgBufFree(&r->buffers[0], false, r->imageId);
            SelectionDeactivate(r);
            SelectionFreeMask(r);
            FreeImageRecord(r);
        }
        FormatReaderResetForTests();
        TiffReaderResetForTests();
        SelectionResetForTests();
        ProgressReset();
        StorageTest::TearDown();
    }

    ImageRecord* Open(MemoryFileStream* file, Status* status)
    {
        ImageRecord* r = CreateImageRecord();
        if (!r)
            return nullptr;
        records_.push_back(r);
        r->formatCode = kFormatTiff;
        RecordSetFile(r, file);
        *status = ImgBufCreateForImage(r);
        if (*status == kStatusOk)
            *status = ImgBufFinishImage(r);
        return r;
    }

    std::vector<ImageRecord*> records_;
};

TEST_F(TiffFrontDoorTest, LzwPredictorRgbFileBecomesAStoreImage)
{
    const std::uint32_t width = 70;
    const std::uint32_t height = 45;
    Bytes pixels(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7 / 5);
    // Horizontal differencing, as a writer with the predictor stores it.
    Bytes differenced = pixels;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t i = width * 3; i-- > 3;) {
            const std::size_t at = std::size_t{y} * width * 3 + i;
            differenced[at] = static_cast<std::uint8_t>(pixels[at] - pixels[at - 3]);
        }
    TiffBuilder b(true);
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> counts;
    for (std::uint32_t y = 0; y < height; y += 16) {
        const std::uint32_t n = std::min(16u, height - y);
        const Bytes strip = Lzw(Bytes(differenced.begin() + std::ptrdiff_t(y) * width * 3,
                                      differenced.begin() + std::ptrdiff_t(y + n) * width * 3));
        offsets.push_back(b.AddData(strip));
        counts.push_back(static_cast<std::uint32_t>(strip.size()));
    }
    const int d = b.NewDirectory();
    b.Long(d, 256, width);
    b.Long(d, 257, height);
    b.Tag(d, 258, 3, {8, 8, 8});
    b.Short(d, 259, 5);
    b.Short(d, 262, 2);
    b.Tag(d, 273, 4, offsets);
    b.Short(d, 277, 3);
    b.Long(d, 278, 16);
    b.Tag(d, 279, 4, counts);
    b.Tag(d, 282, 5, {240, 1});
    b.Tag(d, 283, 5, {240, 1});
    b.Short(d, 317, 2);
    MemoryFileStream file(b.Build());

    Status status = 0;
    ImageRecord* r = Open(&file, &status);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(r->imageType, kImageTypeRgb);
    EXPECT_EQ(r->width, width);
    EXPECT_EQ(r->height, height);
    EXPECT_EQ(r->resolutionX, 240);
    EXPECT_EQ(r->formatFlags & 0x3FC, kTiffFlagLzw | kTiffFlagLzwPredictor);
    Bytes stored(pixels.size());
    ASSERT_GE(TmmSelectPlane(r->buffers[0].storeHandle), 0);
    ASSERT_EQ(TmmReadMasked(stored.data(), 0, 0, static_cast<std::uint16_t>(height),
                            static_cast<std::uint16_t>(width), 0x07),
              kStatusOk);
    EXPECT_EQ(stored, pixels);
}

TEST_F(TiffFrontDoorTest, StripPastTheEndFailsTheRead)
{
    TiffBuilder b;
    const int d = b.AddImage(40, 30, 1, 8, 1, Bytes(1200, 5), 10);
    b.Tag(d, 273, 4, {8, 408, 0xFFFFFF00u});
    MemoryFileStream file(b.Build());
    Status status = 0;
    ASSERT_NE(Open(&file, &status), nullptr);
    EXPECT_EQ(status, kFormatDataEnds) << "the file ends before its last strip";
    EXPECT_FALSE(FormatReadIsOpen());
}

}  // namespace

}  // namespace tiff_front_door_test
