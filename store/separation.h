#pragma once
// RGB <-> CMYK colour separation. Every conversion between RGB and CMYK in the
// program goes through one set of tables built from the print record: RGB is
// turned into three filter densities, ink impurities are masked out with the
// inverse of the impurity matrix, black is generated (none, under-colour
// removal at one of three strengths, or grey-component replacement), the
// densities become dot amounts again and a tone curve is applied to the four
// inks. CMYK to RGB undoes each step.
//
// The tables are built at start-up and rebuilt whenever the separation
// settings change; a conversion before the first build builds them from the
// program's print record. One set for the program, not re-entrant: a rebuild
// must not run while a conversion is under way.
//
// Every routine takes pixel counts and byte steps of full width; steps may be
// negative. Source and target may be the same memory (each pixel is read whole
// before it is written), so a row can be converted in place when it is walked
// in the direction that does not overrun unread pixels.

#include "platform/status.h"
#include "core/print_options.h"
#include "store/tone_curves.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Density 1.0 in density units.
constexpr int kDensityUnit = 6400;
// Densities are kept to this before they become amounts ((D + 32) >> 6 <= 255).
constexpr int kDensityMax = 16320;

struct SeparationTables {
    std::array<std::int32_t, 256> density{};  // amount -> density units
    ByteTable amount{};                       // hundredths of density -> amount
    ByteTable grey{};                         // grey balance G
    ByteTable grey_inverse{};
    ByteTable tone{};                         // output tone curve T
    ByteTable tone_inverse{};
    ByteTable black{};                        // black curve of under-colour removal
    // Per input value v: the filter amount G[255 - v] and its density. The
    // input curves of the model are the identity and are left out.
    ByteTable input_amount{};
    std::array<std::int32_t, 256> input_density{};
    // Cyan, magenta and yellow densities that make a neutral grey of density(i).
    std::array<std::int32_t, 256> neutral_cyan{};
    std::array<std::int32_t, 256> neutral_magenta{};
    std::array<std::int32_t, 256> neutral_yellow{};
    // Impurities in use (percent), the adjugate of the impurity matrix and its
    // determinant / 100.
    std::int32_t a = 0, b = 0, g = 0, d = 0, e = 0, f = 0;
    std::int32_t k1 = 0, k2 = 0, k3 = 0, l1 = 0, l2 = 0, l3 = 0, m1 = 0, m2 = 0, m3 = 0;
    std::int32_t det = 0;
    bool neutral_rising = false;           // the three neutral tables never fall
    std::int32_t grey_balance_height = 0;  // N of the grey balance curve
    std::int16_t black_generation = 0;     // kBlackNone .. kBlackGcr
};

// Builds (or rebuilds) the tables from the separation block of the record.
// Impurities outside 0..100 are taken as the nearest bound; a set of
// impurities whose matrix cannot be inverted is replaced by pure inks, and a
// black generation outside 0..4 by no black. Answers 0.
Status BuildSeparationTables(const PrintOptionRecord& record);

// Drops the tables; the next conversion builds them again from the program's print record.
void SeparationTablesFree();

// The tables in use, built first when they do not exist.
const SeparationTables& SeparationTablesGet();

// Changes with every build and every drop of the tables: whatever shows
// pixels converted through them (the display's cache) is stale once it moved.
std::uint32_t SeparationTablesSerial();

// RGB to CMYK for count pixels. With has_mask each source pixel is (mask, red,
// green, blue) and each target pixel (mask, cyan, magenta, yellow, black),
// else 3 and 4 bytes; steps are the byte distances between pixels.
void SeparateRow(std::size_t count, std::ptrdiff_t source_step, const std::uint8_t* source,
                 std::ptrdiff_t target_step, std::uint8_t* target, bool has_mask);

// RGB to CMYK with one pointer per channel.
void SeparatePlanes3(std::size_t count, std::ptrdiff_t source_step, const std::uint8_t* red,
                     const std::uint8_t* green, const std::uint8_t* blue,
                     std::ptrdiff_t target_step, std::uint8_t* cyan, std::uint8_t* magenta,
                     std::uint8_t* yellow, std::uint8_t* black);

// One CMYK pixel to one RGB pixel.
void SeparatePixel(std::uint8_t* rgb, const std::uint8_t* cmyk);

// CMYK to RGB for count pixels; with has_mask (mask, C, M, Y, K) becomes (mask, R, G, B).
void SeparatePixelRun(std::size_t count, std::ptrdiff_t source_step, const std::uint8_t* source,
                      std::ptrdiff_t target_step, std::uint8_t* target, bool has_mask);

// CMYK to RGB with one pointer per channel.
void SeparatePlanes4(std::size_t count, std::ptrdiff_t source_step, const std::uint8_t* cyan,
                     const std::uint8_t* magenta, const std::uint8_t* yellow,
                     const std::uint8_t* black, std::ptrdiff_t target_step, std::uint8_t* red,
                     std::uint8_t* green, std::uint8_t* blue);
