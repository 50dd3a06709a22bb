// The window resized by the window manager and switched to full screen and back (F11):
// the picture at the game's aspect with bars beside it, the texts inside the picture, and
// the textures and sounds still there afterwards. Its own program: it changes the video
// mode of its window, and goes full screen over the whole shared screen.
#include "game/frame.h"
#include "game/input.h"
#include "game/options.h"
#include "game/window.h"
#include "tests/support/events.h"
#include "tests/support/gl_test.h"
#include "tests/support/test_game.h"

#include <GL/gl.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(PictureRect, AsLargeAsFitsAtFourToThreeCentred) {
    struct Case {
        int w, h;
        PictureRect want;
    } cases[] = {
        {640, 480, {0, 0, 640, 480}},    // the usual window: the whole of it
        {1280, 720, {160, 0, 960, 720}}, // wider: bars left and right
        {800, 800, {0, 100, 800, 600}},  // taller: bars above and below
        {1281, 961, {0, 0, 1281, 960}},  // rounding keeps it inside
        {64, 64, {0, 8, 64, 48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const PictureRect r = pictureRect(c.w, c.h);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.width, c.want.width);
        EXPECT_EQ(r.height, c.want.height);
    }
}

// --size WIDTHxHEIGHT: a window's size in pixels, 64 to 16384 each, or a refusal that
// names what was given.
TEST(SizeOption, ReadOrRefused) {
    struct Case {
        const char* value;
        int width, height; // 0 x 0: refused
    } cases[] = {
        {"1280x720", 1280, 720}, {"64x64", 64, 64},   {"16384x16384", 16384, 16384},
        {"63x480", 0, 0},        {"640x16385", 0, 0}, {"640", 0, 0},
        {"640x480x2", 0, 0},     {"-640x480", 0, 0},  {"x480", 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const char* argv[] = {"dodgecrater", "--size", c.value};
        const Options o = parseOptions(3, argv);
        if (c.width) {
            EXPECT_EQ(o.action, Options::Action::Play);
            EXPECT_EQ(o.width, c.width);
            EXPECT_EQ(o.height, c.height);
        } else {
            EXPECT_EQ(o.action, Options::Action::Refuse);
            EXPECT_NE(o.error.find("--size"), std::string::npos) << o.error;
        }
    }
    const char* missing[] = {"dodgecrater", "--size"};
    EXPECT_EQ(parseOptions(2, missing).action, Options::Action::Refuse);
}

// The whole window as 0xRRGGBB, bottom row first, whatever the viewport.
std::vector<Uint32> wholeWindow(int w, int h) {
    std::vector<GLubyte> rgb(static_cast<size_t>(w) * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    std::vector<Uint32> px(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < px.size(); ++i) {
        px[i] = (Uint32{rgb[3 * i]} << 16) | (Uint32{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
    }
    return px;
}

class Window : public ::testing::Test {
  protected:
    void SetUp() override {
        testgl::ensureWindow(640, 480, SDL_RESIZABLE);
        state = testgl::makeTestGame(clock);
        state->ecran = SDL_GetVideoSurface();
        clock = 10000;
        testgl::graceOverAt(*state, 9000);
        state->roquetteZappees = 8047;
    }
    void TearDown() override { SDL_ShowCursor(SDL_ENABLE); }

    // A frame to the picture it would show, the whole window read.
    std::vector<Uint32> frame() {
        std::vector<Uint32> px;
        for (const FrameStep& step : kFrameSteps) {
            if (std::string(step.name) == "present") {
                px = wholeWindow(state->ecran->w, state->ecran->h);
            }
            step.run(*state);
        }
        return px;
    }

    // The picture drawn textured: a flat-shaded scene has a few dozen colours.
    static size_t colours(const std::vector<Uint32>& px) {
        return std::set<Uint32>(px.begin(), px.end()).size();
    }

    Uint32 clock = 0;
    std::unique_ptr<GameState> state;
};

TEST_F(Window, ResizedThenFullScreenAndBack) {
    GameState& s = *state;
    if (std::getenv("DODGECRATER_EXPECT_COMPAT")) {
        // sdl12-compat calls itself 1.2.50 and later; the classic library stopped at 1.2.15.
        ASSERT_GE(SDL_Linked_Version()->patch, 50) << "sdl12-compat was asked for, not loaded";
    }
    struct Size {
        int w, h;
    } sizes[] = {{1280, 720}, {800, 800}};
    for (const Size& z : sizes) {
        SCOPED_TRACE(testing::Message() << z.w << " x " << z.h);
        SDL_Event e{};
        e.type = SDL_VIDEORESIZE;
        e.resize.w = z.w;
        e.resize.h = z.h;
        handleEvent(s, e);
        applyWindowChanges(s);
        ASSERT_EQ(s.ecran->w, z.w);
        ASSERT_EQ(s.ecran->h, z.h);
        const PictureRect r = pictureRect(z.w, z.h);
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        EXPECT_EQ(vp[0], r.x);
        EXPECT_EQ(vp[1], r.y);
        EXPECT_EQ(vp[2], r.width);
        EXPECT_EQ(vp[3], r.height);
        EXPECT_EQ(s.hud.fontPoints, hudLayout(r.width, r.height).fontPoints);

        // The first frame after a resize may still go to the drawable of the old size,
        // which the GL follows at the swap; the one after is what stays on screen.
        frame();
        const std::vector<Uint32> px = frame();
        size_t barLit = 0, picture = 0, pictureBlack = 0, white = 0, whiteOutside = 0;
        for (int y = 0; y < z.h; ++y) {
            for (int x = 0; x < z.w; ++x) {
                const Uint32 v = px[static_cast<size_t>(y) * z.w + x];
                const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                if (!inside) {
                    barLit += v != 0;
                } else {
                    ++picture;
                    pictureBlack += v == 0;
                }
                if (v == 0xFFFFFF && y < r.y + r.height / 8) {
                    ++white; // the score's glyphs, at the bottom
                    whiteOutside += !inside;
                }
            }
        }
        EXPECT_EQ(barLit, 0u) << "the bars are black";
        EXPECT_LT(pictureBlack, picture / 50) << "the picture fills its place";
        EXPECT_GT(white, 200u) << "the score is drawn";
        EXPECT_EQ(whiteOutside, 0u) << "inside the picture";
        EXPECT_GT(colours(px), 2000u) << "textured";
    }

    // F11: full screen, then the window again, at the size it had.
    const GLuint metal = s.textureMetal;
    ASSERT_NE(metal, 0u);
    for (bool full : {true, false}) {
        SCOPED_TRACE(full ? "full screen" : "back in the window");
        handleEvent(s, testev::keyEvent(SDL_KEYDOWN, SDLK_F11));
        handleEvent(s, testev::keyEvent(SDL_KEYUP, SDLK_F11));
        applyWindowChanges(s);
        EXPECT_EQ((s.ecran->flags & SDL_FULLSCREEN) != 0, full);
        EXPECT_EQ(s.ecran->w, full ? 1280 : 800);
        EXPECT_EQ(s.ecran->h, full ? 1024 : 800);
        EXPECT_TRUE(glIsTexture(metal)) << "the textures are kept";
        frame();
        const std::vector<Uint32> px = frame();
        EXPECT_GT(colours(px), 2000u) << "textured";
        if (s.iFont) {
            EXPECT_TRUE(s.iFont->WereLoadedOk());
        }
    }
}

} // namespace
