// The heal pickup: launch, the 95 visible frames of a flight, its end, and the drawing.
#include "tests/support/crand.h"
#include "tests/support/gl_state.h"
#include "tests/support/gl_test.h"
#include "tests/support/lanes.h"
#include "tests/world/world_test_util.h"
#include "util/gamerand.h"
#include "world/Vie.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

class VieTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testgl::ensureWindow();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gameSeed(4321);
    }
    worldtest::ScopedDataDir m_data;
};

TEST_F(VieTest, NewPickupIsNotPresentAndDrawsNothing) {
    Vie v;
    EXPECT_FALSE(v.existe());
    glBindTexture(GL_TEXTURE_2D, 0);
    const auto entry = testgl::currentMatrix(GL_MODELVIEW_MATRIX);
    const auto prims = testgl::captureFeedback([&] {
        v.deplacer();
        v.dessinerVie();
    });
    EXPECT_TRUE(prims.empty());
    EXPECT_EQ(v.getX(), -10.0);
    EXPECT_EQ(v.getY(), -10.0);
    EXPECT_EQ(testgl::currentMatrix(GL_MODELVIEW_MATRIX), entry);
    EXPECT_EQ(testgl::boundTexture2D(), 0);
}

TEST_F(VieTest, ActiverLaunchesOnceInAWholeLane) {
    Vie v;
    EXPECT_TRUE(v.activer());
    EXPECT_TRUE(v.existe());
    EXPECT_EQ(v.getX(), -10.0);
    const double lane = v.getY();
    EXPECT_TRUE(testgl::isLane(lane)) << lane;
    v.deplacer();
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(v.activer());
    }
    EXPECT_EQ(v.getY(), lane);
    EXPECT_EQ(v.getX(), -9.8);
}

// Drawn at -9.8 on the first call and just below 9 on the 95th; the 96th ends the flight
// and draws nothing. A pickup that has ended flies again only once relaunched.
TEST_F(VieTest, AFlightShows95FramesThenEnds) {
    Vie v;
    v.activer();
    const double lane = v.getY();
    auto prims = testgl::captureFeedback([&] { v.deplacer(); });
    worldtest::expectRocketShapeAt(prims, -9.8, lane);
    for (int call = 2; call < 95; ++call) {
        v.deplacer();
    }
    prims = testgl::captureFeedback([&] { v.deplacer(); });
    const double last = v.getX();
    EXPECT_LT(last, 9.0);
    EXPECT_GT(last, 8.99);
    worldtest::expectRocketShapeAt(prims, last, lane);

    prims = testgl::captureFeedback([&] { v.deplacer(); });
    EXPECT_TRUE(prims.empty());
    EXPECT_FALSE(v.existe());
    EXPECT_EQ(v.getX(), -10.0);
    EXPECT_TRUE(testgl::isLane(v.getY())) << v.getY();

    EXPECT_TRUE(testgl::captureFeedback([&] { v.deplacer(); }).empty());
    EXPECT_EQ(v.getX(), -10.0);
    v.activer();
    EXPECT_TRUE(v.existe());
}

TEST_F(VieTest, RetournerEndsTheFlightInANewLane) {
    Vie v;
    v.activer();
    v.deplacer();
    v.retourner();
    EXPECT_FALSE(v.existe());
    EXPECT_EQ(v.getX(), -10.0);
    EXPECT_TRUE(testgl::isLane(v.getY())) << v.getY();

    // Even never launched, an ended pickup is not present and relaunches as usual.
    Vie never;
    never.retourner();
    EXPECT_FALSE(never.existe());
    EXPECT_TRUE(testgl::isLane(never.getY()));
    EXPECT_TRUE(never.activer());
    EXPECT_TRUE(never.existe());
}

TEST_F(VieTest, DrawingLeavesTheMatrixAndTheFlameBound) {
    Vie v;
    v.activer();
    v.deplacer();
    glRotated(-35, 0, 1, 1);
    glTranslated(-2, 4, 1);
    glColor4d(0.5, 0.25, 1, 0.75);
    glBindTexture(GL_TEXTURE_2D, 0);
    const testgl::GlState before = testgl::glState();

    v.dessinerVie();

    EXPECT_EQ(worldtest::boundTextureColour(), worldtest::colourOf("flammes2.jpg"));
    EXPECT_TRUE(testgl::sameGlState(before, testgl::glState(), {"texture binding"}));
}

// Each launch's lane is one value of the C library's rand(), and so is the lane its end
// puts the pickup in: a seed given with srand() decides them.
TEST_F(VieTest, LanesComeFromTheCLibrary) {
    for (unsigned seed : {1u, 99u, 4321u, 20261217u}) {
        SCOPED_TRACE(seed);
        const std::vector<int> want = testgl::reducedRandAfter(seed, 4);
        for (int pass = 0; pass < 2; ++pass) {
            Vie v;
            std::srand(seed);
            v.activer();
            EXPECT_EQ(v.getY(), testgl::laneFor(want[0]));
            for (int call = 0; call < 96; ++call) {
                v.deplacer();
            }
            ASSERT_FALSE(v.existe());
            EXPECT_EQ(v.getY(), testgl::laneFor(want[1]));
            v.activer();
            EXPECT_EQ(v.getY(), testgl::laneFor(want[2]));
            EXPECT_EQ(std::rand() >> 16, want[3]);
        }
    }
}

} // namespace
