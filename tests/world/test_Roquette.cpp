// One rocket: in play or not, the 96-call pass, the pass count, lanes and the drawing.
#include "tests/support/crand.h"
#include "tests/support/gl_state.h"
#include "tests/support/gl_test.h"
#include "tests/support/lanes.h"
#include "tests/world/world_test_util.h"
#include "util/gamerand.h"
#include "world/roquette.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

class RoquetteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testgl::ensureWindow();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gameSeed(1234);
    }
    worldtest::ScopedDataDir m_data;
};

TEST_F(RoquetteTest, NewRocketIsNotInPlayAndDrawsNothing) {
    Roquette r;
    EXPECT_FALSE(r.existe());
    EXPECT_EQ(r.getX(), -10.0);
    EXPECT_EQ(r.getY(), -10.0);
    EXPECT_EQ(r.getZap(), 0);

    glBindTexture(GL_TEXTURE_2D, 0);
    const auto entry = testgl::currentMatrix(GL_MODELVIEW_MATRIX);
    const auto prims = testgl::captureFeedback([&] {
        r.deplacer();
        r.dessinerRoquette();
    });
    EXPECT_TRUE(prims.empty());
    EXPECT_EQ(r.getX(), -10.0);
    EXPECT_EQ(testgl::currentMatrix(GL_MODELVIEW_MATRIX), entry);
    EXPECT_EQ(testgl::boundTexture2D(), 0);
}

TEST_F(RoquetteTest, ActiverGivesALaneOnceAndKeepsIt) {
    Roquette r;
    EXPECT_TRUE(r.activer());
    EXPECT_TRUE(r.existe());
    EXPECT_EQ(r.getX(), -10.0);
    const double lane = r.getY();
    EXPECT_TRUE(testgl::isLane(lane)) << lane;
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(r.activer());
    }
    EXPECT_EQ(r.getY(), lane);
    EXPECT_EQ(r.getZap(), 0);
}

// From -10 the 95th step leaves 8.999999999999998 and is drawn there; the 96th resets the
// rocket, counts the pass and draws it at -10 in its new lane, in that same call.
TEST_F(RoquetteTest, APassIs96CallsAndTheLastDrawsAtTheStart) {
    Roquette r;
    r.activer();
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        double lane = r.getY();
        auto prims = testgl::captureFeedback([&] { r.deplacer(); });
        EXPECT_EQ(r.getX(), -9.8);
        worldtest::expectRocketShapeAt(prims, -9.8, lane);
        for (int call = 2; call < 95; ++call) {
            r.deplacer();
        }
        prims = testgl::captureFeedback([&] { r.deplacer(); });
        EXPECT_EQ(r.getX(), 8.999999999999998);
        EXPECT_EQ(r.getY(), lane);
        EXPECT_EQ(r.getZap(), pass - 1);
        worldtest::expectRocketShapeAt(prims, 8.999999999999998, lane);

        prims = testgl::captureFeedback([&] { r.deplacer(); });
        EXPECT_EQ(r.getX(), -10.0);
        EXPECT_EQ(r.getZap(), pass);
        EXPECT_TRUE(testgl::isLane(r.getY())) << r.getY();
        worldtest::expectRocketShapeAt(prims, -10.0, r.getY());
    }
}

TEST_F(RoquetteTest, RetournerCountsAndRetourneZapClears) {
    Roquette r;
    r.retourner(); // on a rocket never activated: puts it in play
    EXPECT_TRUE(r.existe());
    r.deplacer();
    r.retourner();
    EXPECT_EQ(r.getX(), -10.0);
    EXPECT_EQ(r.getZap(), 2);
    r.retourneZap();
    EXPECT_EQ(r.getZap(), 0);
    EXPECT_TRUE(r.existe());
}

// Lanes are the 19 whole numbers -9 .. 9, each of them reached.
TEST_F(RoquetteTest, LanesAreWholeNumbersFromMinus9To9) {
    Roquette r;
    std::set<double> seen;
    for (int i = 0; i < 2000; ++i) {
        r.retourner();
        ASSERT_TRUE(testgl::isLane(r.getY())) << r.getY();
        seen.insert(r.getY());
    }
    EXPECT_EQ(seen.size(), 19u);
}

// The matrix comes back exactly, the motor texture stays bound, everything else is left
// alone.
TEST_F(RoquetteTest, DrawingLeavesTheMatrixAndBindsTheMotorLast) {
    Roquette r;
    r.activer();
    r.deplacer();
    glRotated(20, 1, 1, 0);
    glTranslated(3, -1, 2);
    glColor4d(0.5, 0.25, 1, 0.75);
    glBindTexture(GL_TEXTURE_2D, 0);
    const testgl::GlState before = testgl::glState();

    r.dessinerRoquette();

    EXPECT_EQ(worldtest::boundTextureColour(), worldtest::colourOf("rocket_motor.jpg"));
    EXPECT_TRUE(testgl::sameGlState(before, testgl::glState(), {"texture binding"}));
}

// Each lane is one value of the C library's rand(): a seed given with srand() decides the
// first lane and the one after a pass, the same seed gives the same lanes, and rand() goes
// on from the value after them.
TEST_F(RoquetteTest, LanesComeFromTheCLibrary) {
    for (unsigned seed : {1u, 99u, 1234u, 20261217u}) {
        SCOPED_TRACE(seed);
        const std::vector<int> want = testgl::reducedRandAfter(seed, 3);
        for (int pass = 0; pass < 2; ++pass) {
            Roquette r;
            std::srand(seed);
            r.activer();
            EXPECT_EQ(r.getY(), testgl::laneFor(want[0]));
            for (int call = 0; call < 96; ++call) {
                r.deplacer();
            }
            ASSERT_EQ(r.getZap(), 1);
            EXPECT_EQ(r.getY(), testgl::laneFor(want[1]));
            EXPECT_EQ(std::rand() >> 16, want[2]);
        }
    }
}

} // namespace
