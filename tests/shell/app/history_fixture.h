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
        std::vector<Pixel> out = ImagePixels(copy);
        FreeImage(copy);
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
