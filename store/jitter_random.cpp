/*
 * Keeps one generator state for the whole process, so callers draw from a single shared sequence.
 */
#include "store/jitter_random.h"

namespace {

constexpr std::uint16_t kRandomSeed = 131;
constexpr std::uint16_t kRandomMultiplier = 9353;
constexpr std::uint16_t kRandomIncrement = 4097;

std::uint16_t& State()
{
    static std::uint16_t random = kRandomSeed;
    return random;
}

}  // namespace

std::uint16_t Random16()
{
    std::uint16_t& s = State();
    // The first draw after a reset is 131 x 9353 + 4097 = 1229340, kept as 49692.
    s = static_cast<std::uint16_t>(static_cast<std::uint32_t>(s) * kRandomMultiplier + kRandomIncrement);
    return s;
}

void JitterRandomReset() { State() = kRandomSeed; }
