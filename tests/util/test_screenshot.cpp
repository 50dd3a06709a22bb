// Screenshots: the viewport saved upright to a BMP file, or nothing at all.
#include "tests/support/gl_test.h"
#include "util/sdlglutils.h"

#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

namespace {

constexpr int kWindowW = 640;
constexpr int kWindowH = 480;

struct Rgb {
    Uint8 r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kGrey{128, 128, 128};

// Coordinates are window coordinates with the origin at the bottom left, as OpenGL counts them.
// glClear ignores the viewport and obeys only the scissor box, so a scissored clear paints an
// exact rectangle wherever the viewport lies. The scissor test is switched off again because it
// would clip later clears.
void fillRect(int x, int y, int w, int h, Rgb c) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

// Quarters of the viewport as they should appear in the saved image, whose rows run
// from the top: red top left, green top right, blue bottom left, white bottom right.
constexpr Rgb kWhite{255, 255, 255};
Rgb expectedQuarter(int x, int y, int w, int h) {
    // An odd height gives its extra row to the top half, matching drawQuarters. With h = 121 the
    // red and green fills are 61 rows tall, so image rows 0 to 60 count as top and blue starts at
    // row 61.
    const bool top = y < h - h / 2;
    const bool left = x < w / 2;
    return top ? (left ? kRed : kGreen) : (left ? kBlue : kWhite);
}

void drawQuarters(const GLint vp[4]) {
    const int w = vp[2], h = vp[3];
    // Grey belongs to no quarter, so a capture that starts at the wrong corner or reaches past the
    // viewport brings in pixels that match nothing expected.
    fillRect(0, 0, kWindowW, kWindowH, kGrey);
    // OpenGL's y grows upward, so the fills at vp[1] are the bottom of the picture and must land
    // in the last rows of the saved image.
    fillRect(vp[0], vp[1], w / 2, h / 2, kBlue);
    fillRect(vp[0] + w / 2, vp[1], w - w / 2, h / 2, kWhite);
    fillRect(vp[0], vp[1] + h / 2, w / 2, h - h / 2, kRed);
    fillRect(vp[0] + w / 2, vp[1] + h / 2, w - w / 2, h - h / 2, kGreen);
}

Rgb pixel(SDL_Surface* s, int x, int y) {
    const Uint8* p =
        static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
    Uint32 value = 0;
    // Copies only the bytes one pixel has, 3 in a 24-bit surface. The zeroed value keeps the
    // remaining byte defined, and memcpy avoids an unaligned 32-bit read.
    std::memcpy(&value, p, s->format->BytesPerPixel);
    Rgb c{};
    SDL_GetRGB(value, s->format, &c.r, &c.g, &c.b);
    return c;
}

class Screenshot : public ::testing::Test {
  protected:
    void SetUp() override {
        testgl::ensureWindow();
        glViewport(0, 0, kWindowW, kWindowH);
    }
    // A failed ASSERT returns from the test body at once and skips the reset at the end of the
    // loop, so the viewport is restored here as well.
    void TearDown() override { glViewport(0, 0, kWindowW, kWindowH); }
};

TEST_F(Screenshot, SavesTheViewportUpright) {
    const std::string dir = testgl::tempDir("shot");
    const struct {
        const char* what;
        GLint viewport[4];
        GLint packAlignment;
    } cases[] = {
        {"whole window", {0, 0, kWindowW, kWindowH}, 4},
        {"offset viewport", {100, 40, 200, 120}, 4},
        // 201 pixels make rows of 804 bytes: a pack alignment of 8 must not pad them.
        {"odd width, caller's alignment 8", {37, 11, 201, 121}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        drawQuarters(c.viewport);
        glViewport(c.viewport[0], c.viewport[1], c.viewport[2], c.viewport[3]);
        glPixelStorei(GL_PACK_ALIGNMENT, c.packAlignment);
        const std::string path = dir + "/shot.bmp";
        ASSERT_EQ(takeScreenshot(path.c_str()), 0) << SDL_GetError();
        // The pack alignment is the caller's state: whatever takeScreenshot sets for its own read
        // must be put back. The case with 8 shows this, as 4 is also OpenGL's initial value.
        GLint alignment = 0;
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, c.packAlignment);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);

        SDL_Surface* bmp = SDL_LoadBMP(path.c_str());
        ASSERT_TRUE(bmp) << SDL_GetError();
        const int w = c.viewport[2], h = c.viewport[3];
        EXPECT_EQ(bmp->w, w);
        EXPECT_EQ(bmp->h, h);
        // Guards the loop below, which would read outside the surface if the picture were smaller
        // than the viewport.
        if (bmp->w == w && bmp->h == h) {
            // Every pixel: a row read with the wrong stride shears the quarters' borders.
            int wrong = 0;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    // The counter grows only on a mismatch, because && stops before it otherwise.
                    // The first wrong pixel is described and the rest are just counted, so a
                    // sheared image does not print thousands of failures.
                    if (!(pixel(bmp, x, y) == expectedQuarter(x, y, w, h)) && wrong++ == 0) {
                        ADD_FAILURE() << "first wrong pixel at (" << x << "," << y
                                      << "): " << pixel(bmp, x, y) << " instead of "
                                      << expectedQuarter(x, y, w, h);
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
        }
        SDL_FreeSurface(bmp);
        glViewport(0, 0, kWindowW, kWindowH);
    }
    // The cases share one file name, so a single entry must remain, with no temporary file beside
    // it.
    EXPECT_EQ(testgl::listDir(dir), std::set<std::string>{"shot.bmp"});
}

TEST_F(Screenshot, SecondCallOverwritesTheFirst) {
    const std::string dir = testgl::tempDir("shot");
    const std::string path = dir + "/same.bmp";
    fillRect(0, 0, kWindowW, kWindowH, kRed);
    ASSERT_EQ(takeScreenshot(path.c_str()), 0) << SDL_GetError();
    fillRect(0, 0, kWindowW, kWindowH, kGreen);
    ASSERT_EQ(takeScreenshot(path.c_str()), 0) << SDL_GetError();
    SDL_Surface* bmp = SDL_LoadBMP(path.c_str());
    ASSERT_TRUE(bmp) << SDL_GetError();
    // Opposite corners are enough here: any red left from the first call at either end of the
    // pixel data would show.
    EXPECT_EQ(pixel(bmp, 0, 0), kGreen);
    EXPECT_EQ(pixel(bmp, kWindowW - 1, kWindowH - 1), kGreen);
    SDL_FreeSurface(bmp);
    EXPECT_EQ(testgl::listDir(dir), std::set<std::string>{"same.bmp"});
}

TEST_F(Screenshot, UnwritablePathGivesMinusOneAndNoFile) {
    const std::string dir = testgl::tempDir("shot");
    ASSERT_EQ(mkdir((dir + "/taken").c_str(), 0777), 0);
    // Two different ways to fail: the parent folder does not exist, or the path itself names an
    // existing folder.
    const std::string cases[] = {dir + "/no/such/folder/shot.bmp", dir + "/taken"};
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(takeScreenshot(path.c_str()), -1);
        EXPECT_EQ(testgl::listDir(dir), std::set<std::string>{"taken"});
        EXPECT_TRUE(testgl::listDir(dir + "/taken").empty());
    }
}

} // namespace
