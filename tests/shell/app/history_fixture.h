#pragma once
// What the tests of the Undo history share: the picture as its window shows
// it and the colours of a file saved from it, to compare the two.

#include <cstdio>
#include <string>
#include <vector>

#include "tests/shell/app/desktop_fixture.h"

namespace desktop_windows {

class HistoryFixture : public DesktopFixture {
protected:
    // The picture as the window shows it: the piece put down on a copy.
    static std::vector<Pixel> Composite(const ImageRecord* image)
    {
        ImageRecord* copy = CloneImageRecord(image);
        EXPECT_NE(copy, nullptr);
        if (!copy)
            return {};
        std::vector<Pixel> out = BufferPixels(copy, copy->buffers[0]);
        FreeImage(copy);
        return out;
    }

    // A buffer's pixels as red, green, blue at any of the depths a save
    // leaves: an 8-bit picture's bytes are greys, or entries of its palette.
    static std::vector<Pixel> BufferPixels(const ImageRecord* image, const ImageBuffer& b)
    {
        const bool eight = b.depth == 8;
        std::vector<std::uint8_t> data(std::size_t{b.width} * b.height * (eight ? 1 : 3));
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        EXPECT_EQ(TmmReadMasked(data.data(), 0, 0, b.height, b.width, eight ? 1 : 7), kStatusOk);
        std::vector<Pixel> out(std::size_t{b.width} * b.height);
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (!eight)
                out[i] = {data[3 * i], data[3 * i + 1], data[3 * i + 2]};
            else if (image->imageType == kImageTypeIndexed)
                out[i] = {image->palette[data[i]][0], image->palette[data[i]][1], image->palette[data[i]][2]};
            else
                out[i] = {data[i], data[i], data[i]};
        }
        return out;
    }

    // The colours ImageMagick decodes from the saved file, its first image.
    static std::vector<Pixel> SavedColours(const std::string& path)
    {
        std::string bytes;
        const std::string command = "convert-im6.q16 '" + path + "[0]' -depth 8 rgb:- 2>/dev/null";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                bytes.append(buffer, n);
            pclose(pipe);
        }
        std::vector<Pixel> out;
        for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
            out.push_back({static_cast<std::uint8_t>(bytes[i]), static_cast<std::uint8_t>(bytes[i + 1]),
                           static_cast<std::uint8_t>(bytes[i + 2])});
        return out;
    }
};

}  // namespace desktop_windows
