// Writes the seed corpus of the settings file fuzzer with the program's own
// settings writer: sections and subsections, texts, numbers, binary values,
// empty values and names with blanks, so the fuzzer starts from sound files.
//
//   settings_seeds <folder>

#include <array>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/profile.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: settings_seeds <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::array<std::byte, 5> bytes{std::byte{0}, std::byte{1}, std::byte{0x7F}, std::byte{0x80},
                                         std::byte{0xFF}};
    MemoryProfile small;
    bool ok = small.writeString("Options", "Name", "value") && small.writeInt("Options", "Count", -12) &&
              small.writeString("Options", "Empty", "");
    MemoryProfile nested;
    ok = ok && nested.writeString("Recent Files", "File1", "/home/user/pictures/a b.tif") &&
         nested.writeInt("Recent Files\\Sub", "Width", 2147483647) &&
         nested.writeBinary("Recent Files\\Sub", "Placement", bytes) &&
         nested.writeString("Other", "Key With Blanks", " padded ");
    if (!ok) {
        std::fprintf(stderr, "settings_seeds: the writer refused a value\n");
        return 1;
    }
    int n = 0;
    for (const MemoryProfile* p : {&small, &nested}) {
        std::ofstream out(folder + "/seed" + std::to_string(++n) + ".ini", std::ios::binary);
        out << p->toIniText();
        if (!out) {
            std::fprintf(stderr, "settings_seeds: cannot write %s\n", folder.c_str());
            return 1;
        }
    }
    return 0;
}
