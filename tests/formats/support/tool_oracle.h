#pragma once
// The independent image tools (ImageMagick, netpbm) as oracles of the format
// tests: running them, moving files to and from them, and decoding the PNM
// files they print.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/formats/support/format_fixture.h"

// ImageMagick by its own name: a bare "convert" is another program on some systems.
constexpr const char* kMagick = "convert-im6.q16";

inline bool HaveTool(const char* name)
{
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

inline Bytes RunForOutput(const std::string& command)
{
    Bytes out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::uint8_t buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    pclose(pipe);
    return out;
}

inline void SaveFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes LoadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A binary PBM, PGM or PPM as RGB triples; empty when it is none of them.
inline Bytes PnmToRgb(const Bytes& pnm, int* width, int* height)
{
    std::size_t at = 0;
    auto token = [&]() {
        std::string t;
        while (at < pnm.size()) {
            const char ch = static_cast<char>(pnm[at]);
            if (ch == '#') {
                while (at < pnm.size() && pnm[at] != '\n')
                    ++at;
            } else if (std::isspace(static_cast<unsigned char>(ch))) {
                if (!t.empty())
                    break;
                ++at;
            } else {
                t += ch;
                ++at;
            }
        }
        return t;
    };
    const std::string magic = token();
    *width = std::atoi(token().c_str());
    *height = std::atoi(token().c_str());
    const int maxval = magic == "P4" ? 1 : std::atoi(token().c_str());
    ++at;  // the single white space before the data
    if (maxval != 1 && maxval != 255)
        return {};
    const std::size_t n = std::size_t(*width) * std::size_t(*height);
    Bytes rgb;
    if (magic == "P6" && at + 3 * n <= pnm.size()) {
        rgb.assign(pnm.begin() + static_cast<std::ptrdiff_t>(at), pnm.begin() + static_cast<std::ptrdiff_t>(at + 3 * n));
    } else if (magic == "P5" && at + n <= pnm.size()) {
        for (std::size_t i = 0; i < n; ++i)
            rgb.insert(rgb.end(), 3, pnm[at + i]);
    } else if (magic == "P4") {
        const std::size_t row = (std::size_t(*width) + 7) / 8;
        if (at + row * std::size_t(*height) > pnm.size())
            return {};
        for (int y = 0; y < *height; ++y)
            for (int x = 0; x < *width; ++x) {
                const bool black = pnm[at + std::size_t(y) * row + std::size_t(x) / 8] & (0x80 >> (x % 8));
                rgb.insert(rgb.end(), 3, black ? 0 : 255);
            }
    }
    return rgb;
}

// A fixture with a folder of its own and a test picture of smooth ramps and
// hard edges as source.ppm in it.
class ToolOracleTest : public FormatTest {
protected:
    void SetUp() override
    {
        FormatTest::SetUp();
        dir_ = folder_ + "/oracle";
        ASSERT_EQ(std::system(("mkdir -p " + dir_).c_str()), 0);
        Bytes ppm;
        const std::string head = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
        ppm.assign(head.begin(), head.end());
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                ppm.push_back(static_cast<std::uint8_t>(x * 255 / (kWidth - 1)));
                ppm.push_back(static_cast<std::uint8_t>(y * 255 / (kHeight - 1)));
                ppm.push_back(static_cast<std::uint8_t>((x / 4 + y / 3) % 2 ? 200 : 30));
            }
        SaveFile(dir_ + "/source.ppm", ppm);
    }
    void TearDown() override
    {
        std::system(("rm -rf " + dir_).c_str());
        FormatTest::TearDown();
    }

    // The pixels ImageMagick decodes from a file.
    static Bytes MagickRgb(const std::string& path)
    {
        return RunForOutput("convert-im6.q16 '" + path + "' -depth 8 rgb:- 2>/dev/null");
    }
    // The pixels a netpbm converter (pcxtoppm, tgatoppm) decodes from a file.
    static Bytes NetpbmRgb(const std::string& tool, const std::string& path)
    {
        int w = 0, h = 0;
        Bytes rgb = PnmToRgb(RunForOutput(tool + " '" + path + "' 2>/dev/null"), &w, &h);
        return (w == kWidth && h == kHeight) ? rgb : Bytes{};
    }
    // Runs a command made of a format with %s for the source and the target.
    std::string Make(const char* format, const std::string& target)
    {
        char command[512];
        std::snprintf(command, sizeof command, format, (dir_ + "/source.ppm").c_str(), target.c_str());
        return command;
    }

    static constexpr int kWidth = 37;  // odd: rows of odd length
    static constexpr int kHeight = 13;
    std::string dir_;
};
