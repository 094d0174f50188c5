#pragma once
// The program's single print and separation settings record.
//
// The record lives for the whole run. Printing, the EPS and DCS writers, the
// halftone and transfer dialogs, the separation dialogs and the variations
// picker read and change it in place; the colour separation tables are built
// from its separation block. The stored copies of most of these values belong
// to the option record's print block, which seeds this record once at start-up
// (InitPrintDefaults) and is written back by the dialogs.
//
// The record is never written to a file as a whole; the field order below is
// kept so that the separation block reads in the order its users expect.

#include <array>
#include <cstdint>

// Plates of the process inks, in the order of every per-plate array below.
constexpr int kPlateCyan = 0;
constexpr int kPlateMagenta = 1;
constexpr int kPlateYellow = 2;
constexpr int kPlateBlack = 3;
constexpr int kPlateCount = 4;

// A transfer curve: output percent at inputs 0, 10, ... 100 %.
constexpr int kTransferPoints = 11;
using TransferCurve = std::array<std::uint8_t, kTransferPoints>;

// Black generation codes of the separation.
constexpr std::int16_t kBlackNone = 0;
constexpr std::int16_t kBlackUcr50 = 1;
constexpr std::int16_t kBlackUcr35 = 2;
constexpr std::int16_t kBlackUcr20 = 3;
constexpr std::int16_t kBlackGcr = 4;
// What the separation dialog accepts for the black strength (percent) and the
// third separation value; the settings file is read within the same bounds.
constexpr std::int16_t kBlackStrengthMin = 50;
constexpr std::int16_t kBlackStrengthMax = 100;
constexpr std::int16_t kThirdValueMin = 200;
constexpr std::int16_t kThirdValueMax = 300;

// Ink impurities, in their order in the record (percent of the unwanted
// density an ink shows through a filter).
enum InkImpurity : int {
    kMagentaInRed = 0,
    kYellowInRed = 1,
    kCyanInGreen = 2,
    kYellowInGreen = 3,
    kMagentaInBlue = 4,
    kCyanInBlue = 5,
    kImpurityCount = 6,
};

// Start values of the page set-up: a US letter page in points, actual size, one copy.
constexpr std::int16_t kPrintPageWidth = 612;
constexpr std::int16_t kPrintPageHeight = 792;
constexpr std::int16_t kPrintScalePercent = 100;
constexpr std::int16_t kPrintCopies = 1;

// Output kinds the file writers put in the leading word before an EPS or DCS write.
constexpr std::int32_t kPrintOutputEps = 1;
constexpr std::int32_t kPrintOutputDcs = 9;

// Print flag word of the option record: which stored bits seed which fields.
constexpr std::uint32_t kPrintFlagTableScreens = 0x1;        // screens from the resolution table
constexpr std::uint32_t kPrintFlagConventionalScreens = 0x2; // conventional angles at one frequency
constexpr std::uint32_t kPrintFlagPrinterScreens = 0x4;      // the printer's own screens
constexpr std::uint32_t kPrintFlagApplyTransfer = 0x8;       // apply the transfer curves

struct PrintOptionRecord {
    // Leading word: 1 for EPS and 9 for DCS while a writer prepares the record.
    std::int32_t output_kind = 0;
    // Follows the leading word; printing the variations sheet sets it back to 1.
    std::int16_t after_output_kind = 1;
    // Two fixed start values with no reader in the program.
    std::int16_t start_value_a = 2;
    std::int16_t start_value_b = 1;
    // Page size in points.
    std::int16_t page_width = kPrintPageWidth;
    std::int16_t page_height = kPrintPageHeight;
    // EPS and DCS image data as ASCII hex (1) or binary (0); set by the writer dispatcher.
    std::int32_t hex_data = 0;
    // Printed scale across and down in percent.
    std::int16_t scale_across = kPrintScalePercent;
    std::int16_t scale_down = kPrintScalePercent;
    std::int16_t copies = kPrintCopies;
    // Two further fixed start values with no reader in the program.
    std::int32_t start_flag = 1;
    std::int16_t start_value_c = 0;

    // Halftone screens and output device.
    std::int16_t output_resolution = 0;  // dots per inch
    std::int16_t after_resolution = 0;   // the stored value that follows it
    std::array<std::int32_t, 6> print_values{};  // the six stored 32-bit print values
    std::int32_t conventional_screens = 0;       // screen choice flags
    std::int32_t printer_screens = 0;
    std::int16_t dot_shape = 0;                  // 0..3
    std::array<std::int16_t, kPlateCount> screen_angles{};       // 1/100 degree
    std::array<std::int16_t, kPlateCount> screen_frequencies{};  // 1/100 line per inch
    std::array<TransferCurve, kPlateCount> transfer_curves{};
    std::int32_t apply_transfer = 0;

    // Separation block, in the order its readers expect.
    std::int16_t ink_set = 0;
    std::int16_t variation_column = 0;  // 0..2
    // Tone correction on (non-zero) or off; the variations picker sets it
    // when the user chooses a tone variant.
    std::int32_t tone_correction = 0;
    std::int16_t variation_row_code = 0;  // 3 row 0, 1 row 1, 0 row 2
    std::int16_t tone_percent = 0;        // -40..40
    std::int16_t black_generation = 0;    // kBlackNone .. kBlackGcr
    std::int16_t black_strength = 0;      // percent
    std::int16_t third_separation_value = 0;
    std::array<std::int16_t, kImpurityCount> impurities{};  // percent, InkImpurity order
};

// The print block of the option record: the stored values that seed the print
// record at start-up. The option record owns them; the shell copies them here.
struct PrintStoredSettings {
    std::array<TransferCurve, kPlateCount> transfer_curves{};
    std::uint32_t print_flags = 0;
    std::int16_t dot_shape = 0;
    std::array<std::int16_t, kPlateCount> screen_angles{};
    std::array<std::int16_t, kPlateCount> screen_frequencies{};
    // Black generation, black strength, third separation value.
    std::array<std::int16_t, 3> separation_values{};
    // Ink set, tone-correction percentage.
    std::array<std::int16_t, 2> separation_mode{};
    std::array<std::int32_t, 6> print_values{};
    // Output resolution and the value stored after it.
    std::array<std::int16_t, 2> print_measures{};
};

// Where the option record keeps its copies of the separation settings. Either
// pointer may be null when the caller keeps no copy.
struct SeparationMirror {
    std::array<std::int16_t, 3>* separation_values = nullptr;          // as PrintStoredSettings
    std::array<std::int16_t, kImpurityCount>* impurities = nullptr;  // the separation dialog values
};

// The program's single print settings record.
PrintOptionRecord* PrintOptionsGet();

// Fills the print record from the stored settings, once per run: page,
// scale and copies, the screens, dot shape, output resolution, transfer
// curves, screen and transfer flags and the six print values; then the
// separation values and mode as PrintSetSeparationValues and
// PrintSetSeparationMode store them (mirrored into `mirror`). Later calls do
// nothing. Answers true when this call filled the record.
bool InitPrintDefaults(const PrintStoredSettings& stored, SeparationMirror mirror = {});

// Stores black generation, black strength and the third separation value in
// the record and in the mirror's separation values.
void PrintSetSeparationValues(PrintOptionRecord& record, std::int16_t black_generation,
                              std::int16_t black_strength, std::int16_t third_value,
                              SeparationMirror mirror = {});

// Stores the ink set and the tone-correction percentage, then replaces the six
// impurities by the preset of the ink set and copies them to the mirror.
void PrintSetSeparationMode(PrintOptionRecord& record, std::int16_t ink_set,
                            std::int16_t tone_percent, SeparationMirror mirror = {});

// The impurity preset of an ink set.
std::array<std::int16_t, kImpurityCount> InkSetImpurities(std::int16_t ink_set);

// Tests: the record back to its start values and InitPrintDefaults armed again.
void PrintOptionsReset();
