// Feeds arbitrary bytes to the resource library's pack reader, as a damaged
// or replaced library file beside the program would reach it. A pack that
// opens lists its records in its directory: each one is asked for through the
// look-up of its type, which must answer the record or call it damaged, never
// fault, and never say that a listed record is missing.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/byte_io.h"
#include "platform/resource_library.h"

namespace {

volatile std::size_t g_sink;

Status LookUp(const ResourceLibrary& library, std::uint16_t type, std::uint32_t id)
{
    switch (static_cast<ResourceType>(type)) {
    case ResourceType::String: {
        std::string text;
        const Status s = library.string(id, text);
        g_sink = g_sink + text.size();
        return s;
    }
    case ResourceType::DocStrings: {
        std::string text;
        const Status s = library.docStrings(id, text);
        g_sink = g_sink + text.size();
        return s;
    }
    case ResourceType::Dialog: {
        DialogTemplate dialog;
        const Status s = library.dialogTemplate(id, dialog);
        for (const DialogControl& control : dialog.controls)
            g_sink = g_sink + control.text.size() + control.className.size();
        return s;
    }
    case ResourceType::Menu: {
        std::vector<MenuResourceItem> items;
        const Status s = library.menu(id, items);
        g_sink = g_sink + items.size();
        return s;
    }
    case ResourceType::Accelerators: {
        std::vector<Accelerator> table;
        const Status s = library.accelerators(id, table);
        g_sink = g_sink + table.size();
        return s;
    }
    case ResourceType::Bitmap: {
        std::span<const std::byte> dib;
        const Status s = library.bitmapDib(id, dib);
        // The bitmap is handed out in place: it must lie inside the pack.
        if (!dib.empty())
            g_sink = g_sink + static_cast<std::size_t>(dib.front()) + static_cast<std::size_t>(dib.back());
        return s;
    }
    case ResourceType::Cursor: {
        CursorResource cursor;
        const Status s = library.cursor(id, cursor);
        if (!cursor.png.empty())
            g_sink = g_sink + static_cast<std::size_t>(cursor.png.back());
        return s;
    }
    }
    return kStatusOk;  // a type this program has no look-up for is never asked for
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ResourceLibrary library;
    if (library.openBytes(std::span(reinterpret_cast<const std::byte*>(data), size)) != kStatusOk) {
        if (library.isOpen())
            __builtin_trap();
        return 0;
    }
    // The directory as the layout has it: magic, version, count, then the entries.
    ByteReader r(std::span(data, size));
    r.Skip(8);
    const std::uint32_t count = r.U32();
    if (!r.Ok() || count != library.count())
        __builtin_trap();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint16_t type = r.U16();
        const std::uint32_t id = r.U32();
        r.Skip(8);
        if (!r.Ok() || !library.contains(static_cast<ResourceType>(type), id))
            __builtin_trap();
        const Status s = LookUp(library, type, id);
        if (s != kStatusOk && s != kStatusResourceDamaged)
            __builtin_trap();
    }
    return 0;
}
