// The fixed GL state and world that start-up leaves, and the arena as the GL receives it.
#include "game/fonctions.h"
#include "game/frame.h"
#include "tests/support/feedback_quads.h"
#include "tests/support/gl_state.h"
#include "tests/support/gl_test.h"
#include "tests/support/test_game.h"

#include <GL/glu.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(StartUp, LeavesTheFixedGlStateAndTheWorldReady) {
    testgl::ensureWindow();
    Uint32 clock = 0;
    auto state = testgl::makeTestGame(clock);
    GameState& s = *state;

    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    GLint v = 0;
    glGetIntegerv(GL_BLEND_SRC, &v);
    EXPECT_EQ(v, GL_SRC_ALPHA);
    glGetIntegerv(GL_BLEND_DST, &v);
    EXPECT_EQ(v, GL_ONE);
    glGetIntegerv(GL_PERSPECTIVE_CORRECTION_HINT, &v);
    EXPECT_EQ(v, GL_NICEST);
    glGetIntegerv(GL_POINT_SMOOTH_HINT, &v);
    EXPECT_EQ(v, GL_NICEST);
    glGetIntegerv(GL_MATRIX_MODE, &v);
    EXPECT_EQ(v, GL_PROJECTION);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &v);
    EXPECT_EQ(v, GL_MODULATE);

    const auto projection = testgl::currentMatrix(GL_PROJECTION_MATRIX);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPerspective(70, 4.0 / 3.0, 1, 1000);
    const auto expected = testgl::currentMatrix(GL_PROJECTION_MATRIX);
    glPopMatrix();
    EXPECT_LT(testgl::matrixDiff(projection, expected), 1e-12);

    char* caption = nullptr;
    SDL_WM_GetCaption(&caption, nullptr);
    ASSERT_NE(caption, nullptr);
    EXPECT_STREQ(caption, "Dodgecrater");
    int delay = 0, interval = 0;
    SDL_GetKeyRepeat(&delay, &interval);
    EXPECT_EQ(delay, 10);
    EXPECT_EQ(interval, 10);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);

    EXPECT_EQ(s.continuer, 1);
    ASSERT_TRUE(s.controle.has_value());
    EXPECT_EQ(s.controle->getCubeLife(), 3.0);
    EXPECT_TRUE(s.controle->existeRoquette(0));
    for (int j = 1; j < Controle::kRockets; ++j) {
        EXPECT_FALSE(s.controle->existeRoquette(j)) << j;
    }
    EXPECT_TRUE(s.controle->existeVie());
    EXPECT_TRUE(s.particules.has_value());
    EXPECT_TRUE(s.particulesBleu.has_value());
    EXPECT_TRUE(s.iFont.has_value());
    EXPECT_FALSE(s.clic);
    EXPECT_EQ(s.tempsActuel + s.tempsPrecedent + s.tempsActuel2 + s.tempsPrecedent2, 0);
    EXPECT_EQ(s.roquetteZappees + s.roquetteZapEncre, 0);
    SDL_ShowCursor(SDL_ENABLE);
}

class Arena : public ::testing::Test {
  protected:
    void SetUp() override {
        testgl::ensureWindow();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
};

// The arena's shape, checked by what it must be rather than against a copy of its
// corners: a 20 x 20 floor at z = -1; walls 2 high on three sides, under a rim 2 wide
// at z = 1 on all four; on the +x side, where the camera stands, no inner wall but an
// outer face at x = 12 dropping to z = -6. Every face is an axis-aligned rectangle whose
// texture repeats every 2 units along the ground and once up a wall.
TEST_F(Arena, FloorWallsAndRimHaveTheirShapeAndTextureRepeat) {
    GLuint floor = 0, walls = 0;
    const auto prims = testgl::captureFeedback([&] { dessiner(&floor, &walls); }, 16);
    std::vector<testgl::Quad> quads;
    std::string why;
    ASSERT_TRUE(testgl::quadsOf(prims, quads, &why)) << why;
    ASSERT_EQ(quads.size(), 9u) << "the floor and eight wall pieces";
    constexpr double kTol = 1e-3;

    // Each face as the box it spans: {min x, max x, min y, max y, min z, max z}.
    using Box = std::array<double, 6>;
    std::vector<Box> boxes;
    for (size_t q = 0; q < quads.size(); ++q) {
        Box b{1e9, -1e9, 1e9, -1e9, 1e9, -1e9};
        for (size_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << "quad " << q << " corner " << k);
            const testgl::Vertex& v = quads[q][k];
            const testgl::Vertex& w = quads[q][(k + 1) % 4];
            b = {std::min(b[0], v.x), std::max(b[1], v.x), std::min(b[2], v.y),
                 std::max(b[3], v.y), std::min(b[4], v.z), std::max(b[5], v.z)};
            EXPECT_LE(std::fabs(v.x), 12 + kTol);
            EXPECT_LE(std::fabs(v.y), 12 + kTol);
            EXPECT_GE(v.z, -6 - kTol);
            EXPECT_LE(v.z, 1 + kTol);
            // An edge runs along one axis, and the texture along one of its coordinates.
            const double dx = std::fabs(w.x - v.x), dy = std::fabs(w.y - v.y),
                         dz = std::fabs(w.z - v.z);
            const double ds = std::fabs(w.s - v.s), dt = std::fabs(w.t - v.t);
            EXPECT_EQ((dx > kTol) + (dy > kTol) + (dz > kTol), 1);
            EXPECT_EQ((ds > kTol) + (dt > kTol), 1);
            EXPECT_NEAR(ds + dt, dz > kTol ? 1.0 : (dx + dy) / 2, kTol);
        }
        boxes.push_back(b);
    }
    auto expectFace = [&](const Box& want, const char* what) {
        int found = 0;
        for (const Box& b : boxes) {
            bool same = true;
            for (int i = 0; i < 6; ++i) {
                same = same && std::fabs(b[i] - want[i]) < kTol;
            }
            found += same ? 1 : 0;
        }
        EXPECT_EQ(found, 1) << what;
    };
    expectFace({-10, 10, -10, 10, -1, -1}, "the floor");
    expectFace({-10, 10, 10, 10, -1, 1}, "the inner wall at y = 10");
    expectFace({-10, 10, -10, -10, -1, 1}, "the inner wall at y = -10");
    expectFace({-10, -10, -10, 10, -1, 1}, "the inner wall at x = -10");
    expectFace({12, 12, -12, 12, -6, 1}, "the outer face at x = 12");
    expectFace({-10, 10, 10, 12, 1, 1}, "the rim at y 10 to 12");
    expectFace({-10, 10, -12, -10, 1, 1}, "the rim at y -12 to -10");
    expectFace({-12, -10, -12, 12, 1, 1}, "the rim at x -12 to -10");
    expectFace({10, 12, -12, 12, 1, 1}, "the rim at x 10 to 12");
    // The first quad is the floor, drawn with the floor texture.
    EXPECT_NEAR(boxes[0][4], -1, kTol);
    EXPECT_NEAR(boxes[0][5], -1, kTol);
}

TEST_F(Arena, BindsFloorThenWallsThroughThePointersAndChangesNothingElse) {
    // Two one-texel textures, red for the floor and blue for the walls, and a camera
    // that sees the floor in the middle of the window and the x = -10 wall above it.
    GLuint tex[3];
    glGenTextures(3, tex);
    const GLubyte red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 255},
                  green[4] = {0, 255, 0, 255};
    const GLubyte* colours[3] = {red, blue, green};
    for (int i = 0; i < 3; ++i) {
        glBindTexture(GL_TEXTURE_2D, tex[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, colours[i]);
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(70, 4.0 / 3.0, 1, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(6, 0, 4, 0, 0, 0, 0, 0, 1);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glColor3ub(255, 255, 255);

    GLuint floor = tex[0], walls = tex[1];
    const testgl::GlState before = testgl::glState();
    auto drawAndSample = [&](GLubyte mid[4], GLubyte top[4]) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        dessiner(&floor, &walls);
        glReadPixels(320, 240, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, mid);
        glReadPixels(320, 365, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, top);
    };
    GLubyte mid[4], top[4];
    drawAndSample(mid, top);
    EXPECT_EQ(mid[0], 255);
    EXPECT_EQ(mid[2], 0);
    EXPECT_EQ(top[2], 255) << "the far wall";
    EXPECT_EQ(testgl::boundTexture2D(), static_cast<GLint>(tex[1]));
    EXPECT_TRUE(testgl::sameGlState(before, testgl::glState(), {"texture binding"}));

    // A name changed between two calls is used by the next call.
    floor = tex[2];
    drawAndSample(mid, top);
    EXPECT_EQ(mid[1], 255);
    EXPECT_EQ(mid[0], 0);

    // A name of 0 draws untextured in the current colour.
    floor = 0;
    glColor3ub(10, 200, 30);
    drawAndSample(mid, top);
    EXPECT_EQ(mid[0], 10);
    EXPECT_EQ(mid[1], 200);
    EXPECT_NEAR(testgl::currentColor()[1], 200.0 / 255.0, 1e-6) << "the colour is left alone";
    glDeleteTextures(3, tex);
}

} // namespace
