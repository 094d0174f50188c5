/*
 * Evaluates raster operations on whole 32-bit values, treating every bit alike. Rop2Apply reads
 * its truth table directly on each call, while the Rop3 constructor converts its table once into
 * terms. ApplyRow then picks a dedicated loop by table, or falls back to Apply, which combines
 * those terms for each pixel.
 */
#include "platform/rop.h"

std::uint32_t Rop2Apply(int rop2, std::uint32_t pen, std::uint32_t dst)
{
    if (rop2 < R2_BLACK || rop2 > R2_WHITE)
        return dst;
    // rop2 - 1 is the truth table with bit index pen*2 + dst.
    const unsigned table = static_cast<unsigned>(rop2 - 1);
    // Each set table bit adds the positions where pen and dst match that row. For R2_COPYPEN, 13 -
    // 1 = 12 sets bits 2 and 3, and their union is simply pen.
    std::uint32_t r = 0;
    if (table & 1)
        r |= ~pen & ~dst;
    if (table & 2)
        r |= ~pen & dst;
    if (table & 4)
        r |= pen & ~dst;
    if (table & 8)
        r |= pen & dst;
    return r;
}

Rop3::Rop3(std::uint8_t table) : table_(table)
{
    // Moebius transform: the truth table becomes the coefficients of the
    // exclusive-or of products, indexed by the set of operands in each product.
    std::uint8_t coef[8];
    for (int m = 0; m < 8; ++m)
        coef[m] = (table >> m) & 1;
    // Updating in place works because coef[m ^ bit] lacks the bit and so does not change during
    // this pass. For SRCCOPY, table 0xCC, only coef[2] remains set, leaving the single product S.
    for (int bit = 1; bit < 8; bit <<= 1)
        for (int m = 0; m < 8; ++m)
            if (m & bit)
                coef[m] ^= coef[m ^ bit];
    for (int m = 0; m < 8; ++m) {
        if (!coef[m])
            continue;
        // Index 0 has no operands, so its product is all ones and inverts the result. A table of 0
        // leaves no terms, and Apply returns 0.
        Term& t = terms_[termCount_++];
        t.notP = (m & 4) ? 0u : ~0u;
        t.notS = (m & 2) ? 0u : ~0u;
        t.notD = (m & 1) ? 0u : ~0u;
    }
}

void Rop3::ApplyRow(std::uint32_t* dst, const std::uint32_t* src, const std::uint32_t* pattern8, int phase,
                    int count) const
{
    switch (table_) {
    case Rop3Table(SRCCOPY):
        for (int i = 0; i < count; ++i)
            dst[i] = src[i];
        return;
    case Rop3Table(SRCINVERT):
        for (int i = 0; i < count; ++i)
            dst[i] ^= src[i];
        return;
    case Rop3Table(SRCAND):
        for (int i = 0; i < count; ++i)
            dst[i] &= src[i];
        return;
    case Rop3Table(SRCPAINT):
        for (int i = 0; i < count; ++i)
            dst[i] |= src[i];
        return;
    case Rop3Table(DSTINVERT):
        for (int i = 0; i < count; ++i)
            dst[i] = ~dst[i];
        return;
    case Rop3Table(BLACKNESS):
        for (int i = 0; i < count; ++i)
            dst[i] = 0;
        return;
    case Rop3Table(WHITENESS):
        for (int i = 0; i < count; ++i)
            dst[i] = ~0u;
        return;
    // The pattern cases index pattern8 directly, so it must point to eight entries here; only the
    // general path below accepts null.
    case Rop3Table(PATCOPY):
        for (int i = 0; i < count; ++i)
            dst[i] = pattern8[(phase + i) & 7];
        return;
    case Rop3Table(PATINVERT):
        for (int i = 0; i < count; ++i)
            dst[i] ^= pattern8[(phase + i) & 7];
        return;
    case Rop3Table(kRopPSDPxax):
        for (int i = 0; i < count; ++i) {
            const std::uint32_t p = pattern8[(phase + i) & 7];
            // A source bit of 1 cancels p and leaves dst; a 0 leaves p.
            dst[i] = ((dst[i] ^ p) & src[i]) ^ p;
        }
        return;
    case Rop3Table(kRopDSPDxax):
        for (int i = 0; i < count; ++i) {
            const std::uint32_t p = pattern8[(phase + i) & 7];
            dst[i] = ((p ^ dst[i]) & src[i]) ^ dst[i];
        }
        return;
    default:
        break;
    }
    static constexpr std::uint32_t kZeros[8] = {};
    // Zeros stand in for a missing operand, which cannot alter the result when the operation
    // ignores that operand.
    if (!pattern8)
        pattern8 = kZeros;
    for (int i = 0; i < count; ++i)
        dst[i] = Apply(pattern8[(phase + i) & 7], src ? src[i] : 0u, dst[i]);
}
