// gl_state.h -- a snapshot of the GL state a drawing could leave changed behind it, for
// the tests that check a drawing leaves the GL as it found it.
#ifndef DODGECRATER_TESTS_SUPPORT_GL_STATE_H
#define DODGECRATER_TESTS_SUPPORT_GL_STATE_H

#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace testgl {

// Each item by name: the three matrices and their stack depths, the matrix mode, the
// attribute stack depth, the bound 2D texture, the list base, the blend function, the
// current colour, the line width, and one entry per capability ("GL_BLEND", ...) that
// any drawing of the game turns on or off.
using GlState = std::map<std::string, std::vector<double>>;

GlState glState();

// Success when `after` equals `before` in every item but those named in `except` (which
// a drawing is allowed to change), each value within `tolerance` (for drawings whose
// paired translations leave float rounding in a matrix); the failure lists each item
// that differs. An unknown name in `except` is a failure too, so a typo cannot hide a
// leak.
::testing::AssertionResult sameGlState(const GlState& before, const GlState& after,
                                       std::initializer_list<const char*> except = {},
                                       double tolerance = 0.0);

} // namespace testgl

#endif
