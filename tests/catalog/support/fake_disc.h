#pragma once
// A Photo CD disc as a folder tree made in the test: the information file
// with its serial number, the overview pack holding every image's smallest
// resolution, and image packs holding the same (a ramp of luma, flat
// chroma), in the case the test chooses for the names.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/photo_cd_pack.h"
#include "tests/formats/support/photo_cd_builder.h"

namespace fake_disc {

using Bytes = std::vector<std::uint8_t>;

inline void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The luma of image `seed`'s smallest plane: (x + 2y + seed).
inline photo_cd_builder::LumaOf RampFrom(int seed)
{
    return [seed](int x, int y) { return static_cast<std::uint8_t>((x + 2 * y + seed) & 0xFF); };
}

// An image pack of the smallest resolution whose luma is (x + 2y + seed).
inline Bytes Base16Pack(int seed) { return photo_cd_builder::Base16Pack(RampFrom(seed), 156, 156, 0); }

// An overview pack of images 1..images, image n's plane seeded n + shift,
// each turned by the quarter turns given for it (none when missing).
inline Bytes OverviewPack(int images, int shift = 0, const std::vector<std::uint8_t>& turns = {})
{
    std::vector<photo_cd_builder::OverviewImage> list;
    for (int n = 1; n <= images; ++n) {
        const std::size_t i = static_cast<std::size_t>(n - 1);
        list.push_back({RampFrom(n + shift), 156, 156, i < turns.size() ? turns[i] : std::uint8_t{0}});
    }
    return photo_cd_builder::OverviewPack(list);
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
    WriteBytes(pcd + "/" + name("overview.pcd"), OverviewPack(images));
    for (int n = 1; n <= images; ++n) {
        char file[32];
        std::snprintf(file, sizeof file, "img%04d.pcd", n);
        WriteBytes(pcd + "/" + name("images") + "/" + name(file), Base16Pack(n));
    }
}

}  // namespace fake_disc
