// lanes.h -- what the tests accept as a lane: rockets and the heal pickup fly along whole
// numbers of y from -9 to 9.
#ifndef DODGECRATER_TESTS_SUPPORT_LANES_H
#define DODGECRATER_TESTS_SUPPORT_LANES_H

#include <cmath>

namespace testgl {

inline bool isLane(double y) {
    return y == std::floor(y) && y >= -9 && y <= 9;
}

} // namespace testgl

#endif
