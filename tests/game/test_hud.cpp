// The score over the frame: its place and size for the picture, the 640 x 480 window's
// score unchanged, and a score that neither hides the scene around its glyphs nor is
// hidden by what stands in front of the camera.
#include "game/frame.h"
#include "game/hud.h"
#include "tests/support/gl_state.h"
#include "tests/support/gl_test.h"
#include "tests/support/overlay_pixels.h"
#include "tests/support/test_game.h"
#include "util/gamerand.h"

#include <GL/gl.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

constexpr long kWideScore = 8047; // digits with holes, bars and round sides

TEST(HudLayout, TheWindowsLayoutScaledByTheHeightInALargerPicture) {
    struct Case {
        int width, height;
        int fontPoints, hintPoints, scoreX, scoreY;
    } cases[] = {
        {640, 480, 37, 18, 220, 10},   // the window
        {1280, 1024, 79, 38, 440, 21}, // the full screen: 1024 / 480 up, 1280 / 640 across
        {1024, 768, 59, 29, 352, 16},
        {320, 240, 37, 18, 220, 10}, // never smaller than the window's
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.width << " x " << k.height);
        const HudLayout l = hudLayout(k.width, k.height);
        EXPECT_EQ(l.fontPoints, k.fontPoints);
        EXPECT_EQ(l.hintPoints, k.hintPoints);
        EXPECT_EQ(l.scoreX, k.scoreX);
        EXPECT_EQ(l.scoreY, k.scoreY);
        const double scale = k.width < 640 ? 1.0 : k.height / 480.0;
        EXPECT_DOUBLE_EQ(l.pausedRise, 18.0 * scale);
        EXPECT_DOUBLE_EQ(l.hintDrop, HudLayout{}.hintDrop * scale);
    }
}

class ScoreOverTheFrame : public ::testing::Test {
  protected:
    void SetUp() override { testgl::ensureWindow(640, 480); }
    void TearDown() override { SDL_ShowCursor(SDL_ENABLE); }

    // The game as start-up leaves it, then the same scene whenever it is built: every
    // rocket in play along the arena in lanes of a fixed seed, the pickup on its way.
    std::unique_ptr<GameState> scene() {
        gameSeed(77); // the particles draw their first values as they are built
        auto s = testgl::makeTestGame(clock);
        Controle& c = *s->controle;
        gameSeed(2024);
        for (int j = 0; j < kRocketsInPlay; ++j) {
            c.activerRoquette(j);
            c.retournerRoquette(j); // a lane of this seed, for rocket 0 too
            c.retourneRoquetteZap(j);
            for (int k = 0; k < 7 * j; ++k) {
                c.deplacerRoquette(j);
            }
        }
        c.retournerVie();
        c.activerVie();
        for (int k = 0; k < 20; ++k) {
            c.deplacerVie();
        }
        clock = 80000;
        testgl::graceOverAt(*s, 79000);
        SDL_Event drop;
        while (SDL_PollEvent(&drop)) {
        }
        return s;
    }

    static void die(GameState& s, double x, double y, int tint, long finalScore) {
        Controle& c = *s.controle;
        testgl::moveCubeTo(c, x, y);
        while (c.getCubeLife() > 0) {
            c.prendreDegatsCube(false);
        }
        s.roquetteZapEncre = static_cast<int>(finalScore);
        s.roquetteZappees = 0;
        s.tempsActuel3 = static_cast<int>(s.tempsActuel);
        s.tempsPrecedent3 = s.tempsActuel3 - tint * kTintStepMs;
    }

    // One frame, step by step, with or without its score; the picture it would present.
    static testgl::Picture frame(GameState& s, bool withScore) {
        testgl::Picture p;
        for (const FrameStep& step : kFrameSteps) {
            const std::string name = step.name;
            if (name == "present") {
                p = testgl::backBuffer();
                continue;
            }
            if (name == "score text" && !withScore) {
                continue;
            }
            step.run(s);
        }
        return p;
    }

    Uint32 clock = 0;
};

// The score of the window is the one it always was: the same font size, the same place,
// the same glyph pixels; around them only its dark outline is new.
TEST_F(ScoreOverTheFrame, TheWindowsScoreIsUnchangedTexelForTexel) {
    auto s = scene();
    GPFont before("data/font.ttf", 37);
    ASSERT_TRUE(before.WereLoadedOk());
    glMatrixMode(GL_MODELVIEW);
    const testgl::Picture old = testgl::drawnAlone([&] {
        glLoadIdentity();
        glColor3ub(255, 255, 255);
        glTranslated(220, 10, 0);
        before.Print2D("%ld", 1234567890L);
        glLoadIdentity();
    });
    const testgl::Picture now =
        testgl::drawnAlone([&] { drawScore(*s->iFont, s->hud, 1234567890L); });
    size_t solid = 0, solidSame = 0, lighter = 0, outlineTooLight = 0;
    for (size_t p = 0; p < old.px.size(); ++p) {
        if (old.px[p] == 0xFFFFFF) {
            ++solid;
            solidSame += now.px[p] == 0xFFFFFF;
        }
        // Each channel of a glyph's soft edge is at least what it was: the outline lies
        // under it.
        for (int shift : {0, 8, 16}) {
            lighter += ((now.px[p] >> shift) & 0xFF) < ((old.px[p] >> shift) & 0xFF);
        }
        outlineTooLight += old.px[p] == 0 && (now.px[p] & 0xFF) > 16;
    }
    EXPECT_GT(solid, 500u) << "a score was drawn";
    EXPECT_EQ(solidSame, solid);
    EXPECT_EQ(lighter, 0u);
    EXPECT_EQ(outlineTooLight, 0u) << "beyond the glyphs, only the dark outline";
    EXPECT_GT(std::count_if(now.px.begin(), now.px.end(), [](Uint32 v) { return v != 0; }),
              std::count_if(old.px.begin(), old.px.end(), [](Uint32 v) { return v != 0; }) + 300)
        << "an outline was drawn";
}

// In the middle of a frame's state (the camera placed, the scene tinted, the depth test on),
// the score changes nothing that the frame or the next one uses.
TEST_F(ScoreOverTheFrame, DrawingTheScoreLeavesTheGlStateAsItFoundIt) {
    auto s = scene();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslated(3, -2, 1);
    glColor3ub(255, 40, 40);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    const testgl::GlState before = testgl::glState();
    drawScore(*s->iFont, s->hud, kWideScore);
    EXPECT_TRUE(testgl::sameGlState(before, testgl::glState()));
}

// Inside a digit's quad, the pixels its glyph does not cover show the scene as the frame
// drew it without the score; the glyph's own pixels are the score's white.
TEST_F(ScoreOverTheFrame, HidesNothingButItsGlyphs) {
    struct Scene {
        const char* name;
        bool alive;
    } scenes[] = {{"playing", true}, {"game over, the tint fading", false}};
    for (const Scene& sc : scenes) {
        SCOPED_TRACE(sc.name);
        auto a = scene(), b = scene();
        for (GameState* s : {a.get(), b.get()}) {
            if (sc.alive) {
                s->roquetteZappees = kWideScore;
            } else {
                die(*s, -5.0, 6.0, 120, kWideScore);
            }
        }
        const testgl::Picture with = frame(*a, true);
        const testgl::Picture without = frame(*b, false);
        ASSERT_EQ(a->scoreText, kWideScore);
        // Everything the frame lays over its picture: the score, and at game over its lines.
        const auto draw = [&] {
            drawScore(*a->iFont, a->hud, kWideScore);
            if (!sc.alive) {
                drawGameOver(*a->iFont, *a->hintFont, a->hud, false, kWideScore, -1);
            }
        };
        const auto quads = testgl::windowFeedback(draw);
        const testgl::Picture alone = testgl::drawnAlone(draw);
        const std::vector<bool> glyph = testgl::coveredBy(draw);
        const std::vector<bool> inQuad = testgl::pixelsInside(quads, with.width, with.height);

        size_t changed = 0, clearInQuads = 0, blackBehind = 0, solid = 0, solidWhite = 0;
        for (size_t p = 0; p < with.px.size(); ++p) {
            if (!glyph[p]) {
                changed += with.px[p] != without.px[p];
                if (inQuad[p]) {
                    ++clearInQuads;
                    blackBehind += without.px[p] == 0;
                }
            } else if (alone.px[p] == 0xFFFFFF) {
                ++solid;
                solidWhite += with.px[p] == 0xFFFFFF;
            }
        }
        EXPECT_EQ(changed, 0u) << "pixels the glyphs do not cover, changed by the score";
        // The fixture can show the fault: glyph quads with clear texels, over a scene that
        // is not black there.
        EXPECT_GT(clearInQuads, 300u);
        EXPECT_LT(blackBehind, clearInQuads / 20);
        EXPECT_GT(solid, 300u);
        EXPECT_EQ(solidWhite, solid) << "the glyphs show in full";
    }
}

// Dead with the crate against the back wall, the low camera looks at bricks nearer than
// the overlay's depth: every digit still shows.
TEST_F(ScoreOverTheFrame, AWallBeforeTheGameOverCameraHidesNoDigit) {
    auto s = scene();
    die(*s, -8.8, 0.0, 0, kWideScore);
    const testgl::Picture with = frame(*s, true);
    std::vector<GLfloat> depth(static_cast<size_t>(with.width) * with.height);
    glReadPixels(0, 0, with.width, with.height, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    const testgl::Picture alone =
        testgl::drawnAlone([&] { drawScore(*s->iFont, s->hud, kWideScore); });

    size_t solid = 0, solidWhite = 0, nearer = 0, covered = 0;
    for (size_t p = 0; p < with.px.size(); ++p) {
        if (alone.px[p] != 0) {
            ++covered;
            nearer += depth[p] < 0.5f; // the depth the overlay's glyphs lie at
        }
        if (alone.px[p] == 0xFFFFFF) {
            ++solid;
            solidWhite += with.px[p] == 0xFFFFFF;
        }
    }
    ASSERT_GT(solid, 300u);
    EXPECT_EQ(nearer, covered) << "the wall stands nearer than the text, under all of it";
    EXPECT_EQ(solidWhite, solid) << "every digit shows";
}

} // namespace
