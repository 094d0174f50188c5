// Feeds arbitrary bytes to the settings file's reader, as a damaged or hostile
// settings file would reach it. Whatever the reader keeps must write out as a
// text that reads back whole and to the same text (the program saves what it
// read), a text cut to a bound stays within it and reads back whole, and
// every look-up of what it kept must answer.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/profile.h"

namespace {
volatile std::size_t g_sink;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemoryProfile read;
    // Unsound lines are an expected answer here; what was kept is checked below.
    (void)read.fromIniText(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string written = read.toIniText();
    MemoryProfile again;
    if (!again.fromIniText(written) || again.toIniText() != written)
        __builtin_trap();
    // Cut to a bound, as a save cuts to what a start reads: within it, and whole.
    std::size_t dropped = 0;
    const std::string bounded = read.toIniText(written.size() / 2, &dropped);
    MemoryProfile cut;
    if (bounded.size() > written.size() / 2 || !cut.fromIniText(bounded))
        __builtin_trap();
    for (const std::string& section : read.subsections("")) {
        for (const std::string& key : read.keys(section)) {
            g_sink = g_sink + read.getString(section, key, "").size();
            g_sink = g_sink + static_cast<std::size_t>(read.getInt(section, key, 0));
            if (const auto bytes = read.getBinary(section, key))
                g_sink = g_sink + bytes->size();
        }
    }
    return 0;
}
