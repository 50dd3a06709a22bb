// test_gamerand.cpp -- the game's generator gives glibc's rand() sequence, bit for bit:
// every recorded game depends on it.
#include "util/gamerand.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

TEST(GameRand, SameSequenceAsTheCLibrary) {
    // 0 (which glibc takes as 1), small seeds, the time-like seeds the game uses, and seeds
    // past 2^31, which glibc reads as negative numbers.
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
TEST(GameRand, ValuesTakenInGroupsAreTheSameValues) {
    std::srand(77);
    gameSeed(77);
    for (int round = 0; round < 20000; ++round) {
        uint16_t group[5];
        gGameRandom.nextReduced(group);
        for (uint16_t v : group) {
            ASSERT_EQ(v, std::rand() >> 16) << "round " << round;
        }
        if (round % 7 == 0) {
            ASSERT_EQ(gameRand(), std::rand() >> 16) << "round " << round;
        }
    }
}
