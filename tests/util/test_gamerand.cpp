// test_gamerand.cpp -- the game draws from the C library's rand() (what srand() does reaches
// it), and the replay check's own copy gives glibc's rand() sequence, bit for bit: every
// recorded game depends on it.
#include "tests/support/crand.h"
#include "util/gamerand.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace {

// The check's copy switched on for one test, and off again after it.
class OwnGenerator : public ::testing::Test {
  protected:
    void SetUp() override { useOwnGenerator(true); }
    void TearDown() override { useOwnGenerator(false); }
};

} // namespace

TEST_F(OwnGenerator, SameSequenceAsTheCLibrary) {
    // 0 (which glibc takes as 1), small seeds, the time-like seeds the game uses, and seeds
    // past 2^31, which glibc reads as negative numbers. The C library's generator is drawn
    // from in between: it must not move the copy.
    for (unsigned seed :
         {0u, 1u, 5u, 1765843200u, 2147483647u, 2147483648u, 3000000001u, UINT_MAX}) {
        std::srand(seed);
        gameSeed(seed);
        for (int i = 0; i < 100000; ++i) {
            const int want = std::rand();
            const int got = gameRandFull();
            ASSERT_EQ(got, want) << "seed " << seed << ", value " << i;
        }
        // The reduction keeps the top 15 of the 31 bits.
        std::srand(seed);
        gameSeed(seed);
        for (int i = 0; i < 1000; ++i) {
            ASSERT_EQ(gameRand(), std::rand() >> 16) << "seed " << seed;
        }
    }
}

// Values taken five at a time (as the idle particles take them) are the same values, across
// the generator's batch boundaries and mixed with single draws.
TEST_F(OwnGenerator, ValuesTakenInGroupsAreTheSameValues) {
    std::srand(77);
    gameSeed(77);
    for (int round = 0; round < 20000; ++round) {
        uint16_t group[5];
        gameRandReduced(group);
        for (uint16_t v : group) {
            ASSERT_EQ(v, std::rand() >> 16) << "round " << round;
        }
        if (round % 7 == 0) {
            ASSERT_EQ(gameRand(), std::rand() >> 16) << "round " << round;
        }
    }
}

// Switched on before anything is seeded, the copy starts where an unseeded rand() does, so
// the particles built before the seed get the same values in a check as in play.
TEST(GameRandSwitch, TheCopyStartsAsAnUnseededRand) {
    std::srand(1);
    const int unseeded = std::rand();
    std::srand(424242);
    useOwnGenerator(true);
    const int first = gameRandFull();
    useOwnGenerator(false);
    EXPECT_EQ(first, unseeded);
}

// In play every value is the C library's: a seed given to srand() by anyone reaches the
// game, each value takes exactly one from rand(), singly or in groups, and the same seed
// twice gives the same values twice.
TEST(GameRandInPlay, EveryValueIsOneDrawOfRand) {
    for (unsigned seed : {1u, 99u, 1234u, 3000000001u}) {
        SCOPED_TRACE(seed);
        const std::vector<int> want = testgl::reducedRandAfter(seed, 13);
        for (int pass = 0; pass < 2; ++pass) {
            std::srand(seed);
            std::vector<int> got;
            got.push_back(gameRand());
            uint16_t group[5];
            gameRandReduced(group);
            got.insert(got.end(), group, group + 5);
            got.push_back(gameRand());
            // The rest straight from rand(): the game has taken exactly seven.
            for (int i = 0; i < 6; ++i) {
                got.push_back(std::rand() >> 16);
            }
            EXPECT_EQ(got, want) << "pass " << pass;
        }
        // gameSeed() is srand(): rand() follows it.
        gameSeed(seed);
        EXPECT_EQ(std::rand() >> 16, want[0]);
    }
}
