// Feeds arbitrary bytes to the catalog file reader as a .cat file on disk,
// then asks each entry for its path, text and thumbnail.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/catalog_file.h"

namespace {

volatile std::uint32_t g_sink;

// The one file every input is written to, removed when the fuzzer exits: in
// memory where the system has a memory file system, as a disk's file cost
// most of each input's time.
struct FuzzFile {
    std::string path;
    FuzzFile()
    {
        std::string name = access("/dev/shm", W_OK) == 0 ? "/dev/shm/catalog_fuzz_XXXXXX" : "/tmp/catalog_fuzz_XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd >= 0)
            close(fd);
        path = name;
    }
    ~FuzzFile() { std::remove(path.c_str()); }
};

const std::string& FuzzPath()
{
    static const FuzzFile file;
    return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = FuzzPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    CCatalogFile cat;
    if (cat.ReadCatalog(path, false)) {
        for (int i = 0; i < cat.GetEntryCount(); ++i) {
            g_sink = g_sink + static_cast<std::uint32_t>(cat.GetEntryPath(i).size() + cat.GetEntryText(i).size()) +
                     static_cast<std::uint32_t>(cat.GetEntryFormat(i));
            std::uint16_t w = 0, row = 0, h = 0, bits = 0;
            if (const BlockHandle block = cat.GetThumbnail(i, &w, &row, &h, &bits)) {
                g_sink = g_sink + w + h;
                BlockFree(block);
            }
        }
    }
    cat.CloseCatalog(false);
    return 0;
}
