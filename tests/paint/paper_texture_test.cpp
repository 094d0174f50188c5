/*
 * Checks how the paper texture is loaded at start-up, read from a picture on request, and left
 * alone when a picture cannot be used. The fixture points the program folder at a temporary
 * folder, so a picture written there under kPaperTextureFile is the one LoadPaperTexture finds.
 * Pictures are computed from one formula and turned into PCX by shell commands, and the texture is
 * then compared with the same formula. The texture and the list of readers are shared state, so
 * both are reset around each test.
 */
#include "paint/paper_texture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "formats/pcx_format.h"
#include "formats/reader_dispatch.h"
#include "paint/brush_setup.h"
#include "services/preferences.h"
#include "store/region_buffers.h"
#include "tests/document/storage_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/oracle.h"

namespace paper_texture_test {

namespace {

bool HaveTools()
{
    // The shell answers 0 only when both programs are found.
    return std::system("command -v convert-im6.q16 >/dev/null 2>&1 && command -v ppmtopcx >/dev/null 2>&1") == 0;
}

class PaperTextureTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        FormatReaderResetForTests();
        PcxRegister();
        FreePaperTexture();
        previousFolder_ = AppPaths().programFolder;
        // The trailing slash is part of the setting here, while folder.path() comes without one.
        AppPaths().programFolder = folder.path() + "/";
    }
    void TearDown() override
    {
        FreePaperTexture();
        BrushSetupResetForTests();
        AppPaths().programFolder = previousFolder_;
        FormatReaderResetForTests();
        // Counted after the texture is freed, so anything above 0 is a region that a load or a
        // refused read kept.
        EXPECT_EQ(TmmRegionsInUse(), 0);
        StorageTest::TearDown();
    }

    // A grey picture of width x height whose pixel (x, y) is value(x, y), as
    // an 8-bit PCX file with a palette (netpbm).
    std::string Write(const std::string& name, int width, int height, int (*value)(int, int))
    {
        const std::string pgm = folder.path() + "/" + name + ".pgm";
        {
            // The inner block closes the stream, and so writes it out, before the command below
            // reads the file.
            std::ofstream out(pgm, std::ios::binary);
            out << "P5\n" << width << " " << height << "\n255\n";
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    out.put(static_cast<char>(value(x, y)));
        }
        const std::string path = folder.path() + "/" + name;
        const std::string command = "pgmtoppm white '" + pgm + "' | ppmtopcx -8bit > '" + path + "' 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }

    // Copies the pixels out, so that a result can still be compared after a later read. Empty when
    // there is no texture.
    static std::vector<std::uint8_t> Texture(int* width, int* height)
    {
        const std::uint8_t* pixels = nullptr;
        if (!PaperTextureGet(width, height, &pixels))
            return {};
        return std::vector<std::uint8_t>(pixels, pixels + static_cast<std::size_t>(*width) * *height);
    }

    TempFolder folder;

private:
    std::string previousFolder_;
};

// Steps by 16 a column and by 1 a row, so swapped axes show. A 16 x 16 picture holds each value
// from 0 to 255 once.
int Ramp(int x, int y) { return (x * 16 + y) & 0xFF; }

TEST_F(PaperTextureTest, WithoutTheFileTheTextureIsFlatAndFull)
{
    EXPECT_EQ(LoadPaperTexture(), 1);
    int w = 0, h = 0;
    const std::vector<std::uint8_t> t = Texture(&w, &h);
    EXPECT_EQ(w, kPaperTextureDefaultSide);
    EXPECT_EQ(h, kPaperTextureDefaultSide);
    ASSERT_EQ(t.size(), 128u * 128u);
    for (std::uint8_t v : t)
        ASSERT_EQ(v, 0);
    EXPECT_EQ(LoadPaperTexture(), 1) << "loaded once";
}

TEST_F(PaperTextureTest, TheStartupFileIsReadAtAQuarterStrength)
{
    if (!HaveTools())
        VISTRL_ORACLE_MISSING("ImageMagick or netpbm");
    Write(kPaperTextureFile, 16, 16, Ramp);
    ASSERT_EQ(LoadPaperTexture(), 1);
    int w = 0, h = 0;
    const std::vector<std::uint8_t> t = Texture(&w, &h);
    ASSERT_EQ(w, 16);
    ASSERT_EQ(h, 16);
    // The percentage is cut, not rounded: 250 x 25 / 100 is 62.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(t[static_cast<std::size_t>(y * 16 + x)], Ramp(x, y) * 25 / 100) << x << "," << y;
    EXPECT_EQ(Ramp(15, 15) * 25 / 100, 63) << "255 becomes 63";
}

TEST_F(PaperTextureTest, ReadInvertsAndTransposesOnRequest)
{
    if (!HaveTools())
        VISTRL_ORACLE_MISSING("ImageMagick or netpbm");
    ASSERT_EQ(LoadPaperTexture(), 1);
    const std::string path = Write("wide.pcx", 20, 6, Ramp);
    // 50 is the strength in percent; the two flags together invert the grey and swap the axes.
    ASSERT_EQ(PaperTextureRead(path, 50, 1, 1), 1);
    int w = 0, h = 0;
    const std::vector<std::uint8_t> t = Texture(&w, &h);
    ASSERT_EQ(w, 6);
    ASSERT_EQ(h, 20);
    // Pixel (3, 2) is 50, inverted 205, at half strength 102, and lands at 3 * 6 + 2 = 20.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(t[static_cast<std::size_t>(x * 6 + y)], (255 - Ramp(x, y)) * 50 / 100) << x << "," << y;
}

// The block holds 16384 one-byte pixels: a larger or a colour picture is
// refused and the texture stays as it was.
TEST_F(PaperTextureTest, FilesTheBlockCannotHoldAreRefused)
{
    if (!HaveTools())
        VISTRL_ORACLE_MISSING("ImageMagick or netpbm");
    // An 8 x 8 texture cannot be mistaken for the flat default, should a refusal fall back to
    // that.
    Write(kPaperTextureFile, 8, 8, Ramp);
    ASSERT_EQ(LoadPaperTexture(), 1);
    int w0 = 0, h0 = 0;
    const std::vector<std::uint8_t> before = Texture(&w0, &h0);
    ASSERT_EQ(w0, 8);

    // 200 x 100 is 20000 pixels, more than the 16384 there is room for.
    const std::string big = Write("big.pcx", 200, 100, Ramp);
    EXPECT_EQ(PaperTextureRead(big, 25, 0, 0), 0);
    const std::string colour = folder.path() + "/colour.pcx";
    // 16 x 16 would fit, so it is the colour that gets this one refused.
    ASSERT_EQ(std::system(("convert-im6.q16 -size 16x16 gradient:red-blue PCX:'" + colour + "'").c_str()),
              0);
    EXPECT_EQ(PaperTextureRead(colour, 25, 0, 0), 0);
    EXPECT_EQ(PaperTextureRead(folder.path() + "/missing.pcx", 25, 0, 0), 0);
    std::ofstream(folder.path() + "/broken.pcx", std::ios::binary) << "not a picture";
    EXPECT_EQ(PaperTextureRead(folder.path() + "/broken.pcx", 25, 0, 0), 0);

    int w = 0, h = 0;
    EXPECT_EQ(Texture(&w, &h), before);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
}

}  // namespace

}  // namespace paper_texture_test
