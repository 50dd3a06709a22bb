// The score in the 1280 x 1024 full-screen picture: placed and sized as in the window,
// scaled with the picture, clear of the life markers that grow with it.
#include "game/frame.h"
#include "game/hud.h"
#include "tests/support/gl_test.h"
#include "tests/support/overlay_pixels.h"
#include "tests/support/test_game.h"
#include "world/Cube.h"

#include <GL/gl.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int kWidth = 1280, kHeight = 1024;
constexpr long kScore = 8047;

// The bounding box of the pixels set in a mask, x0 and y0 included, x1 and y1 not.
struct Box {
    int x0 = kWidth, y0 = kHeight, x1 = 0, y1 = 0;
};

Box boxOf(const std::vector<bool>& mask) {
    Box b;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (mask[static_cast<size_t>(y) * kWidth + x]) {
                b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x + 1),
                     std::max(b.y1, y + 1)};
            }
        }
    }
    return b;
}

class FullScreenScore : public ::testing::Test {
  protected:
    void SetUp() override {
        testgl::ensureWindow(kWidth, kHeight);
        state = testgl::makeTestGame(clock);
        SDL_ShowCursor(SDL_ENABLE);
        clock = 10000;
        testgl::graceOverAt(*state, 9000);
        state->roquetteZappees = kScore;
    }

    GameState& s() { return *state; }

    std::vector<bool> scorePixels() {
        return testgl::coveredBy([&] { drawScore(*s().iFont, s().hud, kScore); });
    }

    Uint32 clock = 0;
    std::unique_ptr<GameState> state;
};

TEST_F(FullScreenScore, NoDigitPixelOnALifeMarker) {
    // A frame of play, to its picture, with its camera left in place.
    testgl::Picture picture;
    for (const FrameStep& step : kFrameSteps) {
        if (std::string(step.name) == "present") {
            picture = testgl::backBuffer();
            break;
        }
        step.run(s());
    }
    ASSERT_EQ(s().scoreText, kScore);
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);

    // The markers: what the crate draws with its three lives beyond what it draws alone,
    // under the camera of that frame.
    stepLoadModelview(s());
    stepCamera(s());
    const double x = s().controle->getCubeX(), y = s().controle->getCubeY();
    Cube withLives(x, y, 3), bare(x, y, 0);
    auto drawn = [](Cube& c) {
        glPushMatrix();
        auto prims = testgl::windowFeedback([&] { c.dessinerCube(); });
        glPopMatrix();
        return prims;
    };
    auto markers = drawn(withLives);
    const size_t crateAlone = drawn(bare).size();
    ASSERT_GT(markers.size(), crateAlone);
    markers.erase(markers.begin(), markers.begin() + static_cast<long>(crateAlone));
    const std::vector<bool> onMarker = testgl::pixelsInside(markers, kWidth, kHeight);
    const std::vector<bool> digit = scorePixels();
    const testgl::Picture solid =
        testgl::drawnAlone([&] { drawScore(*s().iFont, s().hud, kScore); });

    size_t markerPixels = 0, digitPixels = 0, both = 0, solidPixels = 0, solidShown = 0;
    for (size_t p = 0; p < digit.size(); ++p) {
        markerPixels += onMarker[p];
        digitPixels += digit[p];
        both += onMarker[p] && digit[p];
        solidPixels += solid.px[p] == 0xFFFFFF;
        solidShown += solid.px[p] == 0xFFFFFF && picture.px[p] == 0xFFFFFF;
    }
    EXPECT_GT(markerPixels, 3u * 100 * 100) << "three markers, each about 110 pixels a side";
    EXPECT_GT(digitPixels, 5000u);
    EXPECT_GT(solidPixels, 2000u);
    EXPECT_EQ(solidShown, solidPixels) << "the frame's picture shows the score";
    EXPECT_EQ(both, 0u) << "digit pixels on a marker";
    // The score lies to the right of the markers, within the bottom band they share.
    const Box m = boxOf(onMarker), d = boxOf(digit);
    EXPECT_GT(d.x0, m.x1);
    EXPECT_LT(d.y0, m.y1);
}

// Against the 640 x 480 window's score (the 37-point font at 220, 10, its outline 2
// pixels), drawn in the same picture: the left edge moves by 1280 / 640, the baseline, the
// glyphs' size and the outline by 1024 / 480.
TEST_F(FullScreenScore, IsTheWindowsScoreScaledByThePicturesHeight) {
    GPFont window("data/font.ttf", 37);
    ASSERT_TRUE(window.WereLoadedOk());
    const Box w = boxOf(testgl::coveredBy([&] { drawScore(window, HudLayout{}, kScore); }));
    const Box f = boxOf(scorePixels());
    const double across = kWidth / 640.0, up = kHeight / 480.0;
    EXPECT_NEAR(f.x0, 220 * across + (w.x0 - 220) * up, 3);
    EXPECT_NEAR(f.y0, 10 * up + (w.y0 - 10) * up, 3);
    EXPECT_NEAR(f.x1 - f.x0, (w.x1 - w.x0) * up, 4);
    EXPECT_NEAR(f.y1 - f.y0, (w.y1 - w.y0) * up, 3);
}

} // namespace
