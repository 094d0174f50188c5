/*
 * Does the colour arithmetic behind palette editing as plain functions that share no state between
 * calls. A list adjustment builds one level table, sends each red, green and blue byte through it
 * and then adds the tint. The blend writes straight into the caller's list. For the
 * two-dimensional field, a pair of functions turns pixel offsets into component values and back,
 * while the fill gets each pixel's RGB from the same model conversion that single colours use.
 */
#include "tools/palette_edit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "operations/tone_engine.h"
#include "paint/colour_convert.h"

namespace {

constexpr int kLevels = 256;
constexpr int kTop = 255;
constexpr int kHueCircle = 360;
constexpr int kHalfCircle = 180;
constexpr int kPercent = 100;
// How far a tinted component may rise above the entry's brightest one.
constexpr int kTintHeadroom = 85;

}  // namespace

// Brightness is added last, so it shifts the finished curve. A contrast of 40 sets 0..40 to 0 and
// 215..255 to 255 before the middle is filled; -40 moves only the two ends, to 40 and 215.
// Limiting contrast to 100 keeps the clipped runs apart (0..100 and 155..255).
void PaletteAdjustTable(int brightness, int contrast, std::uint8_t table[256])
{
    for (int i = 0; i < kLevels; ++i)
        table[i] = static_cast<std::uint8_t>(i);
    const int c = std::clamp(contrast, -kPercent, kPercent);
    if (c >= 0) {
        for (int i = 0; i <= c; ++i)
            table[i] = 0;
        for (int i = kTop - c; i <= kTop; ++i)
            table[i] = kTop;
        ToneLinearFill(table, c, kTop - c);
    } else {
        table[0] = static_cast<std::uint8_t>(-c);
        table[kTop] = static_cast<std::uint8_t>(kTop + c);
        ToneLinearFill(table, 0, kTop);
    }
    ToneAdd(table, 0, kTop, static_cast<std::int16_t>(std::clamp(brightness, -kTop, kTop)));
}

int PaletteOppositeHue(int hue) { return hue >= kHalfCircle ? hue - kHalfCircle : hue + kHalfCircle; }

void PaletteAdjustCompute(const std::uint8_t* initial, std::uint8_t* out, int count, const PaletteAdjustValues& v)
{
    if (!initial || !out || count <= 0)
        return;
    std::uint8_t table[kLevels];
    PaletteAdjustTable(v.brightness, v.contrast, table);
    int hue = v.hue;
    int amount = std::clamp(v.amount, -kPercent, kPercent);
    // Hue 200 with amount -30 becomes 380, then 20, with amount 30. Hue 180 gives 360, which is
    // kept.
    if (amount < 0) {
        hue += kHalfCircle;
        if (hue > kHueCircle)
            hue -= kHueCircle;
        amount = -amount;
    }
    std::uint8_t tint[3] = {};
    if (amount != 0)
        ColorHsbDisplayToRgb(hue, kPercent, kPercent, &tint[0], &tint[1], &tint[2]);
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* src = initial + static_cast<std::size_t>(i) * kPaletteEntryBytes;
        std::uint8_t* dst = out + static_cast<std::size_t>(i) * kPaletteEntryBytes;
        int c[3] = {table[src[0]], table[src[1]], table[src[2]]};
        if (amount != 0) {
            // Full tint adds up to 170 (255 * 2 / 3), so the cap is what limits it. For grey 200
            // at amount 100 with a pure red tint, red would reach 370 and is held at 285.
            const int cap = std::max({c[0], c[1], c[2]}) + kTintHeadroom;
            for (int k = 0; k < 3; ++k)
                c[k] = std::min(c[k] + ((tint[k] * amount) / kPercent) * 2 / 3, cap);
            // Only a maximum above 255 scales the entry down, which keeps its proportions and
            // makes each component fit a byte: 285, 200, 200 becomes 255, 178, 178.
            int m = std::max({c[0], c[1], c[2]});
            if (m <= kTop)
                m = kTop;
            for (int k = 0; k < 3; ++k)
                c[k] = c[k] * kTop / m;
        }
        dst[0] = static_cast<std::uint8_t>(c[0]);
        dst[1] = static_cast<std::uint8_t>(c[1]);
        dst[2] = static_cast<std::uint8_t>(c[2]);
        dst[3] = src[3];
    }
}

void PaletteRemapBlend(std::uint8_t* entries, int count, int start, int end, const std::uint8_t startRgb[3],
                       const std::uint8_t endRgb[3])
{
    if (!entries || start < 0 || end < 0 || start >= count || end >= count)
        return;
    const int low = std::min(start, end), high = std::max(start, end);
    const std::uint8_t* lowRgb = start <= end ? startRgb : endRgb;
    const std::uint8_t* highRgb = start <= end ? endRgb : startRgb;
    const int n = high - low;
    for (int k = 1; k < n; ++k) {
        std::uint8_t* e = entries + static_cast<std::size_t>(low + k) * kPaletteEntryBytes;
        for (int c = 0; c < 3; ++c) {
            // From 0 at entry 10 to 100 at entry 14, n is 4 and the step 20, so entries 11, 12 and
            // 13 get 20, 40 and 60.
            const double step = static_cast<double>(highRgb[c] - lowRgb[c]) / (n + 1);
            e[c] = static_cast<std::uint8_t>(static_cast<int>(lowRgb[c] + k * step));
        }
    }
}

int PaletteComponentTop(PaletteModel model, int component)
{
    if (model != PaletteModel::kHsb)
        return kTop;
    return component == 0 ? kHueCircle : kPercent;
}

int PaletteFieldAcross(int fixed) { return fixed == 0 ? 1 : 0; }
int PaletteFieldDown(int fixed) { return fixed == 2 ? 1 : 2; }

void PaletteModelToRgb(PaletteModel model, const int values[3], std::uint8_t rgb[3])
{
    // These clamped bytes serve CMY and RGB only. A hue runs to 360 and would not fit, so the HSB
    // branch passes the caller's integers as they are.
    std::uint8_t v[3];
    for (int k = 0; k < 3; ++k)
        v[k] = static_cast<std::uint8_t>(std::clamp(values[k], 0, kTop));
    switch (model) {
    case PaletteModel::kHsb:
        ColorHsbDisplayToRgb(values[0], values[1], values[2], &rgb[0], &rgb[1], &rgb[2]);
        break;
    case PaletteModel::kCmy:
        ColorCmyToRgb(v, rgb);
        break;
    case PaletteModel::kRgb:
        std::memcpy(rgb, v, 3);
        break;
    }
}

void PaletteRgbToModel(PaletteModel model, const std::uint8_t rgb[3], int values[3])
{
    if (model == PaletteModel::kHsb) {
        std::int16_t h = 0, s = 0, b = 0;
        ColorRgbToHsbDisplay(rgb[0], rgb[1], rgb[2], &h, &s, &b);
        values[0] = h;
        values[1] = s;
        values[2] = b;
        return;
    }
    std::uint8_t v[3];
    if (model == PaletteModel::kCmy)
        ColorRgbToCmy(rgb, v);
    else
        std::memcpy(v, rgb, 3);
    for (int k = 0; k < 3; ++k)
        values[k] = v[k];
}

int PaletteFieldValueAt(int offset, int extent, int from, int to)
{
    if (extent <= 1 || offset <= 0)
        return from;
    if (offset >= extent - 1)
        return to;
    // Offset 50 of 101 pixels over 0..255 is 127.5, rounded to 128. An axis may also fall, with
    // from above to.
    return from + static_cast<int>(std::lround(static_cast<double>(to - from) * offset / (extent - 1)));
}

int PaletteFieldOffsetOf(int value, int extent, int from, int to)
{
    // Equal ends would divide by zero below.
    if (extent <= 1 || to == from)
        return 0;
    const double t = static_cast<double>(value - from) / (to - from);
    return std::clamp(static_cast<int>(std::lround(t * (extent - 1))), 0, extent - 1);
}

void PaletteFillField(std::span<std::uint8_t> pixels, int width, int height, PaletteModel model, int fixed,
                      const int values[3])
{
    if (width <= 0 || height <= 0 || fixed < 0 || fixed > 2 ||
        pixels.size() < static_cast<std::size_t>(width) * height * 4)
        return;
    const int across = PaletteFieldAcross(fixed), down = PaletteFieldDown(fixed);
    const int acrossTop = PaletteComponentTop(model, across), downTop = PaletteComponentTop(model, down);
    // The last pixel of each direction shows the end value itself.
    const double acrossStep = width > 1 ? static_cast<double>(acrossTop) / (width - 1) : 0.0;
    const double downStep = height > 1 ? static_cast<double>(downTop) / (height - 1) : 0.0;
    // The fixed component keeps its value in this copy; the loops overwrite the other two slots.
    int v[3] = {values[0], values[1], values[2]};
    double dv = downTop;
    for (int y = 0; y < height; ++y, dv -= downStep) {
        v[down] = std::max(static_cast<int>(dv + 1e-9), 0);
        double av = 0.0;
        std::uint8_t* p = pixels.data() + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x, av += acrossStep, p += 4) {
            // The tiny addition makes up for rounding error in the running sum: ten steps of 0.1
            // add up to 0.9999999999999999, which would truncate to 0 instead of 1.
            v[across] = std::min(static_cast<int>(av + 1e-9), acrossTop);
            std::uint8_t rgb[3];
            PaletteModelToRgb(model, v, rgb);
            p[0] = 255;
            p[1] = rgb[0];
            p[2] = rgb[1];
            p[3] = rgb[2];
        }
    }
}
