#pragma once
// The screen: its size and colour depth reduced to one display depth, the
// display gamma table, and on 8-bit palette screens the program's one screen
// palette with the lookup maps that the row converters use to turn colours
// and greys into screen palette indices. Also the process-wide serial
// counter and the output-correction switch.
//
// Everything is module state of the one user-interface thread. The device is
// reached through DisplayDevice, so the palette paths, which no true-colour
// screen exercises, run against a simulated palette device in tests.

#include <array>
#include <cstdint>
#include <span>

#include "platform/color.h"
#include "platform/status.h"
#include "core/ui_state.h"
#include "store/palette.h"

class Dc;
struct ViewContext;

// Raster caps bit of a palette device.
constexpr std::uint16_t kDisplayRasterPalette = 0x100;
// Colour count of screens of 15 bits or more.
constexpr std::int16_t kDisplayManyColours = 0x7FFF;
// Display gamma in hundredths, used for screens that report 8, 16 or 32 bits.
constexpr std::int16_t kDisplayGammaDefault = 140;

constexpr int kDisplayPaletteEntries = 256;
constexpr int kDisplayPaletteBlockBytes = kDisplayPaletteEntries * 4;
// Entries of the palette object, whatever layout is built.
constexpr int kDisplayPaletteObjectEntries = 226;

// Palette layouts.
constexpr std::int16_t kPaletteKindNone = 0;
constexpr std::int16_t kPaletteKindTint = 1;     // 221: 125-colour cube, 64 greys, 32 tints
constexpr std::int16_t kPaletteKindPreview = 2;  // 226 colours of an indexed image, while animated
constexpr std::int16_t kPaletteKindCube = 3;     // 226: 216-colour cube, 10 greys
constexpr int kLayoutTintEntries = 221;
constexpr int kLayoutCubeEntries = 226;
constexpr int kLayoutTintCubeColours = 125;
constexpr int kLayoutCubeCubeColours = 216;
constexpr int kLayoutTintFirstGrey = 125;
constexpr int kLayoutTintFirstTint = 189;
constexpr int kLayoutTintGreys = 64;
constexpr int kLayoutTintTints = 32;

// Output kinds of the output-correction switch.
constexpr int kOutputPrinter = 1;
constexpr int kOutputDisplay = 2;
constexpr int kOutputPhotoCd = 4;

// What the screen device reports.
struct DisplayDeviceCaps {
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::uint16_t rasterCaps = 0;
    std::int16_t numColors = 0;
    std::int16_t sizePalette = 0;
    std::int16_t bitsPixel = 0;
    std::int16_t planes = 1;
};

// The screen device with its palette object. Entries carry red, green, blue
// and a flag byte (1: the entry may be animated).
class DisplayDevice {
public:
    virtual ~DisplayDevice() = default;
    virtual DisplayDeviceCaps Query() = 0;
    // Sets entries of the display palette object, creating it on first use.
    virtual void SetPaletteEntries(int first, std::span<const PalEntry> entries) = 0;
    // Changes the colours of animatable entries at once.
    virtual void AnimatePalette(int first, std::span<const PalEntry> entries) = 0;
    // Selects the display palette into the context (as a background palette
    // or the foreground one) and realises it; answers the number of screen
    // entries that changed.
    virtual int RealizePalette(Dc* dc, bool background) = 0;
    // The screen index each of the first out.size() entries of the display
    // palette landed on after realisation; false when it cannot be read.
    virtual bool ReadBackIndices(Dc* dc, std::span<std::uint8_t> out) = 0;
    // The colour the screen shows for a screen index.
    virtual ColorRef ScreenColor(int index) = 0;
    // Asks the main window to realise its palette.
    virtual void QueryNewPalette(UiWindow mainWindow) = 0;
};

// Installs a device (not owned; nullptr restores the platform's screen).
DisplayDevice* DisplaySetDevice(DisplayDevice* device);
DisplayDevice& DisplayGetDevice();

// The screen as the device query left it.
struct DisplayState {
    std::int16_t screenWidth = 0;
    std::int16_t screenHeight = 0;
    std::uint16_t rasterCaps = 0;
    std::int32_t paletteDevice = 0;
    std::int16_t colours = 0;
    std::int16_t bitsPerPixel = 0;
    std::int16_t planes = 0;
    std::int16_t displayDepth = 0;
};
const DisplayState& DisplayGetState();

// The lookup maps of the converters. greyTint holds GreyMap (grey >> 1 to a
// screen index) followed by TintMap (the same for tinted pixels), so a
// grey-and-flag byte indexes it directly.
struct DisplayMaps {
    std::array<std::uint8_t, 256> cube{};        // CubeMap
    std::array<std::uint8_t, 256> greyTint{};    // GreyMap, then TintMap
    std::array<std::uint8_t, 256> map226{};      // Map226; entries from 226 on are 0
    std::array<std::uint8_t, 96> greyLevel{};    // GreyLevelMap
    std::int16_t levelsPerAxis = 6;
    std::int16_t cubeEntries = 216;
    std::int16_t greyLevels = 16;
    std::int16_t entries = 0;  // entries of the built layout
    const std::uint8_t* Grey() const { return greyTint.data(); }
    const std::uint8_t* Tint() const { return greyTint.data() + 128; }
};
const DisplayMaps& DisplayGetMaps();
// The 256-byte table from channel value to the value sent to the screen.
const std::array<std::uint8_t, 256>& DisplayGammaTable();
std::int16_t DisplayGamma();

// ---- start-up and shut-down ---------------------------------------------------

// Queries the device and works out the display depth; at 8 bits or less
// allocates the palette block (nothing more when that fails).
void DisplayPaletteInit();
// Frees the palette block and forgets the palette object; answers 0.
int DisplayPaletteExit();
// Fills the five words from the device, and builds the gamma table and the
// maps of 16-colour, monochrome and deep screens. Null out-pointers are skipped.
void DisplayQueryDevice(std::int16_t* width, std::int16_t* height, std::int16_t* bitsPerPixel,
                        std::int16_t* planes, std::int32_t* paletteDevice);
// Keeps the main window and queries the device again.
void DisplaySetBitsTarget(UiWindow mainWindow);
UiWindow DisplayGetBitsTarget();
// Keeps the services interface pointer handed in at start-up.
void DisplaySetTarget(void* services);
void* DisplayGetTarget();
void DisplayPalStubNoop();

// ---- the screen palette -------------------------------------------------------

// Chooses the layout for the view (or for no view), fills the palette block
// and the maps and sends the colours to the palette object. Answers 1, or 0
// when the display depth is not 8 (or there is no palette block).
int DisplayBuildPalette(ViewContext* view);
// Sets the rebuild-forcing flag and builds the palette for the view.
void DisplayForceRebuild(ViewContext* view);
bool DisplayRebuildForced();
// On 8-bit screens DisplayRealizePalette, else 0.
int DisplaySelectPalette(ViewContext* view);
// Realises the palette in the view's context (or in one of its window) and
// rebuilds the maps from the screen indices; 0 when no display palette exists.
int DisplayRealizePalette(ViewContext* view);
// 1 when realising the display palette in dc changed colours (the maps are
// then rebuilt), else 0.
int DisplayRealizeInDC(Dc* dc);
// Nonzero while a display palette object exists.
std::uintptr_t DisplayGetPalette();

void DisplayPaletteOn();
void DisplayPaletteOff();
std::int16_t DisplayPaletteKind();
std::int16_t DisplayPaletteIdentity();
// Animates preview colours: kinds 2 and 3 take 226 or 216 four-byte entries,
// kind 1 takes 64 grey bytes. 0 when the screen has no palette, else 1.
int DisplayPaletteCopy(std::span<const std::uint8_t> table, std::int16_t kind);
void DisplayAnimateOn();
void DisplayAnimateOff();
// Copies the palette block (zeros when there is none).
void DisplayPaletteSave(std::span<std::uint8_t, kDisplayPaletteBlockBytes> out);
// Copies the gamma table.
void DisplayPaletteLookup(std::span<std::uint8_t, 256> out);
// Writes a palette record (16-bit version 1, 16-bit count, then red, green,
// blue per entry) of layout 1 (kind 1) or 3 (any other kind) with the tint
// colour last taken. False when the record has no room for it.
bool DisplayColorCube(std::span<std::uint8_t> record, std::int16_t kind);

// ---- small services -------------------------------------------------------------

// 2, 3, 4, ... from start-up: the image registry's id counter, which new
// image ids share.
std::uint16_t NextSerialNumber();

std::int32_t OutputOptionGet(int outputKind);
void OutputOptionSet(int outputKind, std::int32_t value);
std::int32_t OutputOption2Get();
// The correction routine of a row while the switch is on: accepts the row unchanged.
int RowProcAccept(int outputKind, int flag, int rows, int width, int rowBytes, const std::uint8_t* source,
                  std::uint8_t* target);

// Tests: back to the state before start-up (the device stays installed).
void DisplayDeviceReset();
