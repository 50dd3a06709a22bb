// gamerand.cpp -- rand() reduced to the 15-bit range the game's formulas expect.
#include "util/gamerand.h"

#include <climits>
#include <cstdlib>

int gameRand() {
    // RAND_MAX is 2^31 - 1 here: the top 15 of its 31 bits are the better half.
    static_assert(RAND_MAX == INT_MAX, "the reduction below assumes a 31-bit rand()");
    return std::rand() >> 16;
}
