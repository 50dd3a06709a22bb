// The player's crate: bounded moves, lives, and the geometry and GL state of its drawing.
#include "tests/support/gl_state.h"
#include "tests/support/gl_test.h"
#include "tests/world/world_test_util.h"
#include "world/Cube.h"

#include <GL/gl.h>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using worldtest::Corner;

// Checks Cube on its own: bounded moves, the life count, the quads it draws and the GL state it
// leaves. The move cases run from a table, each on a fresh cube, while the drawing is captured
// through feedback and compared corner by corner with the expected geometry. GL state outlives a
// test, so the setup restores the identity matrix and turns blending off before each one. The
// drawing tests also keep a data directory in scope while the cube is built and drawn.
class CubeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testgl::ensureWindow();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_BLEND);
    }
};

struct MoveCase {
    const char* name;
    double x, y;
    bool haut, bas, gauche, droite;
    // The same move is repeated this many times, so a count above one also shows that the cube
    // stops once past its bound: from 8.95, bas steps to 9.05 and the next two calls change
    // nothing.
    int calls;
    double wantX, wantY;
};

// Bounds are tested before each step, so the centre may pass them by less than a step and
// then stops; +x is the one side allowed to 9.0.
const MoveCase kMoves[] = {
    {"haut at -8.8 stays", -8.8, 0, true, false, false, false, 3, -8.8, 0},
    {"haut from -8.75 passes once", -8.75, 0, true, false, false, false, 3, -8.75 - 0.1, 0},
    {"bas from 8.85 goes past 8.8", 8.85, 0, false, true, false, false, 1, 8.85 + 0.1, 0},
    {"bas from 8.95 passes once", 8.95, 0, false, true, false, false, 3, 8.95 + 0.1, 0},
    {"bas at 9.0 stays", 9.0, 0, false, true, false, false, 2, 9.0, 0},
    {"gauche at -8.8 stays", 0, -8.8, false, false, true, false, 2, 0, -8.8},
    {"gauche from -8.75 passes once", 0, -8.75, false, false, true, false, 3, 0, -8.75 - 0.1},
    {"droite from 8.75 passes once", 0, 8.75, false, false, false, true, 3, 0, 8.75 + 0.1},
    {"droite at 8.8 stays", 0, 8.8, false, false, false, true, 2, 0, 8.8},
    {"no flag", 1.5, -2.5, false, false, false, false, 4, 1.5, -2.5},
    {"haut and bas cancel inside", 1.5, 0, true, true, false, false, 4, 1.5, 0},
    {"gauche and droite cancel inside", 0, 1.5, false, false, true, true, 4, 0, 1.5},
    {"haut blocked, bas still moves", -8.8, 0, true, true, false, false, 1, -8.8 + 0.1, 0},
    {"bas sees where haut left it", 9.0, 0, true, true, false, false, 1, 9.0 - 0.1 + 0.1, 0},
    {"droite sees where gauche left it", 0, 8.8, false, false, true, true, 1, 0, 8.8 - 0.1 + 0.1},
    {"diagonal at full step on both axes", 0, 0, true, false, false, true, 2, -0.2, 0.2},
};

TEST_F(CubeTest, MovesInsideItsBounds) {
    for (const MoveCase& c : kMoves) {
        SCOPED_TRACE(c.name);
        Cube cube(c.x, c.y, 3);
        for (int i = 0; i < c.calls; ++i) {
            // Each flag is tested against the position the previous one left. At 9.0 with haut and
            // bas, haut goes to 8.9, which lets bas return to 9.0; testing bas first would end at
            // 8.9.
            cube.deplacer(c.haut, c.bas, c.gauche, c.droite, 0.1);
        }
        // Repeated steps of 0.1 accumulate rounding, hence a tolerance instead of equality.
        EXPECT_NEAR(cube.getX(), c.wantX, 1e-12);
        EXPECT_NEAR(cube.getY(), c.wantY, 1e-12);
        EXPECT_EQ(cube.getLife(), 3);
    }
}

// One call changes the count by one, up for true and down for false, with no clamp: 0 becomes -1.
TEST_F(CubeTest, LivesHaveNoLimitAndRetournerStartsANewGame) {
    struct {
        int lives;
        bool oui;
        int want;
    } const cases[] = {{3, true, 4}, {0, false, -1}, {1, false, 0}};
    for (const auto& c : cases) {
        Cube cube(0, 0, c.lives);
        cube.prendreDegats(c.oui);
        EXPECT_EQ(cube.getLife(), c.want) << c.lives << (c.oui ? " +1" : " -1");
    }

    // Position and lives all differ from the restart values, so each must really be reset; lives
    // go to 3, not back to the 7 given here.
    Cube cube(2.5, -4, 7);
    cube.retourner();
    EXPECT_EQ(cube.getX(), 0.0);
    EXPECT_EQ(cube.getY(), 0.0);
    EXPECT_EQ(cube.getLife(), 3);
}

// The six faces relative to the crate's centre, as (s, t) -> (x, y, z) per corner.
const Corner kFaces[6][4] = {
    {{0, 1, 1, 1, 1}, {0, 0, 1, 1, -1}, {1, 0, -1, 1, -1}, {1, 1, -1, 1, 1}},
    {{0, 1, 1, -1, 1}, {0, 0, 1, -1, -1}, {1, 0, 1, 1, -1}, {1, 1, 1, 1, 1}},
    {{0, 1, -1, -1, 1}, {0, 0, -1, -1, -1}, {1, 0, 1, -1, -1}, {1, 1, 1, -1, 1}},
    {{0, 1, -1, 1, 1}, {0, 0, -1, 1, -1}, {1, 0, -1, -1, -1}, {1, 1, -1, -1, 1}},
    {{0, 1, 1, 1, 1}, {0, 0, -1, 1, 1}, {1, 0, -1, -1, 1}, {1, 1, 1, -1, 1}},
    {{0, 1, 1, 1, -1}, {0, 0, -1, 1, -1}, {1, 0, -1, -1, -1}, {1, 1, 1, -1, -1}},
};

// Marker i: a 0.2 square in the plane x = 0.1 of a frame turned 150 degrees about y and
// placed at (5.5, i / 3.8 - 1, 2.8) from the crate's centre.
std::vector<Corner> markerCorners(int i, double cx, double cy) {
    const Corner local[4] = {{0, 1, 0.1, -0.1, 0.1},
                             {0, 0, 0.1, -0.1, -0.1},
                             {1, 0, 0.1, 0.1, -0.1},
                             {1, 1, 0.1, 0.1, 0.1}};
    const double a = 150.0 * M_PI / 180.0;
    std::vector<Corner> out;
    for (const Corner& c : local) {
        // Rotation about y, as glRotated(150, 0, 1, 0) would do it. The first corner (0.1, 0.1) in
        // x and z becomes about (-0.037, -0.137).
        const double x = c.x * std::cos(a) + c.z * std::sin(a);
        const double z = -c.x * std::sin(a) + c.z * std::cos(a);
        // Only y depends on i: markers are about 0.263 apart, so squares 0.2 wide don't touch.
        out.push_back({c.s, c.t, cx + 5.5 + x, cy + i / 3.8 - 1 + c.y, 2.8 + z});
    }
    return out;
}

TEST_F(CubeTest, EmitsTheSixFacesThenOneMarkerPerLife) {
    worldtest::ScopedDataDir data;
    const double cx = 2.0, cy = -3.0;
    for (int lives : {0, 1, 3}) {
        SCOPED_TRACE(lives);
        Cube cube(cx, cy, lives);
        // The push and pop are needed because dessinerCube leaves its translation on the matrix,
        // which would shift the next round by (2, -3).
        const auto quads = worldtest::quadCorners(testgl::captureFeedback([&] {
            glPushMatrix();
            cube.dessinerCube();
            glPopMatrix();
        }));
        // Must stop here on a mismatch, since the loops below index quads by position. With 0
        // lives the six faces are still expected.
        ASSERT_EQ(quads.size(), 6u + lives);
        for (int f = 0; f < 6; ++f) {
            std::vector<Corner> want;
            for (const Corner& c : kFaces[f]) {
                want.push_back({c.s, c.t, cx + c.x, cy + c.y, c.z});
            }
            EXPECT_TRUE(worldtest::sameCorners(quads[f], want)) << "face " << f;
        }
        for (int i = 0; i < lives; ++i) {
            EXPECT_TRUE(worldtest::sameCorners(quads[6 + i], markerCorners(i, cx, cy)))
                << "marker " << i;
        }
    }
}

// The crate's translation stays for the caller; blending ends off; the crate texture is
// left bound; nothing else changes.
TEST_F(CubeTest, LeavesItsTranslationBlendOffAndTheCrateBound) {
    worldtest::ScopedDataDir data;
    Cube cube(1.25, -0.5, 3);
    // A matrix other than identity shows that the cube's translation is multiplied onto the
    // caller's matrix and doesn't replace it.
    glRotated(30, 0, 0, 1);
    glTranslated(0.5, 2, -1);
    const auto entry = testgl::currentMatrix(GL_MODELVIEW_MATRIX);
    glTranslated(1.25, -0.5, 0);
    const auto want = testgl::currentMatrix(GL_MODELVIEW_MATRIX);
    // Back to the entry matrix, so that the cube applies the translation itself.
    glLoadMatrixd(entry.data());

    // Blending on and no texture bound: the end state checked below can then only come from the
    // draw.
    glEnable(GL_BLEND);
    glColor4d(0.25, 0.5, 0.75, 0.5);
    glBindTexture(GL_TEXTURE_2D, 0);
    const testgl::GlState before = testgl::glState();

    cube.dessinerCube();

    EXPECT_LT(testgl::matrixDiff(testgl::currentMatrix(GL_MODELVIEW_MATRIX), want), 1e-5);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(worldtest::boundTextureColour(), worldtest::colourOf("crate03.jpg"));
    // The listed entries may differ; the rest of the snapshot, including the colour set above,
    // must match.
    EXPECT_TRUE(testgl::sameGlState(before, testgl::glState(),
                                    {"modelview", "GL_BLEND", "texture binding"}));
}

} // namespace
