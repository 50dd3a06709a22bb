// A pool drawn in one batch against the same pool drawn particle by particle: the same
// triangles, colours, picture, random draws and GL state afterwards.
#include "effects/Explosion.h"
#include "tests/support/gl_state.h"
#include "tests/support/gl_test.h"
#include "util/gamerand.h"

#include <GL/glu.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A pool in every state: some particles alive at various ages, some spent, some idle.
std::vector<Explosion> mixedPool() {
    gameSeed(99);
    std::vector<Explosion> pool(300);
    for (size_t i = 0; i < 200; ++i) {
        pool[i].prendreX(-3.0 + 0.01 * i, 2.0 - 0.02 * i);
        pool[i].reinitialiser();
        pool[i].active();
    }
    for (int frame = 0; frame < 25; ++frame) {
        for (size_t i = 0; i < 150; ++i) { // the first 150 age; some of them run out
            pool[i].dessinerParticules();
        }
    }
    return pool;
}

void oneByOne(std::vector<Explosion>& pool) {
    for (Explosion& p : pool) {
        p.dessinerParticules();
        p.reinitialiser();
    }
}

void batched(std::vector<Explosion>& pool) {
    Explosion::drawPool(pool.data(), pool.size());
}

struct Look {
    std::vector<testgl::Primitive> prims;
    std::vector<GLubyte> picture;
    int nextRandom;
    testgl::GlState after; // the GL state the drawing left
};

Look look(void (*draw)(std::vector<Explosion>&), std::vector<Explosion> pool) {
    Look l;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTexCoord2d(0.25, 0.75); // the texel every particle shows
    std::vector<Explosion> copy = pool;
    gameSeed(7);
    l.prims = testgl::captureFeedback([&] { draw(copy); }, 16);

    // The picture, under the game's camera and blending.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(70, 4.0 / 3.0, 1, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(6, 0, 4, 0, 0, 0, 0, 0, 1);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glClearColor(0.1f, 0.1f, 0.2f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor4d(1, 1, 1, 1);
    gameSeed(7);
    draw(pool);
    l.picture.resize(640 * 480 * 3);
    glReadPixels(0, 0, 640, 480, GL_RGB, GL_UNSIGNED_BYTE, l.picture.data());
    l.nextRandom = gameRand();
    l.after = testgl::glState();
    glClearColor(0, 0, 0, 0);
    return l;
}

TEST(ParticlePool, BatchMatchesParticleByParticle) {
    testgl::ensureWindow();
    const std::vector<Explosion> pool = mixedPool();
    glEnable(GL_BLEND); // both leave blending off, whatever it was
    const Look a = look(oneByOne, pool);
    glEnable(GL_BLEND);
    const Look b = look(batched, pool);

    const auto va = testgl::allVertices(a.prims), vb = testgl::allVertices(b.prims);
    ASSERT_GT(va.size(), 100u) << "the pool has live particles";
    ASSERT_EQ(a.prims.size(), b.prims.size());
    ASSERT_EQ(va.size(), vb.size());
    for (size_t i = 0; i < va.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(va[i].x, vb[i].x, 1e-4);
        EXPECT_NEAR(va[i].y, vb[i].y, 1e-4);
        EXPECT_NEAR(va[i].z, vb[i].z, 1e-4);
        EXPECT_FLOAT_EQ(va[i].g, vb[i].g);
        EXPECT_FLOAT_EQ(va[i].a, vb[i].a);
        EXPECT_FLOAT_EQ(va[i].s, 0.25f);
        EXPECT_FLOAT_EQ(vb[i].s, 0.25f);
    }
    size_t differing = 0;
    for (size_t i = 0; i < a.picture.size(); ++i) {
        differing += a.picture[i] != b.picture[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u) << "the same picture";
    EXPECT_EQ(a.nextRandom, b.nextRandom) << "the same random draws";
    // The same state left behind, blending off. Particle by particle, the paired
    // translations leave float rounding in the matrix; the batch leaves it untouched.
    EXPECT_TRUE(testgl::sameGlState(a.after, b.after, {}, 1e-4));
    EXPECT_EQ(b.after.at("GL_BLEND"), std::vector<double>{0});
}

TEST(ParticlePool, NoLiveParticleMeansNoGlCall) {
    testgl::ensureWindow();
    std::vector<Explosion> idle(50);
    glEnable(GL_BLEND);
    glColor4d(0.5, 0.25, 0.125, 1);
    const testgl::GlState before = testgl::glState();
    const auto prims = testgl::captureFeedback([&] { batched(idle); }, 16);
    EXPECT_TRUE(prims.empty());
    EXPECT_TRUE(testgl::sameGlState(before, testgl::glState()));
    glDisable(GL_BLEND);
}

} // namespace
