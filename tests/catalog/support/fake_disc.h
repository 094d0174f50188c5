#pragma once
// A Photo CD disc as a folder tree made in the test: the information file
// with its serial number, the overview pack, and image packs holding the
// smallest resolution (a ramp of luma, flat chroma), in the case the test
// chooses for the names.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/photo_cd_pack.h"

namespace fake_disc {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kBase16Offset = 4 * kPcdSectorBytes;
constexpr std::size_t kBase16End = kBase16Offset + 192 * 128 * 3 / 2;

inline void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An image pack of the smallest resolution whose luma is (x + 2y + seed).
inline Bytes Base16Pack(int seed)
{
    Bytes b(kBase16End, 0);
    const std::string signature = "PCD_IPI";
    std::copy(signature.begin(), signature.end(), b.begin() + kPcdSectorBytes);
    std::size_t at = kBase16Offset;
    for (int pair = 0; pair < 64; ++pair) {
        for (int r = 0; r < 2; ++r)
            for (int x = 0; x < 192; ++x)
                b[at++] = static_cast<std::uint8_t>((x + 2 * (pair * 2 + r) + seed) & 0xFF);
        std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at), 192, std::uint8_t{156});
        at += 192;
    }
    return b;
}

// The information file: "PHOTO_CD", version, serial number, two times,
// byte 37.
inline Bytes InfoFile(const std::string& serial)
{
    Bytes b(64, 0);
    const std::string signature = "PHOTO_CD";
    std::copy(signature.begin(), signature.end(), b.begin());
    b[8] = 1;
    b[9] = 2;
    std::copy_n(serial.begin(), std::min<std::size_t>(serial.size(), 12), b.begin() + 10);
    const std::uint32_t created = 0x11223344, modified = 0x55667788;
    for (int i = 0; i < 4; ++i) {
        b[22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(created >> (8 * i));
        b[26 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(modified >> (8 * i));
    }
    b[37] = 0x25;
    return b;
}

// A disc under root with images packs 1..images; upper case names as a
// disc mounted with its own names shows them, else lower case.
inline void MakeDisc(const std::string& root, const std::string& serial, int images, bool upper)
{
    auto name = [upper](std::string n) {
        if (upper)
            std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return n;
    };
    const std::string pcd = root + "/" + name("photo_cd");
    WriteBytes(pcd + "/" + name("info.pcd"), InfoFile(serial));
    WriteBytes(pcd + "/" + name("overview.pcd"), Bytes(kPcdSectorBytes, 0));
    for (int n = 1; n <= images; ++n) {
        char file[32];
        std::snprintf(file, sizeof file, "img%04d.pcd", n);
        WriteBytes(pcd + "/" + name("images") + "/" + name(file), Base16Pack(n));
    }
}

}  // namespace fake_disc
