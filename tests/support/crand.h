// crand.h -- what the C library's rand() gives after a seed, reduced as the game reduces it:
// the values the game's draws are checked against.
#ifndef DODGECRATER_TESTS_SUPPORT_CRAND_H
#define DODGECRATER_TESTS_SUPPORT_CRAND_H

#include <cstdlib>
#include <vector>

namespace testgl {

// The first `count` values of rand() after srand(seed), each shifted down to 0 .. 32767.
// Leaves rand() just past them.
inline std::vector<int> reducedRandAfter(unsigned seed, int count) {
    std::srand(seed);
    std::vector<int> v;
    for (int i = 0; i < count; ++i) {
        v.push_back(std::rand() >> 16);
    }
    return v;
}

// The lane a rocket or the pickup flies in for a reduced value: -9 .. 9.
inline double laneFor(int reduced) {
    return static_cast<double>(reduced % 19 - 9);
}

} // namespace testgl

#endif
