#pragma once
// The clipboard: images travel through the system clipboard as packed
// device-independent bitmaps (header, colour table, bottom-up rows). Inside
// the program every cut, copy and paste goes through the copy buffer; this
// module puts the copy buffer on the clipboard, renders it in the formats
// other programs ask for, and fills it from a bitmap another program put there.
//
// The copy buffer itself is kept by the image views, and the clipboard is the
// platform's; both are reached through ClipboardHooks. Single-threaded.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "document/image_record.h"
#include "platform/status.h"

// Clipboard formats by their system numbers.
constexpr int kClipFormatBitmap = 2;
constexpr int kClipFormatDib = 8;
constexpr int kClipFormatPalette = 9;

// The temporary record handed to the bitmap writer.
constexpr std::int16_t kClipFormatCodeBmp = 7;
constexpr std::uint32_t kClipOptionsPackedDib = 0xA0000000;
constexpr std::uint32_t kClipOptionsBitmap = 0xE0000000;
constexpr std::uint32_t kClipOptionsBitmapDeep = 0xE0003000;
constexpr std::uint32_t kClipOptionsReadPacked = 0x80000000;
constexpr int kTwipsPerInch = 1440;

// A logical palette as the clipboard carries it.
constexpr std::uint16_t kClipPaletteVersion = 0x300;
constexpr int kClipDisplayPaletteEntries = 226;

// The application's copy buffer.
struct CopyBuffer {
    ImageBuffer buffer;  // store handle 0: empty
    std::int16_t paletteValue;
    std::int16_t colourCount;
    std::uint8_t palette[kPaletteEntries][3];
    bool hasPalette;
    // Another program's picture with clear or partly clear pixels: their
    // opacity is the buffer's mask, so that a paste selects only what shows.
    bool translucent;
};

struct ClipboardPalette {
    std::uint16_t version = kClipPaletteVersion;
    std::uint16_t count = 0;  // 0: no palette
    std::uint8_t entries[kPaletteEntries][3]{};
};

// The copy buffer, the system clipboard and the display palette are reached
// through DocumentEngine().clipboard (document/ports.h).

// Puts the copy buffer on the clipboard as a packed bitmap: the result of
// closing the clipboard, or 0 when it cannot be opened. Rendering failures
// leave the clipboard empty.
int CopyImageToClipboard();

// Fills the temporary record the bitmap writer takes for the copy buffer in
// a clipboard format (physical size in twips, format code and options).
void ClipboardTemporaryRecord(ImageRecord* record, const CopyBuffer& copy, int format);

// The copy buffer as a packed bitmap (empty when it holds nothing or cannot
// be rendered), and as a palette (count 0 below 8 bits or when empty).
std::vector<std::byte> ImageToPackedDib();
ClipboardPalette ImageToClipboardPalette();

// Fills the copy buffer from the clipboard's bitmap: 0 (also when there is
// none: the copy buffer stays), -7001, or the reader's status. A bitmap with
// opacity gives its pixels their opacity as the buffer's mask.
Status PasteImageFromClipboard();

// Reads a packed bitmap into the record's image buffer (new storage);
// malformed input answers a negative status and leaves no storage. A bitmap
// that carries opacity writes it into the buffer's mask; *translucent (when
// given) tells whether any pixel is less than opaque.
Status ReadPackedDib(ImageRecord* record, std::span<const std::byte> packed, bool* translucent = nullptr);

// Lays a picture with transparency (the copy buffer's pixels, its opacity in
// the mask) on white paper: each pixel blended with white by its mask,
// which becomes 255. For an image made of it, which has no other paper to
// show through. 0 or the store's status.
Status ClipFlattenOnWhite(const ImageBuffer& buffer);

