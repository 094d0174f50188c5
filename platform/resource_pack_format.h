#pragma once
// Layout of the compiled resource library, shared by the resource compiler that
// writes it and the loader that reads it. Everything is little-endian.
//
//   header     "RVPK", version u32, entry count u32
//   directory  entry count x (type u16, id u32, offset u32, size u32)
//   records    one per entry, at its offset, of its size
//
// Records by type:
//   string, document strings   UTF-8 text, no terminator
//   bitmap                     device-independent bitmap: 40-byte info header,
//                              colour table, bottom-up rows padded to 4 bytes
//   cursor                     hot spot x u16, y u16, width u32, height u32, PNG bytes
//   accelerators               count u16, then per entry flags u16, key u16, command u32
//   menu                       item list (below)
//   dialog template            style u32, extended style u32, x, y, cx, cy i16,
//                              caption text, font flag u16 (0 none, 1 present),
//                              point size i16, weight u16, italic u8, charset u8,
//                              face text, control count u16, then per control:
//                              class text, id i32, style u32, extended style u32,
//                              x, y, cx, cy i16, text
// A text is a u32 byte length followed by that many UTF-8 bytes.
// An item list is a count u16, then per item: flags u16, id u32, text, and,
// when the flags have kMenuPopup, the item list of the popup.

#include <cstddef>
#include <cstdint>

inline constexpr char kPackMagic[4] = {'R', 'V', 'P', 'K'};
inline constexpr std::uint32_t kPackVersion = 1;
inline constexpr std::size_t kPackHeaderBytes = 12;
inline constexpr std::size_t kPackEntryBytes = 14;

enum class ResourceType : std::uint16_t {
    String = 1,
    Dialog = 2,
    Menu = 3,
    Accelerators = 4,
    Bitmap = 5,
    Cursor = 6,
    DocStrings = 7,
};

// Menu item flags: the Win32 values, so code translated from the old program
// can test them unchanged.
inline constexpr std::uint16_t kMenuGrayed = 0x0001;
inline constexpr std::uint16_t kMenuInactive = 0x0002;
inline constexpr std::uint16_t kMenuChecked = 0x0008;
inline constexpr std::uint16_t kMenuPopup = 0x0010;
inline constexpr std::uint16_t kMenuBarBreak = 0x0020;
inline constexpr std::uint16_t kMenuBreak = 0x0040;
inline constexpr std::uint16_t kMenuSeparator = 0x0800;
inline constexpr std::uint16_t kMenuHelp = 0x4000;

// Accelerator flags, the Win32 values.
inline constexpr std::uint16_t kAccelVirtKey = 0x01;
inline constexpr std::uint16_t kAccelNoInvert = 0x02;
inline constexpr std::uint16_t kAccelShift = 0x04;
inline constexpr std::uint16_t kAccelControl = 0x08;
inline constexpr std::uint16_t kAccelAlt = 0x10;

// Popups nest at most this deep; a deeper record is refused as damaged.
inline constexpr int kMenuMaxDepth = 8;

// Size of the bitmap info header that starts every bitmap record.
inline constexpr std::size_t kDibInfoHeaderBytes = 40;
