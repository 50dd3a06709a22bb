// The wall block: its six faces and their texture coordinates, and where it moves to.
#include "effects/Mur.h"
#include "tests/support/feedback_quads.h"
#include "tests/support/gl_state.h"
#include "tests/support/gl_test.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

double pos(const testgl::Vertex& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

struct BlockCase {
    const char* name;
    double x, y, z, taille;
    bool moved; // built at the origin, then moved to (x, y, z) by changerCoord
};

class MurDraw : public ::testing::TestWithParam<BlockCase> {
  protected:
    void SetUp() override {
        testgl::ensureWindow();
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, 0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor4d(0.25, 0.5, 0.75, 1.0);
    }
    void TearDown() override { glDeleteTextures(1, &texture); }
    GLuint texture = 0;
};

// Checked by what the block must be rather than against a copy of its corners: six
// square faces, one on each side of the centre at the half-size a, each 2a wide; every
// edge runs along one axis while the texture runs along one of its coordinates, half as
// far (the texture repeats every 2 units), within 0..a; on the four upright faces t runs
// up and down, so the bricks stand the right way.
TEST_P(MurDraw, SixSquareFacesAroundTheCentreWithTheTextureEveryTwoUnits) {
    const BlockCase& c = GetParam();
    Mur mur = c.moved ? Mur(0, 0, 0, c.taille, texture) : Mur(c.x, c.y, c.z, c.taille, texture);
    if (c.moved) {
        mur.changerCoord(c.x, c.y, c.z);
    }
    const testgl::GlState before = testgl::glState();

    std::vector<testgl::Quad> quads;
    std::string why;
    ASSERT_TRUE(testgl::quadsOf(testgl::captureFeedback([&] { mur.dessiner(); }), quads, &why))
        << why;
    ASSERT_EQ(quads.size(), 6u);
    const double a = c.taille;
    constexpr double kTol = 1e-3;
    const double centre[3] = {c.x, c.y, c.z};
    std::set<int> sides; // +-(axis + 1) of each face
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(testing::Message() << "face " << f);
        // The face's axis: the one coordinate its four corners share, at centre +- a.
        int axis = -1;
        for (int i = 0; i < 3; ++i) {
            bool flat = true;
            for (int k = 1; k < 4; ++k) {
                flat = flat && std::fabs(pos(quads[f][k], i) - pos(quads[f][0], i)) < kTol;
            }
            if (flat) {
                axis = i;
            }
        }
        ASSERT_GE(axis, 0) << "not flat on any axis";
        const double offset = pos(quads[f][0], axis) - centre[axis];
        EXPECT_NEAR(std::fabs(offset), a, kTol);
        sides.insert(offset > 0 ? axis + 1 : -(axis + 1));
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << "corner " << k);
            const testgl::Vertex& v = quads[f][k];
            const testgl::Vertex& w = quads[f][(k + 1) % 4];
            int moved = 0, along = -1;
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(std::fabs(pos(v, i) - centre[i]), a, kTol) << "a corner of the cube";
                if (std::fabs(pos(w, i) - pos(v, i)) > kTol) {
                    ++moved;
                    along = i;
                    EXPECT_NEAR(std::fabs(pos(w, i) - pos(v, i)), 2 * a, kTol);
                }
            }
            EXPECT_EQ(moved, 1) << "an edge along one axis";
            const double ds = std::fabs(w.s - v.s), dt = std::fabs(w.t - v.t);
            EXPECT_NEAR(ds + dt, a, 1e-6);
            EXPECT_TRUE(ds < 1e-6 || dt < 1e-6) << "the texture along one coordinate";
            if (axis != 2 && along == 2) {
                EXPECT_NEAR(dt, a, 1e-6) << "t runs up the upright faces";
            }
            EXPECT_GE(std::min(v.s, v.t), -1e-6);
            EXPECT_LE(std::max(v.s, v.t), a + 1e-6);
            EXPECT_NEAR(v.b, 0.75, 1e-3); // drawn in the caller's colour
        }
    }
    EXPECT_EQ(sides, (std::set<int>{-3, -2, -1, 1, 2, 3})) << "one face on each side";

    // Its texture stays bound; everything else is the caller's.
    EXPECT_EQ(testgl::boundTexture2D(), static_cast<GLint>(texture));
    EXPECT_TRUE(testgl::sameGlState(before, testgl::glState(), {"texture binding"}));
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, MurDraw,
    ::testing::Values(BlockCase{"unit_at_origin", 0, 0, 0, 1, false},
                      BlockCase{"half_size_2_at_origin", 0, 0, 0, 2, false},
                      BlockCase{"half_size_2_off_centre", 3, -4, 5, 2, false},
                      BlockCase{"moved_after_construction", -6, 2.5, -1, 2, true}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

} // namespace
