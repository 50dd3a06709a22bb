// Pause: the keys and window events that start and end it, the clock that stands still
// through it, the sounds it holds and the picture it shows.
#include "game/frame.h"
#include "game/input.h"
#include "tests/support/events.h"
#include "tests/support/gl_test.h"
#include "tests/support/test_game.h"
#include "tests/support/wav.h"
#include "util/gamerand.h"

#include <SDL_mixer.h>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace testev;

void push(SDL_Event e) {
    ASSERT_EQ(SDL_PushEvent(&e), 0);
}

void drainEvents() {
    SDL_Event drop;
    while (SDL_PollEvent(&drop)) {
    }
}

// ---- Starting and ending the pause: event sequences on the bare input state.

struct PauseCase {
    const char* name;
    std::vector<SDL_Event> events;
    bool paused; // once the frame is over
    int continuer;
    bool clic;
};

TEST(PauseEvents, Table) {
    testgl::ensureWindow();
    const SDL_Event pDown = keyEvent(SDL_KEYDOWN, SDLK_p), pUp = keyEvent(SDL_KEYUP, SDLK_p);
    const SDL_Event pauseDown = keyEvent(SDL_KEYDOWN, SDLK_PAUSE);
    const SDL_Event pauseUp = keyEvent(SDL_KEYUP, SDLK_PAUSE);
    const SDL_Event enter = keyEvent(SDL_KEYDOWN, SDLK_RETURN);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONUP;
    click.button.type = SDL_MOUSEBUTTONUP;
    click.button.button = SDL_BUTTON_LEFT;
    const PauseCase cases[] = {
        {"P pauses", {pDown, pUp}, true, 1, false},
        {"Pause key pauses", {pauseDown, pauseUp}, true, 1, false},
        {"P again resumes", {pDown, pUp, pDown, pUp}, false, 1, false},
        {"P then Pause key resumes", {pDown, pUp, pauseDown, pauseUp}, false, 1, false},
        {"a held P repeats without toggling", {pDown, pDown, pDown, pDown}, true, 1, false},
        {"focus lost pauses", {activeEvent(0, SDL_APPINPUTFOCUS)}, true, 1, false},
        {"iconified pauses", {activeEvent(0, SDL_APPACTIVE)}, true, 1, false},
        {"the mouse leaving does not", {activeEvent(0, SDL_APPMOUSEFOCUS)}, false, 1, false},
        {"focus back does not resume",
         {activeEvent(0, SDL_APPINPUTFOCUS), activeEvent(1, SDL_APPINPUTFOCUS | SDL_APPACTIVE)},
         true,
         1,
         false},
        {"a second loss does not resume",
         {activeEvent(0, SDL_APPINPUTFOCUS), activeEvent(0, SDL_APPACTIVE)},
         true,
         1,
         false},
        {"P takes back a focus loss",
         {activeEvent(0, SDL_APPINPUTFOCUS), pDown, pUp},
         false,
         1,
         false},
        {"Escape quits while paused", {pDown, keyEvent(SDL_KEYDOWN, SDLK_ESCAPE)}, true, 0, false},
        {"closing quits while paused", {pDown, plainEvent(SDL_QUIT)}, true, 0, false},
        {"Enter is ignored while paused", {pDown, enter}, true, 1, false},
        {"a click is ignored while paused", {pDown, click}, true, 1, false},
        {"Enter still confirms after the resume", {pDown, pUp, pDown, pUp, enter}, false, 1, true},
    };
    for (const PauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameState s;
        s.continuer = 1;
        drainEvents();
        for (const SDL_Event& e : c.events) {
            push(e);
        }
        pollEvents(s);
        EXPECT_FALSE(s.paused) << "the frame goes on to its end";
        EXPECT_EQ(s.pauseRequested, c.paused);
        EXPECT_EQ(s.continuer, c.continuer);
        EXPECT_EQ(s.clic, c.clic);
        setPaused(s, false);
    }
}

TEST(PauseEvents, OnlyPResumes) {
    testgl::ensureWindow();
    GameState s;
    s.continuer = 1;
    setPaused(s, true);
    drainEvents();
    for (const SDL_Event& e : {activeEvent(1, SDL_APPINPUTFOCUS | SDL_APPACTIVE),
                               keyEvent(SDL_KEYDOWN, SDLK_RETURN), keyEvent(SDL_KEYDOWN, SDLK_UP),
                               keyEvent(SDL_KEYUP, SDLK_UP), plainEvent(SDL_VIDEOEXPOSE)}) {
        push(e);
    }
    pollEvents(s);
    EXPECT_TRUE(s.paused);
    EXPECT_FALSE(s.clic);
    push(keyEvent(SDL_KEYDOWN, SDLK_PAUSE));
    pollEvents(s);
    EXPECT_FALSE(s.paused) << "the resume is at once";
    EXPECT_FALSE(s.pauseRequested);
}

// ---- The game through a pause, against the same game without it.

class PausedGame : public ::testing::Test {
  protected:
    void SetUp() override {
        testgl::ensureWindow();
        // The font only: no images (untextured is enough here) and no sounds.
        dir = testgl::tempDir("pause");
        ASSERT_EQ(getcwd(oldDir, sizeof oldDir), oldDir);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        ASSERT_EQ(mkdir("data", 0755), 0);
        ASSERT_EQ(symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "data/font.ttf"),
                  0);
        drainEvents();
    }
    void TearDown() override {
        ASSERT_EQ(chdir(oldDir), 0);
        SDL_ShowCursor(SDL_ENABLE);
    }

    std::string dir;
    char oldDir[4096];
};

// Puts the cube's centre at (x, y) through its own moves.
void moveCubeTo(Controle& c, double x, double y) {
    const double dx = x - c.getCubeX(), dy = y - c.getCubeY();
    c.deplacerCube(dx<0, dx> 0, false, false, std::abs(dx));
    c.deplacerCube(false, false, dy<0, dy> 0, std::abs(dy));
}

// Everything a frame can change that the rules look at.
std::vector<double> snapshot(GameState& s) {
    Controle& c = *s.controle; // existeRoquette is not const
    std::vector<double> v = {double(s.tempsActuel),
                             double(s.tempsActuel2),
                             double(s.tempsActuel3),
                             double(s.tempsPrecedent),
                             double(s.tempsPrecedent2),
                             double(s.tempsPrecedent3),
                             double(s.tempsPrecedent4),
                             double(deathTint(s)),
                             double(shownScore(s)),
                             c.getCubeLife(),
                             c.getCubeX(),
                             c.getCubeY(),
                             c.getVieX(),
                             c.getVieY()};
    for (int j = 0; j < kRocketsInPlay; ++j) {
        v.push_back(c.existeRoquette(j));
        v.push_back(c.getRoquetteX(j));
        v.push_back(c.getRoquetteY(j));
        v.push_back(c.getRoquetteZap(j));
    }
    int alive = 0;
    for (const ParticlePool& pool : *s.particules) {
        for (const Explosion& p : pool) {
            alive += Explosion(p).existe() ? 1 : 0;
        }
    }
    for (const Explosion& p : *s.particulesBleu) {
        alive += Explosion(p).existe() ? 1000 : 0;
    }
    v.push_back(alive);
    return v;
}

struct Situation {
    const char* name;
    Uint32 firstFrameAt; // game time of frame 0; frames follow 16 ms apart
    int pauseAfterFrame;
    int frames;
    void (*arrange)(GameState&);
};

// The grace period ends while a rocket is flying through the crate.
void graceEndingUnderARocket(GameState& s) {
    Controle& c = *s.controle;
    c.retournerVie();
    c.retournerRoquette(0);
    c.retourneRoquetteZap(0);
    moveCubeTo(c, -9.0, c.getRoquetteY(0));
}

// Rocket 1 enters once the tick passes 6050.
void rocketAboutToStart(GameState& s) {
    s.controle->retournerVie();
    s.tempsActuel = s.tempsActuel2 = s.tempsPrecedent = 5900;
}

// The heal timer fires once 15000 ms have passed since its start at 0.
void healTimerAboutToFire(GameState& s) {
    s.controle->retournerVie();
    s.tempsPrecedent4 = 0;
}

// The last life goes at once; the tint then fades for hundreds of milliseconds.
void tintFading(GameState& s) {
    Controle& c = *s.controle;
    while (c.getCubeLife() > 1) {
        c.prendreDegatsCube(false);
    }
    s.tempsActuel2 = s.tempsActuel3 = 8000; // the frame before ended at 8000
    s.tempsPrecedent2 = 0;
    graceEndingUnderARocket(s);
}

const Situation kSituations[] = {
    {"grace", 3900, 2, 20, graceEndingUnderARocket},
    {"rocket start", 5950, 2, 15, rocketAboutToStart},
    {"heal timer", 14900, 2, 15, healTimerAboutToFire},
    {"tint", 8016, 12, 40, tintFading},
};

// A pause after a frame of a situation, lasting `ms` of the source clock.
struct Pause {
    int afterFrame;
    Uint32 ms;
};

// Plays a situation with the pauses given, and returns the snapshot after every frame.
std::vector<std::vector<double>> play(const Situation& sit, const std::vector<Pause>& pauses) {
    Uint32 clock = sit.firstFrameAt;
    gameSeed(1); // the particles draw their first values as they are built
    auto state = testgl::makeTestGame(clock);
    GameState& s = *state;
    gameSeed(777); // the same lanes in every run
    drainEvents();
    s.controle->retournerRoquette(0);
    s.controle->retourneRoquetteZap(0);
    s.controle->retournerVie();
    sit.arrange(s);
    std::vector<std::vector<double>> trace;
    Uint32 offset = 0;
    for (int f = 0; f < sit.frames; ++f) {
        const Uint32 at = sit.firstFrameAt + 16u * static_cast<Uint32>(f);
        clock = at + offset;
        Uint32 pauseMs = 0;
        for (const Pause& p : pauses) {
            pauseMs = p.afterFrame == f ? p.ms : pauseMs;
        }
        const bool pauseHere = pauseMs != 0;
        if (pauseHere) {
            push(keyEvent(SDL_KEYDOWN, SDLK_p));
            push(keyEvent(SDL_KEYUP, SDLK_p));
        }
        runFrame(s);
        trace.push_back(snapshot(s));
        if (pauseHere) {
            // The frame ran whole, then the pause began: pauseMs of the source clock
            // pass, and P resumes.
            EXPECT_TRUE(s.paused);
            offset += pauseMs;
            clock = at + offset;
            EXPECT_EQ(readTicks(s), static_cast<int>(at)) << "the clock stood still";
            push(keyEvent(SDL_KEYDOWN, SDLK_p));
            push(keyEvent(SDL_KEYUP, SDLK_p));
            runFrame(s);
            EXPECT_FALSE(s.paused);
            EXPECT_EQ(readTicks(s), static_cast<int>(at)) << "and goes on from there";
        }
    }
    return trace;
}

// Every snapshot of a game with pauses equal to the same frame's without them.
void expectSameTrace(const std::vector<std::vector<double>>& paused,
                     const std::vector<std::vector<double>>& straight) {
    ASSERT_EQ(paused.size(), straight.size());
    for (size_t f = 0; f < straight.size(); ++f) {
        const auto [a, b] = std::mismatch(paused[f].begin(), paused[f].end(), straight[f].begin());
        ASSERT_TRUE(a == paused[f].end()) << "frame " << f << ", value " << (a - paused[f].begin())
                                          << ": " << *a << " with the pauses, " << *b << " without";
    }
}

TEST_F(PausedGame, APauseOfAnyLengthChangesNothingThatFollows) {
    for (const Situation& sit : kSituations) {
        SCOPED_TRACE(sit.name);
        const auto straight = play(sit, {});
        // Something happens in the frames after the pause: otherwise the comparison
        // would hold whatever the clock did.
        ASSERT_NE(straight[sit.pauseAfterFrame], straight.back());
        for (Uint32 pauseMs : {1u, 20000u, 0x80000000u, 0xFFFFFF00u}) {
            SCOPED_TRACE(pauseMs);
            expectSameTrace(play(sit, {{sit.pauseAfterFrame, pauseMs}}), straight);
        }
    }
}

// Every pause adds to the time left out: a second one must not give the first one's back.
TEST_F(PausedGame, TwoPausesInOneGameChangeNothingThatFollows) {
    for (const Situation& sit : kSituations) {
        SCOPED_TRACE(sit.name);
        const auto straight = play(sit, {});
        const int second = sit.pauseAfterFrame + 4;
        ASSERT_LT(second + 1, sit.frames);
        ASSERT_NE(straight[second], straight.back()) << "nothing happens after the second pause";
        for (const auto& lengths :
             {std::pair<Uint32, Uint32>{20000u, 1u}, {1u, 20000u}, {0x80000000u, 3000u}}) {
            SCOPED_TRACE(testing::Message() << lengths.first << " ms, then " << lengths.second);
            expectSameTrace(
                play(sit, {{sit.pauseAfterFrame, lengths.first}, {second, lengths.second}}),
                straight);
        }
    }
}

// ---- What a paused game shows.

TEST_F(PausedGame, KeepsThePictureOfTheFrameThatPaused) {
    Uint32 clock = 1000;
    auto state = testgl::makeTestGame(clock);
    GameState& s = *state;
    drainEvents();
    push(keyEvent(SDL_KEYDOWN, SDLK_p));
    runFrame(s);
    ASSERT_TRUE(s.paused);
    ASSERT_EQ(s.pausedPictureSize[0], 640);
    ASSERT_EQ(s.pausedPictureSize[1], 480);
    ASSERT_EQ(s.pausedPicture.size(), 640u * 480 * 3);
    // The frame drew the score, the sky and the arena: not one flat colour. Untextured,
    // they are white with few shades, so every pixel is looked at.
    std::set<std::array<GLubyte, 3>> colours;
    for (size_t i = 0; i < s.pausedPicture.size(); i += 3) {
        colours.insert({s.pausedPicture[i], s.pausedPicture[i + 1], s.pausedPicture[i + 2]});
    }
    EXPECT_GT(colours.size(), 3u);

    // Shown once when the pause begins, and again when the window is exposed.
    EXPECT_TRUE(s.pausePictureDue);
    push(plainEvent(SDL_USEREVENT)); // something for the wait to return with
    runFrame(s);
    EXPECT_FALSE(s.pausePictureDue);
    push(plainEvent(SDL_VIDEOEXPOSE));
    runFrame(s);
    EXPECT_TRUE(s.pausePictureDue);
    setPaused(s, false);
    EXPECT_TRUE(s.pausedPicture.empty()) << "the resume lets the picture go";
}

TEST_F(PausedGame, ShowsThePictureDimmedWithPausedAtTheCentre) {
    Uint32 clock = 1000;
    auto state = testgl::makeTestGame(clock);
    GameState& s = *state;
    // A kept picture of one colour.
    s.pausedPictureSize[0] = 640;
    s.pausedPictureSize[1] = 480;
    s.pausedPicture.clear();
    for (int i = 0; i < 640 * 480; ++i) {
        s.pausedPicture.insert(s.pausedPicture.end(), {200, 150, 50});
    }
    glClear(GL_COLOR_BUFFER_BIT);
    drawPausedPicture(s);

    std::vector<GLubyte> shown(640 * 480 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 640, 480, GL_RGB, GL_UNSIGNED_BYTE, shown.data());
    const auto at = [&](int x, int y) { return &shown[(static_cast<size_t>(y) * 640 + x) * 3]; };
    for (const auto& corner : {std::array<int, 2>{0, 0}, std::array<int, 2>{639, 479}}) {
        const GLubyte* p = at(corner[0], corner[1]);
        EXPECT_NEAR(p[0], 80, 2);
        EXPECT_NEAR(p[1], 60, 2);
        EXPECT_NEAR(p[2], 20, 2);
    }
    // The text: bright pixels, in two lines with empty rows between them.
    struct Line {
        int minX = 640, maxX = -1, minY = 480, maxY = -1;
    };
    std::vector<Line> lines; // from the top
    bool inLine = false;
    for (int y = 479; y >= 0; --y) {
        bool bright = false;
        for (int x = 0; x < 640; ++x) {
            if (at(x, y)[2] > 150) {
                if (!inLine) {
                    lines.emplace_back();
                    inLine = true;
                }
                Line& l = lines.back();
                l.minX = std::min(l.minX, x), l.maxX = std::max(l.maxX, x);
                l.minY = std::min(l.minY, y), l.maxY = std::max(l.maxY, y);
                bright = true;
            }
        }
        inLine = bright;
    }
    ASSERT_EQ(lines.size(), 2u) << "the word, and how to go on under it";
    // The word, centred.
    const Line& word = lines[0];
    EXPECT_GT(word.maxX - word.minX, 60) << "a word, not a dot";
    EXPECT_NEAR((word.minX + word.maxX) / 2.0, 320, 6);
    EXPECT_NEAR((word.minY + word.maxY) / 2.0, 240, 6);
    // Under it, centred too, the keys that resume in the smaller font (no pad here).
    const Line& hint = lines[1];
    ASSERT_TRUE(s.hintFont && s.hintFont->WereLoadedOk());
    EXPECT_NEAR(hint.maxX - hint.minX,
                s.hintFont->GetStringPixelWidth("P or Pause to resume, Esc to quit"), 8);
    EXPECT_NEAR((hint.minX + hint.maxX) / 2.0, 320, 6);
    EXPECT_LT(hint.maxY - hint.minY, word.maxY - word.minY) << "a smaller size";
    EXPECT_LT(word.minY - hint.maxY, word.maxY - word.minY) << "just under the word";
    // The overlay leaves the frame's GL state as it found it.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_PROJECTION) << "start-up leaves the projection current";
    GLfloat scale = 0;
    glGetFloatv(GL_RED_SCALE, &scale);
    EXPECT_EQ(scale, 1.0f);
}

// ---- Sounds hold through the pause.

TEST(PauseSounds, HoldWhilePausedAndFinishAfterwards) {
    testgl::ensureWindow();
    const std::string d = testgl::tempDir("pausesound");
    const std::string mixFile = d + "/mix.raw", wav = d + "/tone.wav";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", mixFile.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1); // faster than real time
    const std::vector<int16_t> tone = testwav::square(30000, 300);
    ASSERT_TRUE(testwav::writeWav(wav, tone));
    ASSERT_TRUE(FSOUND_Init(44100, 32, 0));
    FSOUND_SAMPLE* sample = FSOUND_Sample_Load(FSOUND_FREE, wav.c_str(), 0, 0, 0);
    ASSERT_NE(sample, nullptr);
    const auto sounding = [&] {
        size_t n = 0;
        for (int16_t v : testwav::readRaw(mixFile)) {
            n += v != 0;
        }
        return n;
    };

    GameState s;
    ASSERT_EQ(FSOUND_PlaySound(1, sample), 1);
    setPaused(s, true);
    EXPECT_EQ(Mix_Paused(1), 1);
    SDL_Delay(60);
    const size_t before = sounding();
    SDL_Delay(100); // a hundred buffers of mix
    EXPECT_EQ(sounding(), before) << "nothing sounds while paused";
    EXPECT_EQ(Mix_Playing(1), 1) << "and the sound is still there";
    setPaused(s, false);
    EXPECT_EQ(Mix_Paused(1), 0);
    SDL_Delay(200);
    FSOUND_Sample_Free(sample);
    FSOUND_Close();
    // Every sample of the tone was played once, in two channels, across the pause.
    EXPECT_NEAR(static_cast<double>(sounding()), 2.0 * tone.size(), 2.0 * 1024);
}

} // namespace
