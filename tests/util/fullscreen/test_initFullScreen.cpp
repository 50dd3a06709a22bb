// The full-screen switch. It changes the display, so it runs as a program of its own,
// and each test starts and stops SDL video itself.
#include "util/sdlglutils.h"
#include "util/sdlinit.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Values no mode has, to see that nothing was written.
constexpr GLuint kUntouchedW = 12345;
constexpr GLuint kUntouchedH = 54321;

SDL_Rect** const kAnySize = reinterpret_cast<SDL_Rect**>(-1);

TEST(InitFullScreen, WithoutVideoFailsAndWritesNothing) {
    ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    GLuint w = kUntouchedW, h = kUntouchedH;
    EXPECT_EQ(initFullScreen(&w, &h), -1);
    EXPECT_EQ(w, kUntouchedW);
    EXPECT_EQ(h, kUntouchedH);
}

TEST(InitFullScreen, AnySizeAnswerLeavesIntegersAndDisplayAlone) {
    // SDL's dummy driver answers that any size is allowed.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_EQ(SDL_ListModes(nullptr, SDL_FULLSCREEN | SDL_OPENGL), kAnySize);
    GLuint w = kUntouchedW, h = kUntouchedH;
    EXPECT_EQ(initFullScreen(&w, &h), 0);
    EXPECT_EQ(w, kUntouchedW);
    EXPECT_EQ(h, kUntouchedH);
    EXPECT_EQ(SDL_GetVideoSurface(), nullptr);
    SDL_Quit();
    unsetenv("SDL_VIDEODRIVER");
}

// On the X display (the virtual one in the test run), which lists its screen size.
class ListedModes : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("SDL_VIDEODRIVER");
        ASSERT_EQ(initVideoWithRetry(SDL_INIT_VIDEO), 0) << "no display: " << SDL_GetError();
        char driver[32] = "";
        SDL_VideoDriverName(driver, sizeof driver);
        if (std::string(driver) != "x11") {
            GTEST_SKIP() << "video driver " << driver << ", not x11";
        }
        SDL_Rect** modes = SDL_ListModes(nullptr, SDL_FULLSCREEN | SDL_OPENGL);
        if (modes == nullptr || modes == kAnySize) {
            GTEST_SKIP() << "this X server gives no list of full-screen modes";
        }
        m_largestW = modes[0]->w;
        m_largestH = modes[0]->h;
        for (int k = 1; modes[k]; ++k) {
            ASSERT_LE(modes[k]->w * modes[k]->h, m_largestW * m_largestH);
        }
    }
    void TearDown() override { SDL_Quit(); }

    // The display now shows a full-screen OpenGL surface of the largest mode.
    void expectSwitched() {
        const SDL_Surface* screen = SDL_GetVideoSurface();
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->w, m_largestW);
        EXPECT_EQ(screen->h, m_largestH);
        EXPECT_TRUE(screen->flags & SDL_FULLSCREEN);
        EXPECT_TRUE(screen->flags & SDL_OPENGL);
        EXPECT_TRUE(glGetString(GL_RENDERER));
    }

    int m_largestW = 0;
    int m_largestH = 0;
};

TEST_F(ListedModes, BothPointersNullStillSwitches) {
    EXPECT_EQ(initFullScreen(nullptr, nullptr), 0) << SDL_GetError();
    expectSwitched();
}

TEST_F(ListedModes, SizeOfTheLargestModeIsWrittenWherePointed) {
    GLuint w = kUntouchedW, h = kUntouchedH;
    EXPECT_EQ(initFullScreen(&w, &h), 0) << SDL_GetError();
    EXPECT_EQ(w, static_cast<GLuint>(m_largestW));
    EXPECT_EQ(h, static_cast<GLuint>(m_largestH));
    expectSwitched();

    GLuint onlyW = kUntouchedW, onlyH = kUntouchedH;
    EXPECT_EQ(initFullScreen(&onlyW, nullptr), 0);
    EXPECT_EQ(initFullScreen(nullptr, &onlyH), 0);
    EXPECT_EQ(onlyW, static_cast<GLuint>(m_largestW));
    EXPECT_EQ(onlyH, static_cast<GLuint>(m_largestH));
}

} // namespace
