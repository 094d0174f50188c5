#pragma once
// Showing an adjustment before it is applied. While an adjustment dialog is
// open the view passes every band it draws through ApplyToneTables, which
// runs the tables the tone engine holds over the band's pixels (one, three or
// four channels, weighted by the selection mask). On 8-bit palette screens
// the preview may instead map the display palette itself through the tables
// (palette animation), so that nothing is redrawn. The image itself changes
// only on OK, by effect 4.
//
// The display's palette and band repaint come in through the tone ports
// (operations/ports.h); empty ports do nothing.

#include <cstdint>
#include <span>

#include "platform/status.h"
#include "platform/geometry.h"

struct ImageRecord;
struct ViewContext;

constexpr int kToneRampEntries = 64;
constexpr int kTonePaletteEntries = 256;
constexpr int kTonePaletteBytes = kTonePaletteEntries * 4;
// The preview colour cube: 6 levels a channel, 51 apart.
constexpr int kToneCubeLevels = 6;
constexpr int kToneCubeStep = 51;

// What DisplayPaletteCopy shows: the grey ramp, an indexed image's own
// palette, or the colour cube.
constexpr std::int16_t kTonePaletteShowRamp = 1;
constexpr std::int16_t kTonePaletteShowImage = 2;
constexpr std::int16_t kTonePaletteShowCube = 3;

// Runs the prepared tables over a block of pixels in place. The channel code
// chooses the layout: low bits 15 four ink channels, 7 RGB, else one channel
// at valueOffset; bit 7: every pixel begins with its selection-mask byte,
// which with useMask weights the result.
void ApplyToneTables(std::uint8_t* data, std::uint16_t rows, std::uint16_t columns, std::uint16_t rowStride,
                     std::uint16_t pixelStride, std::uint16_t valueOffset, std::int16_t imageMode,
                     std::uint8_t channelCode, bool useMask);
// The four-channel entry (ink values, mapped in the inverted space).
void ApplyToneTables4(std::uint8_t* data, std::uint16_t rows, std::uint16_t columns, std::uint16_t rowStride,
                      std::uint16_t pixelStride, std::uint16_t valueOffset, std::int16_t imageMode,
                      std::uint8_t channelCode, bool useMask);
// The view's row hook: rows of (mask, values) pixels, every result weighted.
void ApplyToneTablesRows(std::uint8_t* rows, int rowCount, int width, int rowBytes, int pixelBytes, int imageType,
                         int mode);

// R, G, B in place through luma and chroma with the chroma gains; with a
// mask byte first, pixels whose mask byte is 0 keep their chroma.
void ToneChromaGains(std::uint8_t* pixels, std::size_t count, std::uint16_t pixelStride, bool hasMaskByte);
// R, G, B in place through hue, saturation and brightness tables 1..3.
void ToneHsbTables(std::uint8_t* pixels, std::size_t count, std::uint16_t pixelStride, bool hasMaskByte);

// ---- palette preview ------------------------------------------------------------------

// Maps and shows the preview palette when the palette preview is live.
void TonePreviewUpdate();
// The unmapped preview palette: a 64-step grey ramp and, for colour images,
// 256 four-byte entries (the image's saved palette or the colour cube).
void TonePaletteBase(std::span<std::uint8_t, kToneRampEntries> ramp, std::span<std::uint8_t, kTonePaletteBytes> entries);
void TonePaletteMap(std::span<std::uint8_t, kToneRampEntries> ramp, std::span<std::uint8_t, kTonePaletteBytes> entries);
void TonePaletteShow(std::span<const std::uint8_t, kToneRampEntries> ramp,
                     std::span<const std::uint8_t, kTonePaletteBytes> entries);
void TonePaletteRestore();
// Switches between the palette preview and the redraw preview.
void TonePaletteSetLive(bool on);
// Repaints the image's current plane in every view (through the tables while
// the view's preview word is set).
void TonePreviewRedraw(ViewContext* view);
