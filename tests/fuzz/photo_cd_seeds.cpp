// Writes the seed corpus of the Photo CD reader fuzzer: image packs holding
// the smallest resolution in each orientation, with a ramp of luma and varied
// chroma, so that the fuzzer starts past the signature and the size checks.
//
//   photo_cd_seeds <folder>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSector = 2048;

// Writes one resolution at its sector: pairs of luma rows, then one row of
// each chroma at half width.
void Plane(Bytes& b, std::size_t sector, int width, int height)
{
    std::size_t at = sector * kSector;
    b.resize(at + std::size_t(width) * std::size_t(height) * 3 / 2, 0);
    for (int pair = 0; pair < height / 2; ++pair) {
        for (int r = 0; r < 2; ++r)
            for (int x = 0; x < width; ++x)
                b[at++] = static_cast<std::uint8_t>(x + pair * 2 + r);
        for (int x = 0; x < width / 2; ++x)
            b[at++] = static_cast<std::uint8_t>(156 + (x % 40) - 20);
        for (int x = 0; x < width / 2; ++x)
            b[at++] = static_cast<std::uint8_t>(137 + (pair % 40) - 20);
    }
}

Bytes Pack(std::uint8_t orientation, int levels)
{
    Bytes b(3 * kSector, 0);
    const std::string signature = "PCD_IPI";
    std::copy(signature.begin(), signature.end(), b.begin() + kSector);
    b[0xE02] = orientation;
    Plane(b, 4, 192, 128);
    if (levels > 1)
        Plane(b, 23, 384, 256);
    return b;
}

bool Save(const std::string& path, const Bytes& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: photo_cd_seeds <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = true;
    // Packs of Base/16 only: the larger planes decode through the same code,
    // and a pack that holds Base/4 is 190 KB long, which every input of the
    // run would then pay for in its copies and mutations. The fuzzer takes
    // its size choice from the length: these lengths choose Base/16, so each
    // orientation is decoded (the mutations' lengths reach the others).
    for (std::uint8_t orientation = 0; orientation < 4; ++orientation) {
        Bytes pack = Pack(orientation, 1);
        pack.resize(pack.size() + 4 + 5 * std::size_t{orientation});
        ok = Save(folder + "/base16-" + std::to_string(orientation) + ".pcd", pack) && ok;
    }
    return ok ? 0 : 1;
}
