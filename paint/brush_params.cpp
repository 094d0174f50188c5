#include "paint/brush_params.h"

#include <array>

namespace {

// The recorded fields in their order.
std::array<std::int16_t BrushParams::*, kBrushRecordedFields> RecordedFields()
{
    return {&BrushParams::width,        &BrushParams::height,    &BrushParams::shape,
            &BrushParams::tipIndex,     &BrushParams::strength,  &BrushParams::spacing,
            &BrushParams::stampSpacing, &BrushParams::flowInterval, &BrushParams::blendMode,
            &BrushParams::fadeOut,      &BrushParams::opacity,   &BrushParams::softness,
            &BrushParams::scatter,      &BrushParams::pickup,    &BrushParams::floorPercent};
}

}  // namespace

void BrushParamsStoreHead(const BrushParams& brush, std::span<std::byte, kBrushSettingsBytes> out)
{
    std::size_t at = 0;
    for (auto field : RecordedFields()) {
        const auto v = static_cast<std::uint16_t>(brush.*field);
        out[at++] = static_cast<std::byte>(v & 0xFF);
        out[at++] = static_cast<std::byte>(v >> 8);
    }
}

void BrushParamsLoadHead(std::span<const std::byte, kBrushSettingsBytes> head, BrushParams& brush)
{
    std::size_t at = 0;
    for (auto field : RecordedFields()) {
        const auto lo = static_cast<std::uint16_t>(head[at++]);
        const auto hi = static_cast<std::uint16_t>(head[at++]);
        brush.*field = static_cast<std::int16_t>(lo | (hi << 8));
    }
}
