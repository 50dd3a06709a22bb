// The wall block: its 24 vertices and their texture coordinates, and where it moves to.
#include "effects/Mur.h"
#include "tests/support/feedback_quads.h"
#include "tests/support/gl_test.h"

#include <gtest/gtest.h>

namespace {

// Corner signs of the six faces, relative to the centre in units of the half-size, in
// drawing order. The texture coordinates of each face run (0,a) (0,0) (a,0) (a,a).
constexpr int kFaceCorners[6][4][3] = {
    {{+1, +1, +1}, {+1, +1, -1}, {-1, +1, -1}, {-1, +1, +1}}, // y + a
    {{+1, -1, +1}, {+1, -1, -1}, {+1, +1, -1}, {+1, +1, +1}}, // x + a
    {{-1, -1, +1}, {-1, -1, -1}, {+1, -1, -1}, {+1, -1, +1}}, // y - a
    {{-1, +1, +1}, {-1, +1, -1}, {-1, -1, -1}, {-1, -1, +1}}, // x - a
    {{+1, +1, +1}, {-1, +1, +1}, {-1, -1, +1}, {+1, -1, +1}}, // z + a
    {{+1, +1, -1}, {-1, +1, -1}, {-1, -1, -1}, {+1, -1, -1}}, // z - a
};
constexpr int kTexCorners[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};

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

TEST_P(MurDraw, FacesSpanTheHalfSizeAroundTheCentreWithTextureRunningToIt) {
    const BlockCase& c = GetParam();
    Mur mur = c.moved ? Mur(0, 0, 0, c.taille, texture) : Mur(c.x, c.y, c.z, c.taille, texture);
    if (c.moved) {
        mur.changerCoord(c.x, c.y, c.z);
    }
    const auto modelview = testgl::currentMatrix(GL_MODELVIEW_MATRIX);

    std::vector<testgl::Quad> quads;
    std::string why;
    ASSERT_TRUE(testgl::quadsOf(testgl::captureFeedback([&] { mur.dessiner(); }), quads, &why))
        << why;
    ASSERT_EQ(quads.size(), 6u);
    const double a = c.taille;
    for (int f = 0; f < 6; ++f) {
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << "face " << f << " vertex " << k);
            const testgl::Vertex& v = quads[f][k];
            EXPECT_NEAR(v.x, c.x + a * kFaceCorners[f][k][0], 1e-3);
            EXPECT_NEAR(v.y, c.y + a * kFaceCorners[f][k][1], 1e-3);
            EXPECT_NEAR(v.z, c.z + a * kFaceCorners[f][k][2], 1e-3);
            EXPECT_NEAR(v.s, a * kTexCorners[k][0], 1e-6);
            EXPECT_NEAR(v.t, a * kTexCorners[k][1], 1e-6);
            EXPECT_NEAR(v.b, 0.75, 1e-3); // drawn in the caller's colour
        }
    }

    // Its texture stays bound; the matrix and colour are the caller's.
    EXPECT_EQ(testgl::boundTexture2D(), static_cast<GLint>(texture));
    EXPECT_EQ(testgl::matrixDiff(testgl::currentMatrix(GL_MODELVIEW_MATRIX), modelview), 0.0);
    const auto colour = testgl::currentColor();
    EXPECT_DOUBLE_EQ(colour[0], 0.25);
    EXPECT_DOUBLE_EQ(colour[2], 0.75);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, MurDraw,
    ::testing::Values(BlockCase{"unit_at_origin", 0, 0, 0, 1, false},
                      BlockCase{"half_size_2_at_origin", 0, 0, 0, 2, false},
                      BlockCase{"half_size_2_off_centre", 3, -4, 5, 2, false},
                      BlockCase{"moved_after_construction", -6, 2.5, -1, 2, true}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

} // namespace
