/*
 * Checks that the generator steps a 16-bit state as state × 9353 + 4097 from 131, and that a reset
 * brings the first value back.
 */
#include "store/jitter_random.h"

#include <gtest/gtest.h>

namespace jitter_random_test {

namespace {

class JitterRandomTest : public ::testing::Test {
protected:
    // The state outlives a test, so it is put back to the seed.
    void TearDown() override { JitterRandomReset(); }
};

TEST_F(JitterRandomTest, RandomSequenceFromTheSeed)
{
    EXPECT_EQ(Random16(), 49692);  // 131 × 9353 + 4097 mod 65536
    EXPECT_EQ(Random16(), static_cast<std::uint16_t>(49692u * 9353u + 4097u));
    JitterRandomReset();
    EXPECT_EQ(Random16(), 49692);
}

}  // namespace

}  // namespace jitter_random_test
