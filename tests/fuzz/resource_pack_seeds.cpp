// Writes the seed corpus of the resource pack fuzzer with the program's own
// resource compiler: the program's resource script is compiled, and for each
// type of record a small pack of a few of its records is written, so that the
// fuzzer starts from sound strings, dialogs, menus, accelerators, bitmaps,
// cursors and document strings.
//
//   resource_pack_seeds <folder>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "devtools/rescomp/rc_compiler.h"

namespace {

// Records of each type in one seed: enough to vary, small enough to mutate fast.
constexpr std::size_t kRecordsPerSeed = 3;

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: resource_pack_seeds <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    rescomp::CompileResult all;
    try {
        all = rescomp::CompileScript(VISTRL_RESOURCE_SCRIPT);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "resource_pack_seeds: %s\n", e.what());
        return 1;
    }
    // The smallest records of each type: a bitmap of the whole frame would
    // make a seed of many kilobytes.
    std::map<std::uint16_t, std::vector<const rescomp::Resource*>> byType;
    for (const auto& [key, resource] : all.resources)
        byType[key.first].push_back(&resource);
    std::vector<rescomp::CompileResult> seeds;
    for (auto& [type, resources] : byType) {
        std::stable_sort(resources.begin(), resources.end(),
                         [](const rescomp::Resource* a, const rescomp::Resource* b) {
                             return a->bytes.size() < b->bytes.size();
                         });
        rescomp::CompileResult& seed = seeds.emplace_back();
        for (std::size_t i = 0; i < resources.size() && i < kRecordsPerSeed; ++i)
            seed.resources.emplace(std::make_pair(type, resources[i]->id), *resources[i]);
    }
    int n = 0;
    for (const rescomp::CompileResult& seed : seeds) {
        if (seed.resources.empty())
            continue;
        const std::vector<std::uint8_t> pack = rescomp::BuildPack(seed);
        const std::string name = folder + "/" + rescomp::TypeName(seed.resources.begin()->second.type) +
                                 std::to_string(++n) + ".pack";
        std::ofstream out(name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "resource_pack_seeds: cannot write %s\n", name.c_str());
            return 1;
        }
    }
    return n > 0 ? 0 : 1;
}
