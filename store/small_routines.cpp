/*
 * Holds one generator state for the whole program and the bounded append to an outline's point
 * list; SmallRoutinesReset makes the random sequence repeat from its seed.
 */
#include "store/small_routines.h"

#include <algorithm>

namespace {

constexpr std::uint16_t kRandomSeed = 131;
constexpr std::uint16_t kRandomMultiplier = 9353;
constexpr std::uint16_t kRandomIncrement = 4097;

struct SmallRoutinesState {
    std::uint16_t random = kRandomSeed;
};

SmallRoutinesState& State()
{
    static SmallRoutinesState state;
    return state;
}

}  // namespace

std::uint16_t Random16()
{
    std::uint16_t& s = State().random;
    // From the seed 131: 131 × 9353 + 4097 = 1229340, which the cast cuts to 49692.
    s = static_cast<std::uint16_t>(static_cast<std::uint32_t>(s) * kRandomMultiplier + kRandomIncrement);
    return s;
}

void PointListAppend(std::span<Point16> points, std::uint16_t& count, Point16 start, Point16 point)
{
    // The smaller bound wins, so a short buffer is never overrun.
    const std::size_t limit = std::min<std::size_t>(kPointListMax, points.size());
    // The start point and the point must both fit on an empty list.
    if (count >= limit || (count == 0 && limit < 2))
        return;
    if (count == 0)
        points[count++] = start;
    points[count++] = point;
}

void NullPointCallback() {}

void SmallRoutinesReset()
{
    State() = SmallRoutinesState{};
}
