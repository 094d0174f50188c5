#pragma once
// The resource library: one pack file beside the program ("ROVAVID.DLL") that
// holds every menu, accelerator table, dialog template, bitmap, cursor and
// user-visible text, each found by type and number. Built from resources/ by
// the resource compiler; the layout is in platform/resource_pack_format.h.
//
// The file is read whole at open and checked before anything is handed out: a
// missing, truncated or damaged file gives a status, never a crash. Each record
// is checked again when it is asked for.

#include "platform/resource_pack_format.h"
#include "platform/status.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

// No resource of that type and number (the code the dialog framework reports
// for a template it cannot find), or no library open at all.
constexpr Status kStatusResourceMissing = -265;
// The library file or one of its records is damaged or of an unknown version.
// (Not -266: string 266 is the disk-full message that file errors give way to.)
constexpr Status kStatusResourceDamaged = -267;

// The pack file's name, kept from the old program's resource library.
inline constexpr char kResourceLibraryName[] = "ROVAVID.DLL";
// The largest pack accepted: far above what the program ships, far below what
// would hurt to read into memory.
inline constexpr std::uint64_t kResourceLibraryMaxBytes = 64u * 1024u * 1024u;
// The most entries a pack may list (the program has a few thousand), so that a
// forged count cannot make the directory index huge.
inline constexpr std::uint32_t kResourceLibraryMaxEntries = 65536;

// A rectangle of a dialog template, in dialog units.
struct DialogUnitsRect {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t width = 0;
    std::int16_t height = 0;
    friend bool operator==(const DialogUnitsRect&, const DialogUnitsRect&) = default;
};

struct DialogControl {
    std::string className;  // "Button", "Edit", "Static", "ComboBox", "ListBox", "ScrollBar",
                            // "msctls_trackbar32", "msctls_updown32", "msctls_progress32", "UserItem"...
    std::int32_t id = 0;    // -1 for controls the program never addresses
    std::uint32_t style = 0;  // Win32 style bits (WS_CHILD and WS_VISIBLE included)
    std::uint32_t exStyle = 0;
    DialogUnitsRect rect;
    std::string text;
};

struct DialogFont {
    bool present = false;
    std::int16_t pointSize = 0;
    std::uint16_t weight = 0;
    bool italic = false;
    std::uint8_t charset = 0;
    std::string face;
};

struct DialogTemplate {
    std::uint32_t style = 0;  // Win32 style bits, DS_SETFONT and WS_CAPTION as the script implies
    std::uint32_t exStyle = 0;
    DialogUnitsRect rect;
    std::string caption;
    DialogFont font;
    std::vector<DialogControl> controls;
};

// A menu item as the pack stores it. The menu bar takes the records of
// platform/menu_items.h, made from these by platform/resource_menus.h.
struct MenuResourceItem {
    std::uint16_t flags = 0;  // kMenuGrayed, kMenuChecked, kMenuPopup, kMenuSeparator...
    std::uint32_t id = 0;     // command id; 0 for popups and separators
    std::string text;         // "&" marks the mnemonic, "\t" precedes the shortcut text
    std::vector<MenuResourceItem> items;  // the popup's items
};

struct Accelerator {
    std::uint16_t flags = 0;  // kAccelVirtKey, kAccelShift, kAccelControl, kAccelAlt, kAccelNoInvert
    std::uint16_t key = 0;    // virtual key with kAccelVirtKey, else the character
    std::uint32_t command = 0;
};

struct CursorResource {
    std::uint16_t hotX = 0;
    std::uint16_t hotY = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::byte> png;  // the picture as a PNG file; valid while the library stays open
};

class ResourceLibrary {
public:
    ResourceLibrary() = default;
    ~ResourceLibrary();
    ResourceLibrary(const ResourceLibrary&) = delete;
    ResourceLibrary& operator=(const ResourceLibrary&) = delete;

    // Reads and checks the pack. kStatusFileError when it cannot be read,
    // kStatusResourceDamaged when it is not a sound pack, kStatusNoMemory.
    // A failed open leaves the library closed (every look-up then answers
    // kStatusResourceMissing).
    Status open(const std::filesystem::path& file);
    // The same from bytes already in memory (a pack embedded in a test).
    Status openBytes(std::span<const std::byte> bytes);
    void close();

    bool isOpen() const { return open_; }
    // The result of the last open (kStatusOk while open).
    Status status() const { return status_; }
    std::size_t count() const { return directory_.size(); }
    bool contains(ResourceType type, std::uint32_t id) const;

    // Each look-up answers kStatusOk and fills its result, kStatusResourceMissing
    // when there is no such resource, kStatusResourceDamaged when its record is
    // malformed (the result is then left empty).
    Status string(std::uint32_t id, std::string& text) const;
    Status docStrings(std::uint32_t id, std::string& text) const;
    // The device-independent bitmap as stored (info header, colour table,
    // bottom-up rows); valid while the library stays open. The header is checked:
    // 8- or 24-bit, uncompressed, positive size, every row present.
    Status bitmapDib(std::uint32_t id, std::span<const std::byte>& dib) const;
    Status cursor(std::uint32_t id, CursorResource& cursor) const;
    Status menu(std::uint32_t id, std::vector<MenuResourceItem>& items) const;
    Status accelerators(std::uint32_t id, std::vector<Accelerator>& table) const;
    Status dialogTemplate(std::uint32_t id, DialogTemplate& dialog) const;

    // Makes this library the source of texts by number (platform/strings.h)
    // until it is destroyed or another source is installed.
    void installAsStringSource();

private:
    // Checks the header and directory of a whole pack and keeps it.
    Status adopt(std::vector<std::byte>&& bytes);
    Status find(ResourceType type, std::uint32_t id, std::span<const std::byte>& record) const;
    // A record that is plain text (strings, document strings).
    Status text(ResourceType type, std::uint32_t id, std::string& text) const;

    bool open_ = false;
    Status status_ = kStatusResourceMissing;
    std::vector<std::byte> bytes_;
    std::map<std::pair<std::uint16_t, std::uint32_t>, std::pair<std::uint32_t, std::uint32_t>> directory_;
};

// Where the program looks for its resource library: beside itself.
std::filesystem::path DefaultResourceLibraryPath();
