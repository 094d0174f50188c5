#pragma once
// Raster operations: how a drawn colour combines with what is already there.
//
// Binary operations (R2_*) combine the pen or brush colour P with the
// destination D; ternary operations (blits) combine the brush P, the source S
// and the destination D. Both act on every bit of a pixel independently, so one
// evaluation over a whole 32-bit pixel gives all channels at once.

#include <cstdint>

// Binary raster operations, numbered as the program's drawing code expects.
constexpr int R2_BLACK = 1;
constexpr int R2_NOTMERGEPEN = 2;
constexpr int R2_MASKNOTPEN = 3;
constexpr int R2_NOTCOPYPEN = 4;
constexpr int R2_MASKPENNOT = 5;
constexpr int R2_NOT = 6;
constexpr int R2_XORPEN = 7;
constexpr int R2_NOTMASKPEN = 8;
constexpr int R2_MASKPEN = 9;
constexpr int R2_NOTXORPEN = 10;
constexpr int R2_NOP = 11;
constexpr int R2_MERGENOTPEN = 12;
constexpr int R2_COPYPEN = 13;
constexpr int R2_MERGEPENNOT = 14;
constexpr int R2_MERGEPEN = 15;
constexpr int R2_WHITE = 16;

// Ternary raster operations: the truth table sits in bits 16..23 (bit index
// P*4 + S*2 + D); the low word is the historical encoding and is ignored.
constexpr std::uint32_t BLACKNESS = 0x00000042;
constexpr std::uint32_t NOTSRCERASE = 0x001100A6;
constexpr std::uint32_t NOTSRCCOPY = 0x00330008;
constexpr std::uint32_t SRCERASE = 0x00440328;
constexpr std::uint32_t DSTINVERT = 0x00550009;
constexpr std::uint32_t PATINVERT = 0x005A0049;
constexpr std::uint32_t SRCINVERT = 0x00660046;
constexpr std::uint32_t SRCAND = 0x008800C6;
constexpr std::uint32_t MERGEPAINT = 0x00BB0226;
constexpr std::uint32_t MERGECOPY = 0x00C000CA;
constexpr std::uint32_t SRCCOPY = 0x00CC0020;
constexpr std::uint32_t SRCPAINT = 0x00EE0086;
constexpr std::uint32_t PATCOPY = 0x00F00021;
constexpr std::uint32_t PATPAINT = 0x00FB0A09;
constexpr std::uint32_t WHITENESS = 0x00FF0062;
// Brush where the source is 0, destination where it is 1 (disabled pictures).
constexpr std::uint32_t kRopPSDPxax = 0x00B8074A;
// Brush where the source is 1, destination where it is 0 (marching outlines).
constexpr std::uint32_t kRopDSPDxax = 0x00E20746;

// The 8-bit truth table of a ternary operation code.
constexpr std::uint8_t Rop3Table(std::uint32_t rop) { return static_cast<std::uint8_t>(rop >> 16); }

// Applies a binary operation (1..16; others act as R2_NOP) to one value.
std::uint32_t Rop2Apply(int rop2, std::uint32_t pen, std::uint32_t dst);

// One ternary operation prepared for fast evaluation: its truth table turned
// once into an exclusive-or of products (at most eight), each product built
// branch-free from the three operands.
class Rop3 {
public:
    explicit Rop3(std::uint8_t table);

    std::uint8_t Table() const { return table_; }
    bool UsesPattern() const { return (((table_ >> 4) ^ table_) & 0x0F) != 0; }
    bool UsesSource() const { return (((table_ >> 2) ^ table_) & 0x33) != 0; }
    bool UsesDest() const { return (((table_ >> 1) ^ table_) & 0x55) != 0; }

    std::uint32_t Apply(std::uint32_t p, std::uint32_t s, std::uint32_t d) const
    {
        std::uint32_t r = 0;
        for (int i = 0; i < termCount_; ++i) {
            const Term& t = terms_[i];
            r ^= (p | t.notP) & (s | t.notS) & (d | t.notD);
        }
        return r;
    }

    // dst[i] = op(pattern[(phase + i) & 7], src[i], dst[i]) for count pixels.
    // src may be null when the operation does not use it. Common operations run
    // through dedicated loops.
    void ApplyRow(std::uint32_t* dst, const std::uint32_t* src, const std::uint32_t* pattern8, int phase,
                  int count) const;

private:
    struct Term {
        std::uint32_t notP, notS, notD;  // all ones where the operand is absent from the product
    };
    std::uint8_t table_;
    int termCount_ = 0;
    Term terms_[8];
};
