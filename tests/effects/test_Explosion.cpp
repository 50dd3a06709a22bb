// Flame particles: their start values, first frame, life cycle and GL state; and myRand.
#include "effects/Explosion.h"
#include "tests/support/crand.h"
#include "tests/support/gl_state.h"
#include "tests/support/gl_test.h"
#include "util/gamerand.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

// Puts a particle at a life that no run of frames lands on exactly.
struct ExplosionTestAccess {
    static void setLife(Explosion& p, double life) { p.m_life = life; }
};

namespace {

// Feedback hands back floats: this is the precision of what the GL received.
constexpr double kTol = 1e-5;

class ExplosionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testgl::ensureWindow();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_BLEND);
        gameSeed(2024);
    }
};

// What one drawing of a particle emitted: the rectangle's centre and size, and its colour.
struct Frame {
    bool drawn;
    double cx, cy, cz;
    double width, height, depth;
    double r, g, b, a;
};

Frame drawFrame(Explosion& p) {
    const auto vs = testgl::allVertices(testgl::captureFeedback([&] { p.dessinerParticules(); }));
    if (vs.empty()) {
        return Frame{false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    }
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::numeric_limits<double>::infinity();
        hi[k] = -lo[k];
    }
    for (const auto& v : vs) {
        const double c[3] = {v.x, v.y, v.z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
        }
    }
    const auto& v = vs.front();
    return Frame{true,
                 (lo[0] + hi[0]) / 2,
                 (lo[1] + hi[1]) / 2,
                 (lo[2] + hi[2]) / 2,
                 hi[1] - lo[1],
                 hi[2] - lo[2],
                 hi[0] - lo[0],
                 v.r,
                 v.g,
                 v.b,
                 v.a};
}

TEST_F(ExplosionTest, NewParticleIsIdleAndDrawsNothing) {
    Explosion p;
    EXPECT_FALSE(p.existe());
    glEnable(GL_BLEND);
    const auto entry = testgl::currentMatrix(GL_MODELVIEW_MATRIX);
    EXPECT_FALSE(drawFrame(p).drawn);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(testgl::currentMatrix(GL_MODELVIEW_MATRIX), entry);
}

// A new particle starts low with pale green; a reset one at height 0.5, drawn 0.2 lower,
// with a deeper green. Both start at the origin plus 0.1 in x, in full colour, and move
// only once drawn: sideways by at most 0.04 and upwards by 0.02 to 0.06.
TEST_F(ExplosionTest, FirstFrameAfterPrendreXAndActive) {
    struct {
        const char* name;
        bool reset;
        double centreZ, greenMin, greenMax;
    } const cases[] = {{"new", false, -1.2, 0.8, 0.99}, {"reset", true, 0.3, 0.3, 0.7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Explosion p;
        if (c.reset) {
            p.reinitialiser();
        }
        p.prendreX(2, 3);
        p.active();
        EXPECT_TRUE(p.existe());
        const Frame f = drawFrame(p);
        ASSERT_TRUE(f.drawn);
        EXPECT_NEAR(f.cx, 2.1, kTol);
        EXPECT_NEAR(f.cy, 3.0, kTol);
        EXPECT_NEAR(f.cz, c.centreZ, kTol);
        EXPECT_NEAR(f.width, 0.1, kTol);
        EXPECT_NEAR(f.height, 0.2, kTol);
        EXPECT_NEAR(f.depth, 0.0, kTol);
        EXPECT_NEAR(f.r, 1.0, kTol);
        EXPECT_NEAR(f.b, 0.0, kTol);
        EXPECT_NEAR(f.a, 1.0, kTol);
        EXPECT_GE(f.g, c.greenMin - kTol);
        EXPECT_LE(f.g, c.greenMax + kTol);

        const Frame next = drawFrame(p);
        ASSERT_TRUE(next.drawn);
        EXPECT_LE(std::fabs(next.cx - f.cx), 0.04 + kTol);
        EXPECT_LE(std::fabs(next.cy - f.cy), 0.04 + kTol);
        EXPECT_GE(next.cz - f.cz, 0.02 - kTol);
        EXPECT_LE(next.cz - f.cz, 0.06 + kTol);
        EXPECT_NEAR(next.g, f.g, kTol);
    }
}

// The reset draws fade, green and the three velocities in that order, and a drawing draws
// the three jitters: with the generator replayed, the second frame is known exactly.
TEST_F(ExplosionTest, RandomValuesAreDrawnInTheirOrder) {
    Explosion p;
    gameSeed(99);
    const double fade = myRand(0.01, 0.05);
    const double green = myRand(0.3, 0.7);
    const double xi = myRand(-10, 10);
    const double yi = myRand(-10, 10);
    const double zi = myRand(10, 20);
    const double jx = myRand(-10, 10);
    const double jy = myRand(-10, 10);
    const double jz = myRand(0, 10);

    gameSeed(99);
    p.reinitialiser();
    p.prendreX(-1, 0.5);
    p.active();
    const Frame first = drawFrame(p);
    const Frame second = drawFrame(p);
    EXPECT_NEAR(first.g, green, kTol);
    EXPECT_NEAR(second.a, 1.0 - fade, kTol);
    EXPECT_NEAR(second.cx, -1 + 0.1 + (xi - jx) / 500, kTol);
    EXPECT_NEAR(second.cy, 0.5 + (yi - jy) / 500, kTol);
    EXPECT_NEAR(second.cz, 0.3 + (zi + jz) / 500, kTol);
}

// Drawn and called to reset every frame while alive, as the game does: the reset leaves a live
// particle alone, alpha falls by the fade each frame until the life goes below 0, and then the
// particle is spent: not drawn, not revived by active(), made idle by the next reset.
TEST_F(ExplosionTest, LifeCycleIdleAliveSpent) {
    Explosion p;
    p.reinitialiser();
    p.prendreX(0, 0);
    p.active();
    std::vector<double> alphas;
    for (int frame = 0; frame < 200 && p.existe(); ++frame) {
        const Frame f = drawFrame(p);
        ASSERT_TRUE(f.drawn);
        alphas.push_back(f.a);
        if (p.existe()) {
            p.reinitialiser();
        }
    }
    ASSERT_GE(alphas.size(), 2u);
    const double fade = alphas[0] - alphas[1];
    EXPECT_NEAR(alphas[0], 1.0, kTol);
    EXPECT_GE(fade, 0.01 - kTol);
    EXPECT_LE(fade, 0.05 + kTol);
    for (size_t k = 0; k < alphas.size(); ++k) {
        EXPECT_NEAR(alphas[k], 1.0 - k * fade, 1e-4) << "frame " << k;
    }
    // The last drawn life was 0 or more, and one more fade took it below 0.
    EXPECT_GE(alphas.back(), 0.0);
    EXPECT_LT(alphas.back() - fade, 1e-4);

    Explosion spent = p;
    spent.active();
    EXPECT_FALSE(spent.existe());
    EXPECT_FALSE(drawFrame(spent).drawn);

    spent.reinitialiser();
    EXPECT_FALSE(spent.existe());
    spent.active();
    const Frame again = drawFrame(spent);
    ASSERT_TRUE(again.drawn);
    EXPECT_NEAR(again.a, 1.0, kTol);
    EXPECT_NEAR(again.cz, 0.3, kTol);
}

// A life of exactly 0 still gets its last, transparent frame; just below 0 it is spent.
TEST_F(ExplosionTest, LifeOfExactlyZeroIsStillDrawn) {
    struct {
        double life;
        bool drawn;
    } const cases[] = {{0.0, true}, {-0.000001, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.life);
        Explosion p;
        p.reinitialiser();
        p.prendreX(1, 1);
        p.active();
        ExplosionTestAccess::setLife(p, c.life);
        EXPECT_EQ(p.existe(), c.drawn);
        const Frame f = drawFrame(p);
        EXPECT_EQ(f.drawn, c.drawn);
        if (f.drawn) {
            EXPECT_NEAR(f.a, 0.0, kTol);
        }
        EXPECT_FALSE(p.existe());
        p.reinitialiser();
        p.active();
        const Frame reborn = drawFrame(p);
        ASSERT_TRUE(reborn.drawn);
        EXPECT_NEAR(reborn.a, 1.0, kTol);
    }
}

// Blending is switched off after the particle (even if it was on), the colour stays the
// particle's, and the two translations cancel.
TEST_F(ExplosionTest, DrawingLeavesBlendOffItsColourAndTheMatrix) {
    Explosion p;
    p.reinitialiser();
    p.prendreX(-4.5, 7.25);
    p.active();
    glRotated(40, 0, 0, 1);
    glTranslated(1, -2, 3);
    glEnable(GL_BLEND);
    const testgl::GlState entry = testgl::glState();

    const Frame f = drawFrame(p);
    ASSERT_TRUE(f.drawn);
    glEnable(GL_BLEND);
    p.dessinerParticules();

    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    // Everything else as it was, the matrix up to the rounding its two translations leave.
    EXPECT_TRUE(testgl::sameGlState(entry, testgl::glState(), {"GL_BLEND", "colour"}, 1e-5));
    const auto colour = testgl::currentColor();
    EXPECT_NEAR(colour[0], 1.0, kTol);
    EXPECT_NEAR(colour[1], f.g, kTol);
    EXPECT_NEAR(colour[2], 0.0, kTol);
    // The second drawing was one fade further on.
    EXPECT_LT(colour[3], 1.0 - 0.01 + kTol);
    EXPECT_GT(colour[3], 1.0 - 0.05 - kTol);
}

// First seed at which the generator's first value is `want`.
unsigned seedGiving(int want) {
    for (unsigned seed = 1; seed < (1u << 24); ++seed) {
        gameSeed(seed);
        if (gameRand() == want) {
            return seed;
        }
    }
    return 0;
}

// Exactly min when the generator gives 0 and exactly max when it gives 32767.
TEST(MyRand, HitsBothEndsExactly) {
    const unsigned low = seedGiving(0);
    const unsigned high = seedGiving(kGameRandMax);
    ASSERT_NE(low, 0u);
    ASSERT_NE(high, 0u);
    struct {
        double min, max;
    } const ranges[] = {{0.01, 0.05}, {0.8, 0.99}, {0.3, 0.7}, {-10, 10},
                        {10, 20},     {0, 10},     {5, 5}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.min);
        gameSeed(low);
        EXPECT_EQ(myRand(r.min, r.max), r.min);
        gameSeed(high);
        EXPECT_EQ(myRand(r.min, r.max), r.max);
    }
}

// Over many draws the values stay inside the range and spread across all of it.
TEST(MyRand, StaysWithinAndCoversTheRange) {
    gameSeed(31337);
    double lo = 100, hi = -100;
    for (int i = 0; i < 20000; ++i) {
        const double v = myRand(-10, 10);
        ASSERT_GE(v, -10.0);
        ASSERT_LE(v, 10.0);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_LT(lo, -9.9);
    EXPECT_GT(hi, 9.9);
}

double scaled(int reduced, double min, double max) {
    return min + static_cast<double>(reduced) / kGameRandMax * (max - min);
}

// myRand() takes exactly one value from the C library's rand(): a seed given with srand()
// decides it, and rand() goes on from the value after it.
TEST(MyRand, TakesOneValueFromTheCLibrary) {
    const std::vector<int> want = testgl::reducedRandAfter(1234, 2);
    std::srand(1234);
    EXPECT_EQ(myRand(0, 1), scaled(want[0], 0, 1));
    EXPECT_EQ(std::rand() >> 16, want[1]);

    // The same seed twice, the same values twice.
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<int> values = testgl::reducedRandAfter(99, 20);
        std::srand(99);
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(myRand(-10, 10), scaled(values[i], -10, 10)) << "pass " << pass << ", " << i;
        }
    }
}

// An idle particle's five values are the next five of rand(), and no more are taken.
TEST_F(ExplosionTest, IdleParticleTakesFiveValuesFromTheCLibrary) {
    Explosion p;
    const std::vector<int> want = testgl::reducedRandAfter(555, 6);
    std::srand(555);
    p.reinitialiser();
    EXPECT_EQ(std::rand() >> 16, want[5]);
    const Explosion::State st = p.state();
    EXPECT_EQ(st.fade, scaled(want[0], 0.01, 0.05));
    EXPECT_EQ(st.g, scaled(want[1], 0.3, 0.7));
    EXPECT_EQ(st.xi, scaled(want[2], -10, 10));
    EXPECT_EQ(st.yi, scaled(want[3], -10, 10));
    EXPECT_EQ(st.zi, scaled(want[4], 10, 20));
}

} // namespace
