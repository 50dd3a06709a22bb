// What is drawn over the picture besides the score, and the keys around the game: the
// outline that keeps every text readable on any background, the game-over lines and the
// keys that restart from them, the replay's labels, the mute notice, the screenshot key.
#include "game/extras.h"
#include "game/frame.h"
#include "game/hud.h"
#include "game/input.h"
#include "game/playback.h"
#include "game/replay.h"
#include "sound/fsound.h"
#include "tests/support/events.h"
#include "tests/support/gl_test.h"
#include "tests/support/overlay_pixels.h"
#include "tests/support/test_game.h"
#include "util/pngshot.h"
#include "util/sdlglutils.h"

#include <GL/gl.h>
#include <SDL_image.h>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr long kScore = 8047; // digits with holes, bars and round sides

double luminance(Uint32 px) {
    return 0.2126 * ((px >> 16) & 0xFF) + 0.7152 * ((px >> 8) & 0xFF) + 0.0722 * (px & 0xFF);
}

// WCAG's contrast ratio of two luminances on the 0 to 255 scale.
double contrast(double a, double b) {
    const auto lin = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const double la = lin(a) + 0.05, lb = lin(b) + 0.05;
    return la > lb ? la / lb : lb / la;
}

class Overlays : public ::testing::Test {
  protected:
    void SetUp() override {
        testgl::ensureWindow(640, 480);
        state = testgl::makeTestGame(clock);
        clock = 10000;
        testgl::graceOverAt(*state, 9000);
        SDL_Event drop;
        while (SDL_PollEvent(&drop)) {
        }
    }
    void TearDown() override {
        SDL_ShowCursor(SDL_ENABLE);
        muteAllSounds(false);
    }

    GameState& s() { return *state; }

    void die(long finalScore) {
        Controle& c = *s().controle;
        while (c.getCubeLife() > 0) {
            c.prendreDegatsCube(false);
        }
        s().roquetteZapEncre = static_cast<int>(finalScore);
        s().roquetteZappees = 0;
    }

    // One frame, step by step, to the picture it would present.
    testgl::Picture frame() {
        testgl::Picture p;
        for (const FrameStep& step : kFrameSteps) {
            if (std::string(step.name) == "present") {
                p = testgl::backBuffer();
                continue;
            }
            step.run(s());
        }
        return p;
    }

    // The solid pixels of a text drawn alone with `draw`: where the frame must show white.
    static std::vector<bool> solidOf(const std::function<void()>& draw) {
        const testgl::Picture alone = testgl::drawnAlone(draw);
        std::vector<bool> solid(alone.px.size());
        for (size_t p = 0; p < solid.size(); ++p) {
            solid[p] = alone.px[p] == 0xFFFFFF;
        }
        return solid;
    }

    // How many of a text's solid pixels the picture shows white, of how many.
    static std::pair<size_t, size_t> shown(const testgl::Picture& pic,
                                           const std::vector<bool>& solid) {
        size_t all = 0, white = 0;
        for (size_t p = 0; p < solid.size(); ++p) {
            if (solid[p]) {
                ++all;
                white += pic.px[p] == 0xFFFFFF;
            }
        }
        return {all, white};
    }

    Uint32 clock = 0;
    std::unique_ptr<GameState> state;
};

// Over a white quad and over the sky, every digit's ink stands apart from the ring of
// pixels right around it.
TEST_F(Overlays, EachDigitOfTheScoreContrastsWithTheRingAroundIt) {
    const GLuint sky = loadTexture("data/islands_north.jpg", false);
    ASSERT_NE(sky, 0u);
    struct Background {
        const char* name;
        GLuint texture; // 0: a white quad
    } backgrounds[] = {{"a white quad", 0}, {"the sky", sky}};
    const auto draw = [&] { drawScore(*s().iFont, s().hud, kScore); };
    const std::vector<bool> ink = solidOf(draw);
    const int w = 640, h = 480;
    for (const Background& b : backgrounds) {
        SCOPED_TRACE(b.name);
        const testgl::Picture pic = testgl::drawnAlone([&] {
            // The background fills the viewport, then the score goes over it.
            glMatrixMode(GL_PROJECTION);
            glPushMatrix();
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            glLoadIdentity();
            glDisable(GL_DEPTH_TEST);
            glColor3ub(255, 255, 255);
            if (b.texture) {
                glEnable(GL_TEXTURE_2D);
                glBindTexture(GL_TEXTURE_2D, b.texture);
            } else {
                glDisable(GL_TEXTURE_2D);
            }
            glBegin(GL_QUADS);
            glTexCoord2d(0, 0.3);
            glVertex2d(-1, -1);
            glTexCoord2d(1, 0.3);
            glVertex2d(1, -1);
            glTexCoord2d(1, 0.7);
            glVertex2d(1, 1);
            glTexCoord2d(0, 0.7);
            glVertex2d(-1, 1);
            glEnd();
            glEnable(GL_TEXTURE_2D);
            glEnable(GL_DEPTH_TEST);
            glPopMatrix();
            glMatrixMode(GL_PROJECTION);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
            draw();
        });
        // The digits: runs of columns holding ink.
        std::vector<std::pair<int, int>> digits;
        for (int x = 0; x < w; ++x) {
            bool any = false;
            for (int y = 0; y < h && !any; ++y) {
                any = ink[static_cast<size_t>(y) * w + x];
            }
            if (any && (digits.empty() || digits.back().second != x - 1)) {
                digits.push_back({x, x});
            } else if (any) {
                digits.back().second = x;
            }
        }
        ASSERT_EQ(digits.size(), 4u) << "the four digits of " << kScore;
        for (const auto& d : digits) {
            SCOPED_TRACE(testing::Message() << "the digit at x " << d.first);
            double inkSum = 0, ringSum = 0;
            size_t inkCount = 0, ringCount = 0;
            for (int y = 1; y < h - 1; ++y) {
                for (int x = std::max(1, d.first - 3); x <= std::min(w - 2, d.second + 3); ++x) {
                    const size_t p = static_cast<size_t>(y) * w + x;
                    if (ink[p] && x >= d.first && x <= d.second) {
                        inkSum += luminance(pic.px[p]);
                        ++inkCount;
                        continue;
                    }
                    bool nextToInk = false;
                    for (int dy = -1; dy <= 1 && !nextToInk; ++dy) {
                        for (int dx = -1; dx <= 1 && !nextToInk; ++dx) {
                            const int nx = x + dx;
                            nextToInk = nx >= d.first && nx <= d.second &&
                                        ink[static_cast<size_t>(y + dy) * w + nx];
                        }
                    }
                    if (nextToInk && !ink[p]) {
                        ringSum += luminance(pic.px[p]);
                        ++ringCount;
                    }
                }
            }
            ASSERT_GT(inkCount, 40u);
            ASSERT_GT(ringCount, 40u);
            const double c = contrast(inkSum / inkCount, ringSum / ringCount);
            EXPECT_GE(c, 4.5) << "ink " << inkSum / inkCount << ", ring " << ringSum / ringCount;
        }
    }
    glDeleteTextures(1, &sky);
}

// From the first frame that begins without lives: "Game over" and how to play again (the
// pad's buttons too when there is a pad), and the run's best score only when an earlier
// game scored more; gone with the restart.
TEST_F(Overlays, GameOverSaysSoUntilTheRestart) {
    const HudLayout& l = s().hud;
    const double word = std::floor(480 / 2.0 - l.pausedRise);
    const double hint = std::floor(word - l.hintDrop);
    const auto text = [&](GPFont& f, double y, const char* t) {
        return solidOf([&] { drawCentredText(f, l, y, t); });
    };
    const std::vector<bool> over = text(*s().iFont, word, "Game over");
    const std::vector<bool> keys =
        text(*s().hintFont, hint, "Enter, Space or a click to play again");
    const std::vector<bool> pad =
        text(*s().hintFont, hint, "Enter, Space, a click or any button to play again");
    const std::vector<bool> best =
        text(*s().hintFont, std::floor(hint - l.hintDrop * 0.7), "Best of this run: 120");
    const std::vector<bool> bestEqual =
        text(*s().hintFont, std::floor(hint - l.hintDrop * 0.7), "Best of this run: 40");

    // Playing: none of it.
    testgl::Picture pic = frame();
    EXPECT_LT(shown(pic, over).second, shown(pic, over).first / 2);

    die(40);
    // The frame that lost the last life still shows the game as it was; the next one drops.
    s().gameOverView = false;
    stepScoreText(s());
    EXPECT_FALSE(s().gameOverShown);
    pic = frame();
    for (const auto* mask : {&over, &keys}) {
        const auto [all, white] = shown(pic, *mask);
        ASSERT_GT(all, 100u);
        EXPECT_EQ(white, all);
    }
    EXPECT_LT(shown(pic, best).second, shown(pic, best).first / 2) << "no earlier game";

    // A game that scored 120 before this one, and a pad.
    s().bestEarlier = 120;
    SDL_Joystick* fakePad = reinterpret_cast<SDL_Joystick*>(&clock); // only tested for null
    s().joystick = fakePad;
    pic = frame();
    s().joystick = nullptr;
    for (const auto* mask : {&over, &pad, &best}) {
        const auto [all, white] = shown(pic, *mask);
        EXPECT_EQ(white, all);
    }
    // An earlier game that scored less is not mentioned, nor one that scored the same: this
    // game's own score is that best.
    s().bestEarlier = 30;
    pic = frame();
    EXPECT_LT(shown(pic, best).second, shown(pic, best).first / 2);
    s().bestEarlier = 40;
    pic = frame();
    ASSERT_GT(shown(pic, bestEqual).first, 100u);
    EXPECT_LT(shown(pic, bestEqual).second, shown(pic, bestEqual).first / 2) << "an equal best";
    s().bestEarlier = 30;

    // Space restarts; the lines go with that frame, and the score of 40 counts as the
    // best of the run from then on.
    handleEvent(s(), testev::keyEvent(SDL_KEYDOWN, SDLK_SPACE));
    ASSERT_TRUE(s().clic);
    pic = frame();
    ASSERT_GT(s().controle->getCubeLife(), 0);
    EXPECT_LT(shown(pic, over).second, shown(pic, over).first / 2);
    EXPECT_EQ(s().bestEarlier, 40);
}

// Space and the keypad's Enter confirm at game over only (Enter as always); paused, none.
TEST_F(Overlays, SpaceAndTheKeypadsEnterRestartOnlyAtGameOver) {
    struct Case {
        SDLKey key;
        bool dead, paused, confirms;
    } cases[] = {
        {SDLK_SPACE, false, false, false}, {SDLK_KP_ENTER, false, false, false},
        {SDLK_SPACE, true, false, true},   {SDLK_KP_ENTER, true, false, true},
        {SDLK_SPACE, true, true, false},   {SDLK_RETURN, false, false, true},
        {SDLK_RETURN, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << SDL_GetKeyName(c.key) << (c.dead ? " dead" : " alive")
                                        << (c.paused ? " paused" : ""));
        auto g = testgl::makeTestGame(clock);
        if (c.dead) {
            while (g->controle->getCubeLife() > 0) {
                g->controle->prendreDegatsCube(false);
            }
        }
        g->pauseRequested = c.paused;
        handleEvent(*g, testev::keyEvent(SDL_KEYDOWN, c.key));
        EXPECT_EQ(g->clic, c.confirms);
        EXPECT_EQ((g->clicSources & kFromKeyboard) != 0, c.confirms);
    }
}

// M mutes and unmutes, once a press, saying which for about a second and a half.
TEST_F(Overlays, MMutesAndUnmutesWithANotice) {
    const HudLayout& l = s().hud;
    const double y = 480 - l.margin - l.hintPoints;
    const std::vector<bool> off =
        solidOf([&] { drawCentredText(*s().hintFont, l, y, "Sound off"); });
    const std::vector<bool> on = solidOf([&] { drawCentredText(*s().hintFont, l, y, "Sound on"); });
    const auto showsNotice = [&](const std::vector<bool>& mask) {
        glClear(GL_COLOR_BUFFER_BIT);
        drawSurroundings(s());
        const testgl::Picture pic = testgl::backBuffer();
        const auto [all, white] = shown(pic, mask);
        return all > 50 && white == all;
    };
    ASSERT_FALSE(allSoundsMuted());
    handleEvent(s(), testev::keyEvent(SDL_KEYDOWN, SDLK_m));
    EXPECT_TRUE(allSoundsMuted());
    EXPECT_TRUE(showsNotice(off));
    // The key's repeats change nothing.
    handleEvent(s(), testev::keyEvent(SDL_KEYDOWN, SDLK_m));
    EXPECT_TRUE(allSoundsMuted());
    clock += kNoticeMs - 10;
    EXPECT_TRUE(showsNotice(off));
    clock += 20;
    EXPECT_FALSE(showsNotice(off)) << "gone after about 1.5 s";
    handleEvent(s(), testev::keyEvent(SDL_KEYUP, SDLK_m));
    handleEvent(s(), testev::keyEvent(SDL_KEYDOWN, SDLK_m));
    EXPECT_FALSE(allSoundsMuted());
    EXPECT_TRUE(showsNotice(on));
}

// While a recording is watched, "Replay" in the top-left corner; at its end, the line that
// says so over the last picture. A plain game shows neither.
TEST_F(Overlays, ReplayLabels) {
    const HudLayout& l = s().hud;
    const std::vector<bool> label = solidOf([&] {
        drawOverlayText(*s().hintFont, l, l.margin, 480 - l.margin - l.hintPoints, "Replay");
    });
    const auto labelShown = [&] {
        glClear(GL_COLOR_BUFFER_BIT);
        drawSurroundings(s());
        const auto [all, white] = shown(testgl::backBuffer(), label);
        return all > 50 && white == all;
    };
    EXPECT_FALSE(labelShown());
    ReplaySession watch;
    watch.mode = ReplayMode::Watch;
    s().replay = &watch;
    EXPECT_TRUE(labelShown());
    watch.mode = ReplayMode::Record;
    EXPECT_FALSE(labelShown()) << "a recording is a game";
    s().replay = nullptr;

    const std::vector<bool> end = solidOf([&] {
        drawCentredText(*s().hintFont, l, 480 - l.margin - l.hintPoints,
                        "End of replay: Esc to quit");
    });
    std::vector<GLubyte> grey(640 * 480 * 3, 90);
    const GLint size[2] = {640, 480};
    glClear(GL_COLOR_BUFFER_BIT);
    drawEndOfReplay(s(), grey, size);
    const testgl::Picture pic = testgl::backBuffer();
    const auto [all, white] = shown(pic, end);
    ASSERT_GT(all, 100u);
    EXPECT_EQ(white, all);
    EXPECT_EQ(pic.at(5, 5), 0x5A5A5Au) << "over the last picture";
}

// The pictures folder: the XDG one, else ~/Pictures, else home; a name per second that
// never replaces a file; a folder that refuses gives a reason and leaves nothing.
TEST_F(Overlays, ScreenshotFolderAndNames) {
    const std::string home = testgl::tempDir("shots");
    const std::string config = home + "/config", xdg = home + "/Bilder";
    mkdir(config.c_str(), 0755);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    unsetenv("XDG_PICTURES_DIR");
    EXPECT_EQ(picturesFolder(), home) << "no pictures folder: home";
    mkdir((home + "/Pictures").c_str(), 0755);
    EXPECT_EQ(picturesFolder(), home + "/Pictures");
    std::ofstream(config + "/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                              << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                              << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    EXPECT_EQ(picturesFolder(), home + "/Pictures") << "named, but not a folder";
    mkdir(xdg.c_str(), 0755);
    EXPECT_EQ(picturesFolder(), xdg);

    std::vector<unsigned char> rgb(4 * 2 * 3, 200);
    std::string first, second, why;
    const std::time_t when = 1700000000;
    ASSERT_TRUE(saveScreenshot(xdg, when, rgb, 4, 2, first, why)) << why;
    ASSERT_TRUE(saveScreenshot(xdg, when, rgb, 4, 2, second, why)) << why;
    EXPECT_NE(first, second);
    EXPECT_EQ(second.substr(second.size() - 6), "-2.png");
    EXPECT_EQ(testgl::listDir(xdg).size(), 2u);

    // A folder no one may create files in, root included.
    std::string path;
    EXPECT_FALSE(saveScreenshot("/proc", when, rgb, 4, 2, path, why));
    EXPECT_NE(why.find("cannot write /proc/dodgecrater-"), std::string::npos) << why;
}

// F12 during a frame saves that frame's picture, as the player sees it, into the folder.
TEST_F(Overlays, F12SavesThePictureOfTheFrame) {
    const std::string home = testgl::tempDir("f12");
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_PICTURES_DIR");
    setenv("XDG_CONFIG_HOME", (home + "/none").c_str(), 1);
    s().roquetteZappees = static_cast<int>(kScore);
    SDL_Event f12 = testev::keyEvent(SDL_KEYDOWN, SDLK_F12);
    SDL_PushEvent(&f12);
    testgl::Picture pic;
    for (const FrameStep& step : kFrameSteps) {
        if (std::string(step.name) == "present") {
            pic = testgl::backBuffer();
            takeGameScreenshot(s()); // where runFrame takes it, with nothing drawn since
            finishScreenshots();
            continue;
        }
        step.run(s());
    }
    EXPECT_FALSE(s().screenshotDue);
    const std::set<std::string> files = testgl::listDir(home);
    ASSERT_EQ(files.size(), 1u);
    SDL_Surface* png = IMG_Load((home + "/" + *files.begin()).c_str());
    ASSERT_NE(png, nullptr) << IMG_GetError();
    ASSERT_EQ(png->w, 640);
    ASSERT_EQ(png->h, 480);
    ASSERT_EQ(png->format->BytesPerPixel, 3);
    size_t differ = 0;
    for (int y = 0; y < 480; ++y) {
        const Uint8* row = static_cast<const Uint8*>(png->pixels) + y * png->pitch;
        for (int x = 0; x < 640; ++x) {
            const Uint32 want = pic.at(x, 479 - y); // the file is upright
            const Uint32 got =
                (Uint32{row[3 * x]} << 16) | (Uint32{row[3 * x + 1]} << 8) | row[3 * x + 2];
            differ += got != want;
        }
    }
    SDL_FreeSurface(png);
    EXPECT_EQ(differ, 0u);
}

} // namespace
