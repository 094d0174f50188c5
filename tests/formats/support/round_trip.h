#pragma once
// The round trip with the independent tools, one helper for every format:
// files a tool writes read here as ImageMagick decodes them (or are refused
// with a status), and files written here decode in the tools as the image
// that was written.

#include <cstdio>
#include <string>
#include <vector>

#include "tests/formats/support/tool_oracle.h"

// A file a tool writes. In `make`, $I is the source picture (a PPM of the
// case's size) and $O the file; `width` 0 keeps the fixture's picture.
struct ToolFileCase {
    std::string name;
    std::string make;
    std::int16_t code;
    int width = 0;
    int height = 0;
    Status status = kStatusOk;  // what the read answers: 0, or the refusal
    std::int16_t depth = 0;      // the depth the image reads as; 0: any
    // A second decoder that must agree (a command printing $O as PNM); empty: none.
    std::string alsoDecodes = {};
    // The decoder whose pixels the read must give, in place of ImageMagick's
    // (a command printing $O as PNM); empty: ImageMagick.
    std::string decodes = {};
    // The record's image type and bits per pixel after the read; -1 and 0: any.
    std::int16_t imageType = -1;
    std::int16_t bitsPerPixel = 0;
};

class RoundTripTest : public ToolOracleTest {
protected:
    // A PPM of smooth ramps and hard edges of the given size in the folder.
    std::string Picture(int width, int height)
    {
        const std::string path = dir_ + "/in" + std::to_string(width) + "x" + std::to_string(height) + ".ppm";
        Bytes ppm;
        const std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        ppm.assign(head.begin(), head.end());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                ppm.push_back(static_cast<std::uint8_t>(width > 1 ? x * 255 / (width - 1) : 0));
                ppm.push_back(static_cast<std::uint8_t>(height > 1 ? y * 255 / (height - 1) : 0));
                ppm.push_back(static_cast<std::uint8_t>((x / 4 + y / 3) % 2 ? 200 : (x * 7 + y * 13) % 256));
            }
        SaveFile(path, ppm);
        return path;
    }

    // The command with $I and $O put in.
    static std::string Expand(std::string command, const std::string& in, const std::string& out)
    {
        for (std::size_t at; (at = command.find("$I")) != std::string::npos;)
            command.replace(at, 2, "'" + in + "'");
        for (std::size_t at; (at = command.find("$O")) != std::string::npos;)
            command.replace(at, 2, "'" + out + "'");
        return command;
    }

    // Each tool-written file reads through the reader dispatcher as
    // ImageMagick decodes it, or is refused with the case's status.
    void ExpectToolFilesRead(const std::vector<ToolFileCase>& cases)
    {
        for (const ToolFileCase& c : cases) {
            SCOPED_TRACE(c.name);
            const int width = c.width ? c.width : kWidth;
            const int height = c.height ? c.height : kHeight;
            const std::string in = Picture(width, height);
            const std::string out = dir_ + "/" + c.name;
            ASSERT_EQ(std::system(("cd '" + dir_ + "' && " + Expand(c.make, in, out) + " 2>/dev/null").c_str()), 0)
                << c.make;
            Status status = -99;
            ImageRecord* r = ReadImage(LoadFile(out), &status, c.code);
            ASSERT_EQ(status, c.status);
            if (c.status != kStatusOk)
                continue;
            ASSERT_NE(r, nullptr);
            ASSERT_EQ(r->width, width);
            ASSERT_EQ(r->height, height);
            if (c.depth != 0) {
                EXPECT_EQ(r->buffers[0].depth, c.depth);
            }
            if (c.imageType >= 0) {
                EXPECT_EQ(r->imageType, c.imageType);
            }
            if (c.bitsPerPixel != 0) {
                EXPECT_EQ(r->bitsPerPixel, c.bitsPerPixel);
            }
            // The first image of the file: what a multi-page file opens as.
            int w = 0, h = 0;
            const Bytes expected =
                c.decodes.empty()
                    ? RunForOutput(std::string(kMagick) + " '" + out + "[0]' -auto-orient -depth 8 rgb:- 2>/dev/null")
                    : PnmToRgb(RunForOutput(Expand(c.decodes, "", out) + " 2>/dev/null"), &w, &h);
            ASSERT_EQ(expected.size(), std::size_t(width) * std::size_t(height) * 3);
            EXPECT_TRUE(Rgb(*r) == expected);
            if (!c.alsoDecodes.empty()) {
                const Bytes other = PnmToRgb(RunForOutput(Expand(c.alsoDecodes, "", out) + " 2>/dev/null"), &w, &h);
                EXPECT_EQ(w, width) << c.alsoDecodes;
                EXPECT_EQ(h, height) << c.alsoDecodes;
                EXPECT_TRUE(other == expected) << c.alsoDecodes;
            }
        }
    }

    // The image written here as the format decodes in each tool command
    // (which prints the file, $O, as PNM) as the image's own pixels.
    void ExpectWrittenFileReadsInTools(ImageRecord* r, std::int16_t code, std::uint32_t flags,
                                       const std::string& name, const std::vector<std::string>& tools)
    {
        SCOPED_TRACE(name);
        Status status = -99;
        const Bytes written = WriteImage(r, code, flags, &status);
        ASSERT_EQ(status, kStatusOk);
        const std::string out = dir_ + "/" + name;
        SaveFile(out, written);
        const Bytes own = Rgb(*r);
        for (const std::string& tool : tools) {
            int w = 0, h = 0;
            const Bytes decoded = PnmToRgb(RunForOutput(Expand(tool, "", out) + " 2>/dev/null"), &w, &h);
            EXPECT_EQ(w, r->width) << tool;
            EXPECT_EQ(h, r->height) << tool;
            EXPECT_TRUE(decoded == own) << tool;
        }
    }
};
