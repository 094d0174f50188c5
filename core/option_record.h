#pragma once
// The program's working settings: one record for the whole run, filled with
// its defaults at start-up and then read and changed in place by the
// preferences, the option dialogs and the tools. It is never written to a file
// as a whole; the preferences store the fields they own one by one.
//
// Fields stand in the record's historical order with their historical widths;
// the meaning of the tool and print fields belongs to the modules that decode
// them.

#include <array>
#include <cstdint>
#include <span>

// Lengths of the record's texts, without the terminating zero.
constexpr int kOptionTextChars = 127;

// Interface flags: bits 0-2 hold the default length unit (a UnitCode; 0 until
// the preferences set it).
constexpr std::uint32_t kOptionsUnitMask = 0x7;
// Window flags: the colour palette window is shown.
constexpr std::uint32_t kOptionsWindowPaletteShown = 0x8;

// View flags as OptionsGetViewFlags answers them.
constexpr int kViewFlagMarqueeBit0 = 0x1;
constexpr int kViewFlagMarquee = 0x2;

struct OptionPoint {
    std::int32_t x;
    std::int32_t y;
    friend bool operator==(const OptionPoint&, const OptionPoint&) = default;
};

// Four colour bytes: red, green, blue and a spare byte for the RGB form.
using OptionColor = std::array<std::uint8_t, 4>;

struct OptionRecord {
    std::int16_t firstValue = 272;
    std::uint32_t interfaceFlags = 0x00000008;
    OptionPoint windowPos1 = {566, 32};
    // Bit 0 and bit 4 are toggled by commands 32961 and 32962; bit 3 is
    // kOptionsWindowPaletteShown.
    std::uint32_t windowFlags = 0x0000003B;
    OptionPoint windowPos2 = {8, 266};
    OptionPoint windowPos3 = {440, 375};
    // Saved as "PalettePos".
    OptionPoint palettePos = {200, 400};
    OptionPoint windowPos4 = {272, 274};
    OptionPoint windowPos5 = {504, 375};
    OptionPoint windowPos6 = {376, 375};
    // Bit 0 is bit 0 of the view flags.
    std::uint32_t marqueeFlagWord = 0;
    // Read and written by the image view.
    std::uint8_t viewByte = 128;
    std::array<std::uint8_t, 2> twoBytes = {0, 0};

    // Memory settings of the image store, in KB ("Virtual Memory" values).
    std::int32_t spillFile1Min = 1024;
    std::int32_t spillFile2Min = 1024;
    std::int32_t spillFile1Reserve = 4096;
    std::int32_t spillFile2Reserve = 4096;
    std::int32_t minSysMemory = 1024;
    std::int32_t maxSysMemory = 4096;

    OptionColor foreColor = {0, 0, 0, 0};
    OptionColor backColor = {255, 255, 255, 0};
    // The four-byte forms of the two colours that four-channel images use.
    OptionColor foreHsb = {0, 0, 0, 255};
    OptionColor backHsb = {0, 0, 0, 0};
    std::uint8_t foreGray = 0;
    std::uint8_t backGray = 255;

    // Settings of the fill and selection tools.
    std::uint32_t toolOptionWord = 0x00000081;
    // Tolerance-like values and flags of the drawing, fill and selection
    // tools, up to the brush block.
    std::array<std::uint8_t, 4> toolOptionBytes = {50, 0, 0, 0};
    // The colour eraser's settings: its tolerance 0..255 in bits 11..18,
    // written by its panel and read by its inks.
    std::uint32_t colorEraserOptions = 0;
    // The drawing and fill tools' settings, each packed word written by the
    // tool's panel when a press in an image starts the tool; every panel
    // replaces only its own bits.
    // Bucket bits 0..4; fountain bits 7, 8 (type) and 10, 11 (second choice).
    std::uint32_t fillOptions = 0;
    // Blend value 1..99 of the fountain and of the rectangle's presets.
    std::uint8_t fillBlend = 50;
    // Line: width bits 0..7, tip shape 8..10, toggle 11, second preset 12.
    std::uint32_t lineOptions = 0;
    std::uint16_t lineSpacing = 0;
    // Curve bits 0..11 (width, shape, toggle); rectangle bits 12..24
    // (width, fill, outline, preset index).
    std::uint32_t curveRectOptions = 0;
    // Ten bits per shape, width then fill then outline: rounded rectangle
    // from bit 0, ellipse from bit 10, polygon from bit 20.
    std::uint32_t shapeOptions = 0;
    // Width bits 0..7, fill 8, outline 9, sides 10..13.
    std::uint32_t regPolyOptions = 0;

    // The brush settings block: packed bit fields that the brush set-up
    // decodes; the defaults are the complete bit patterns.
    std::uint32_t packedBrushA = 0x00004081;
    std::uint32_t packedBrushB = 0x00006407;
    std::uint32_t packedBrushC = 0x0000000D;
    std::int16_t airbrushInterval = 10;
    std::uint32_t packedBrushD = 0x00E19038;
    std::uint32_t packedBrushE = 0x01902C32;
    std::uint32_t packedBrushF = 0x001C640B;
    std::uint32_t packedBrushG = 0x00042C32;
    std::int16_t brushValue1 = 0;
    std::int16_t brushValue2 = 0;
    std::uint32_t packedBrushH = 0x20000058;
    std::uint32_t brushWord9 = 0x00000038;
    std::uint8_t brushByte = 0;
    std::uint32_t brushWord10 = 0x81110921;
    std::uint32_t brushWord11 = 0x00000FC0;

    // Five texts; the fourth and fifth are the spill-file folders
    // ("SpillFile1", "SpillFile2").
    char text1[kOptionTextChars + 1] = {};
    char text2[kOptionTextChars + 1] = {};
    char text3[kOptionTextChars + 1] = {};
    char spillFolder1[kOptionTextChars + 1] = {};
    char spillFolder2[kOptionTextChars + 1] = {};
    std::int16_t value16 = 0;
    std::uint32_t flagWord1 = 0x0000000C;
    char text6[kOptionTextChars + 1] = {};
    std::uint32_t flagWord2 = 0;
    char text7[kOptionTextChars + 1] = {};
    std::uint32_t flagWord3 = 0;

    // Read by the paint-tool options dialog.
    std::int16_t paintOptionsMode = 5300;

    // Print and separation defaults, copied into the print settings.
    // Transfer curves: output percent at inputs 0, 10, ... 100 %.
    std::array<std::array<std::uint8_t, 11>, 4> transferTables = {{
        {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100},
        {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100},
        {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100},
        {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100},
    }};
    // Bits 1, 2 and 3 are copied into the print settings.
    std::uint32_t printFlags = 0;
    std::int16_t printValue = 0;
    // Halftone screens, one per process ink: angles in hundredths of a degree,
    // frequencies in hundredths of lines per inch.
    std::array<std::int16_t, 4> screenAngles = {1843, 7157, 0, 4500};
    std::array<std::int16_t, 4> screenFrequencies = {13387, 13387, 12700, 11974};
    std::array<std::int16_t, 3> separationValues = {2, 100, 300};
    std::array<std::int16_t, 2> separationMode = {2, 0};
    std::array<std::int16_t, 6> separationDialogValues = {10, 0, 33, 5, 45, 10};
    std::array<std::int32_t, 4> printSwitches = {1, 1, 1, 1};
    std::array<std::int32_t, 2> printSwitches2 = {0, 0};
    std::array<std::int16_t, 2> printMeasures = {2540, 2540};

    // Read and written by the display query.
    std::int16_t displayValue = 140;
    // Non-zero sets bit 1 of the view flags.
    std::int16_t marqueeFlag = 1;
    std::int16_t lastValue = 0;
};

// Fills the record with its defaults (every call does; start-up calls it once).
void OptionsInitDefaults();

// The program's record.
OptionRecord* OptionsGet();

// Fills the print settings record from the option record's print block, once
// per run (start-up calls it after OptionsInitDefaults and the preferences);
// the separation values the print record settles on are copied back into the
// option record. Answers true when this call filled the print record.
bool OptionsInitPrintDefaults();

// The current colours: the four-byte RGB and other forms by address, and the
// grey levels. Setting an RGB colour sets its grey level with it
// (OptionsGreyOf), since grey and black-and-white pictures paint with the
// grey: whichever way a colour is chosen, the grey that paints is the
// colour's. A grey level set alone leaves the RGB form, and the four-byte
// ink form is set separately: these are the record's fields, and a colour
// the user picks sets every form at once through the painting engine's
// PaintColourChoose. The setters copy all four bytes, the spare one included.
std::uint8_t* OptionsGetForeColor();
std::uint8_t* OptionsGetBackColor();
std::uint8_t* OptionsGetForeHsb();
std::uint8_t* OptionsGetBackHsb();
std::uint8_t OptionsGetForeGray();
std::uint8_t OptionsGetBackGray();
void OptionsSetForeColor(std::span<const std::uint8_t, 4> colour);
void OptionsSetBackColor(std::span<const std::uint8_t, 4> colour);
void OptionsSetForeHsb(std::span<const std::uint8_t, 4> colour);
void OptionsSetBackHsb(std::span<const std::uint8_t, 4> colour);
void OptionsSetForeGray(std::uint8_t grey);
void OptionsSetBackGray(std::uint8_t grey);
// The grey level of an RGB colour: (77 red + 150 green + 29 blue) >> 8.
constexpr std::uint8_t OptionsGreyOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return static_cast<std::uint8_t>((77 * red + 150 * green + 29 * blue) >> 8);
}

// The marquee display flags: bit 0 is bit 0 of the marquee flag word, bit 1 is
// set while the marquee flag is non-zero. Setting stores bit 0 into the word
// (its other bits stay) and bit 1 into the flag.
int OptionsGetViewFlags();
void OptionsSetViewFlags(int flags);

// Build-variant queries: this program is the plain variant, so every answer
// is 0 and callers take their plain paths.
int AppGetVariant();
int OptionsIsVariant2();
int OptionsVariantBit3();
