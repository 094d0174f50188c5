#pragma once
// Photo CD packs made in a test, in the layout our access library reads: an
// image pack holding only the smallest resolution (192 x 128), and a disc's
// overview pack holding that resolution of each of its images.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/photo_cd_pack.h"

namespace photo_cd_builder {

using PackBytes = std::vector<std::uint8_t>;
using LumaOf = std::function<std::uint8_t(int x, int y)>;

constexpr std::size_t kBase16Offset = 4 * kPcdSectorBytes;
constexpr std::size_t kBase16PlaneBytes = 192 * 128 * 3 / 2;
constexpr std::size_t kBase16End = kBase16Offset + kBase16PlaneBytes;
constexpr std::size_t kOrientationOffset = 0xE02;
// An overview's image: its attribute sector, then its plane.
constexpr std::size_t kOverviewImageSectors = 1 + (kBase16PlaneBytes + kPcdSectorBytes - 1) / kPcdSectorBytes;

// The smallest plane at `at`: pairs of luma rows, then a row of each chroma.
inline void PutBase16Plane(PackBytes& b, std::size_t at, const LumaOf& luma, std::uint8_t c1, std::uint8_t c2)
{
    for (int pair = 0; pair < 64; ++pair) {
        for (int r = 0; r < 2; ++r)
            for (int x = 0; x < 192; ++x)
                b[at++] = luma(x, pair * 2 + r);
        std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at), 96, c1);
        at += 96;
        std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at), 96, c2);
        at += 96;
    }
}

// An image pack of the smallest resolution, stored turned by `orientation`
// quarter turns.
inline PackBytes Base16Pack(const LumaOf& luma, std::uint8_t c1, std::uint8_t c2, std::uint8_t orientation)
{
    PackBytes b(kBase16End, 0);
    const std::string signature = "PCD_IPI";
    std::copy(signature.begin(), signature.end(), b.begin() + kPcdSectorBytes);
    b[kOrientationOffset] = orientation;
    PutBase16Plane(b, kBase16Offset, luma, c1, c2);
    return b;
}

struct OverviewImage {
    LumaOf luma;
    std::uint8_t c1 = 156;
    std::uint8_t c2 = 156;
    std::uint8_t orientation = 0;
};

// An overview pack of the images, numbered from 1 in their order.
inline PackBytes OverviewPack(const std::vector<OverviewImage>& images)
{
    PackBytes b((1 + images.size() * kOverviewImageSectors) * kPcdSectorBytes, 0);
    const std::string signature = "PCD_OPA";
    std::copy(signature.begin(), signature.end(), b.begin());
    b[10] = static_cast<std::uint8_t>(images.size() >> 8);
    b[11] = static_cast<std::uint8_t>(images.size());
    for (std::size_t n = 0; n < images.size(); ++n) {
        const std::size_t block = (1 + n * kOverviewImageSectors) * kPcdSectorBytes;
        b[block + 2] = images[n].orientation;
        PutBase16Plane(b, block + kPcdSectorBytes, images[n].luma, images[n].c1, images[n].c2);
    }
    return b;
}

}  // namespace photo_cd_builder
