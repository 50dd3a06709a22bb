// The game's rules, run as real frames on a state built here: a clock the test sets,
// events it pushes, a real window and SDL_mixer writing its mix to a file.
#include "game/frame.h"
#include "tests/support/events.h"
#include "tests/support/gl_test.h"
#include "tests/support/test_game.h"
#include "tests/support/wav.h"
#include "util/gamerand.h"

#include <GL/glu.h>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kBoomAmplitude = 30000; // the hit sound, told apart from the heal by level
constexpr int kHealAmplitude = 15000;

class Rules : public ::testing::Test {
  protected:
    void SetUp() override {
        testgl::ensureWindow();
        // A data folder with the font and two recognisable sounds, and no images: every
        // surface is untextured, so colours on screen are the GL colours themselves.
        dir = testgl::tempDir("rules");
        ASSERT_EQ(getcwd(oldDir, sizeof oldDir), oldDir);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        ASSERT_EQ(mkdir("data", 0755), 0);
        ASSERT_EQ(symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "data/font.ttf"),
                  0);
        ASSERT_TRUE(testwav::writeWav("data/Boom.wav", testwav::square(kBoomAmplitude, 100)));
        ASSERT_TRUE(testwav::writeWav("data/Heal.wav", testwav::square(kHealAmplitude, 100)));
        mixFile = dir + "/mix.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", mixFile.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);
        ASSERT_TRUE(FSOUND_Init(44100, 32, 0));

        state = testgl::makeTestGame(clock);
        gameSeed(4242);
        SDL_Event drop;
        while (SDL_PollEvent(&drop)) {
        }
        // Out of the way: the pickup until a test launches it, rocket 0 (in play from
        // start-up) to the middle, the cube to the far end.
        c().retournerVie();
        for (int i = 0; i < 30; ++i) {
            c().deplacerRoquette(0);
        }
        moveCubeTo(8.0, 0.0);
    }

    void TearDown() override {
        FSOUND_Sample_Free(s().explosion);
        FSOUND_Sample_Free(s().heal);
        s().explosion = s().heal = nullptr;
        FSOUND_Close();
        state.reset();
        ASSERT_EQ(chdir(oldDir), 0);
        SDL_ShowCursor(SDL_ENABLE);
    }

    GameState& s() { return *state; }
    Controle& c() { return *state->controle; }

    void frame(Uint32 at) {
        clock = at;
        runFrame(s());
    }

    void moveCubeTo(double x, double y) { testgl::moveCubeTo(c(), x, y); }
    void aimRocket(int j) { testgl::aimRocket(c(), j); }

    // Sends rocket j to the start of a pass in the lane of rocket `like`.
    void sameLane(int j, int like) {
        c().activerRoquette(j);
        for (int tries = 0; tries < 10000; ++tries) {
            c().retournerRoquette(j);
            if (c().getRoquetteY(j) == c().getRoquetteY(like)) {
                break;
            }
        }
        ASSERT_EQ(c().getRoquetteY(j), c().getRoquetteY(like));
        c().retourneRoquetteZap(j);
    }

    void aimPickup() { testgl::aimPickup(c()); }
    void graceOverAt(int at) { testgl::graceOverAt(s(), at); }

    int aliveIn(const ParticlePool& pool) {
        int n = 0;
        for (const Explosion& p : pool) {
            n += Explosion(p).existe() ? 1 : 0;
        }
        return n;
    }

    // Closes the sound layer and returns the loudest sample it mixed.
    int mixedPeak() {
        SDL_Delay(300);
        FSOUND_Sample_Free(s().explosion);
        FSOUND_Sample_Free(s().heal);
        s().explosion = s().heal = nullptr;
        FSOUND_Close();
        return testwav::peak(testwav::readRaw(mixFile));
    }

    void pushKey(SDLKey sym) {
        SDL_Event e = testev::keyEvent(SDL_KEYDOWN, sym);
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }

    // Runs one frame step by step, calling `look` after each with the step's name. What
    // the score text step draws is kept, as GL feedback, in scoreDrawn.
    void frameWatching(Uint32 at, const std::function<void(const std::string&)>& look) {
        clock = at;
        for (const FrameStep& step : kFrameSteps) {
            if (std::string(step.name) == "score text") {
                scoreDrawn = testgl::windowFeedback([&] { step.run(s()); });
            } else {
                step.run(s());
            }
            look(step.name);
        }
    }

    // What the score text draws for a number.
    std::vector<testgl::Primitive> scoreOf(long score) {
        return testgl::windowFeedback([&] { drawScore(*s().iFont, s().hud, score); });
    }

    static bool sameDrawing(const std::vector<testgl::Primitive>& a,
                            const std::vector<testgl::Primitive>& b) {
        const auto va = testgl::allVertices(a), vb = testgl::allVertices(b);
        return va.size() == vb.size() &&
               std::equal(va.begin(), va.end(), vb.begin(), [](const auto& p, const auto& q) {
                   return p.x == q.x && p.y == q.y && p.s == q.s && p.t == q.t;
               });
    }

    // Runs one frame, reading the back buffer's centre just after the cube is drawn.
    void frameLookingAtCube(Uint32 at, GLubyte rgb[3]) {
        frameWatching(at, [&](const std::string& after) {
            if (after == "cube") {
                glReadPixels(320, 240, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
            }
        });
    }

    static constexpr double kHitPeak = kBoomAmplitude * 60.0 / 255;
    static constexpr double kHealPeak = kHealAmplitude * 60.0 / 255;

    Uint32 clock = 0;
    std::unique_ptr<GameState> state;
    std::vector<testgl::Primitive> scoreDrawn;
    std::string dir, mixFile;
    char oldDir[4096];
};

TEST_F(Rules, FirstFrameIsInGraceWithNothingScheduled) {
    GLubyte rgb[3];
    moveCubeTo(0, 0);
    const double rocketX = c().getRoquetteX(0);
    frameLookingAtCube(150, rgb);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 255);
    EXPECT_EQ(rgb[2], 0) << "the crate is yellow in the grace period";
    EXPECT_TRUE(c().existeRoquette(0));
    EXPECT_NEAR(c().getRoquetteX(0), rocketX + 0.2, 1e-9) << "rocket 0 flies from the first frame";
    EXPECT_FALSE(c().existeRoquette(1));
    EXPECT_EQ(s().tempsActuel, 150);
    EXPECT_EQ(s().tempsActuel2, 150);
    EXPECT_EQ(s().tempsActuel3, 150);
    EXPECT_EQ(s().tempsPrecedent, 150) << "the first frame starts a pacing window";
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(Rules, GraceEndsAfter4000ms) {
    struct Case {
        int difference;
        bool yellow, hit;
    } cases[] = {{3999, true, false}, {4000, false, false}, {4001, false, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.difference);
        graceOverAt(k.difference);
        aimRocket(0);
        const double lives = c().getCubeLife();
        GLubyte rgb[3];
        frameLookingAtCube(static_cast<Uint32>(k.difference + 16), rgb);
        EXPECT_EQ(rgb[2] == 0, k.yellow);
        EXPECT_EQ(c().getCubeLife(), k.hit ? lives - 1 : lives);
        EXPECT_EQ(aliveIn((*s().particules)[0]) == 500, k.hit);
        if (!k.hit) {
            EXPECT_NEAR(c().getRoquetteX(0), -9.8, 1e-9) << "the rocket flies on through the crate";
        }
        c().prendreDegatsCube(true);
        if (c().getCubeLife() > 3)
            c().prendreDegatsCube(false);
    }
}

// The grace period measures the wrapped difference of two ticks, however the counter
// wraps between them: past 2^31 (where the ints turn negative) or past 2^32.
TEST_F(Rules, GraceAcrossTheTickWrap) {
    constexpr uint32_t k2to31 = 0x80000000u;
    struct Case {
        const char* where;
        uint32_t reference;
        int difference;
        bool yellow, hit;
    } cases[] = {
        {"over at once when the reference is just short of 2^31", k2to31 - 100, 10, true, false},
        {"still over with the reference short of 2^31 and the end past it", k2to31 - 5000, 6000,
         false, true},
        {"3999 across 2^31", k2to31 - 2000, 3999, true, false},
        {"4000 across 2^31", k2to31 - 2000, 4000, false, false},
        {"4001 across 2^31", k2to31 - 2000, 4001, false, true},
        {"both past 2^31", k2to31 + 10, 4001, false, true},
        {"not over when the reference is just short of 2^32", 0u - 100u, 10, true, false},
        {"3999 across 2^32", 0u - 2000u, 3999, true, false},
        {"4001 across 2^32", 0u - 2000u, 4001, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.where);
        aimRocket(0);
        // The frame before ended `difference` after the grace reference.
        s().tempsPrecedent2 = static_cast<int>(k.reference);
        s().tempsActuel2 = static_cast<int>(k.reference + static_cast<uint32_t>(k.difference));
        s().tempsActuel = 0; // no rocket is due to enter
        const double lives = c().getCubeLife();
        GLubyte rgb[3];
        frameLookingAtCube(5000, rgb);
        EXPECT_EQ(rgb[2] == 0, k.yellow);
        EXPECT_EQ(c().getCubeLife(), k.hit ? lives - 1 : lives);
        c().prendreDegatsCube(true);
        if (c().getCubeLife() > 3)
            c().prendreDegatsCube(false);
    }
}

TEST_F(Rules, EveryRocketsPassesCountInTheScore) {
    // Rocket j has 2^j passes, so the score says which rockets it counted.
    for (int j = 0; j < kRocketsInPlay; ++j) {
        for (int pass = 0; pass < 1 << j; ++pass) {
            c().retournerRoquette(j);
        }
    }
    frame(100);
    EXPECT_EQ(s().roquetteZappees, (1 << kRocketsInPlay) - 1);
    EXPECT_EQ(shownScore(s()), (1 << kRocketsInPlay) - 1);
}

TEST_F(Rules, AHitCostsALifeBurstsAtTheRocketAndSounds) {
    graceOverAt(5000);
    aimRocket(3);
    const double lane = c().getRoquetteY(3);
    frame(5016);
    EXPECT_EQ(c().getCubeLife(), 2.0);
    EXPECT_EQ(c().getRoquetteX(3), -10.0) << "sent back to its start";
    EXPECT_EQ(c().getRoquetteZap(3), 1) << "a hit counts as a pass";
    EXPECT_EQ(aliveIn((*s().particules)[3]), 500);
    for (int j = 0; j < kRocketsInPlay; ++j) {
        if (j != 3) {
            EXPECT_EQ(aliveIn((*s().particules)[j]), 0) << j;
        }
    }
    EXPECT_EQ(aliveIn(*s().particulesBleu), 0);
    // The burst started at the rocket's position (-9.8) plus 0.5 on x; it has been
    // drawn and moved once since.
    Explosion probe = (*s().particules)[3][0];
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const auto prims = testgl::captureFeedback([&] { probe.dessinerParticules(); }, 16);
    const auto v = testgl::allVertices(prims);
    ASSERT_FALSE(v.empty());
    double cx = 0, cy = 0;
    for (const auto& p : v) {
        cx += p.x / v.size();
        cy += p.y / v.size();
    }
    EXPECT_NEAR(cx, -9.3 + 0.1, 0.1);
    EXPECT_NEAR(cy, lane, 0.1);
    EXPECT_NEAR(mixedPeak(), kHitPeak, kHitPeak * 0.02);
}

TEST_F(Rules, AHitDuringGraceDoesNothing) {
    graceOverAt(2000);
    aimRocket(0);
    frame(2016);
    EXPECT_EQ(c().getCubeLife(), 3.0);
    EXPECT_EQ(c().getRoquetteZap(0), 0);
    EXPECT_EQ(aliveIn((*s().particules)[0]), 0);
    EXPECT_EQ(mixedPeak(), 0);
}

TEST_F(Rules, TwoRocketsInOneFrame) {
    for (int lives : {2, 1}) {
        SCOPED_TRACE(lives);
        while (c().getCubeLife() > lives)
            c().prendreDegatsCube(false);
        while (c().getCubeLife() < lives)
            c().prendreDegatsCube(true);
        graceOverAt(5000);
        aimRocket(0);
        sameLane(1, 0);
        frame(5016);
        EXPECT_EQ(c().getCubeLife(), 0.0);
        EXPECT_EQ(aliveIn((*s().particules)[0]), 500);
        EXPECT_EQ(aliveIn((*s().particules)[1]), lives == 2 ? 500 : 0)
            << "at one life only the lower index counts";
        // A new game for the next case.
        pushKey(SDLK_RETURN);
        frame(5032);
        ASSERT_EQ(c().getCubeLife(), 3.0);
        for (auto& pool : *s().particules)
            for (auto& p : pool)
                while (Explosion(p).existe())
                    p.dessinerParticules(), p.reinitialiser();
    }
}

TEST_F(Rules, PickupHealsUpToThreeWithItsSoundAndBurst) {
    for (int lives : {2, 3}) {
        SCOPED_TRACE(lives);
        while (c().getCubeLife() > lives)
            c().prendreDegatsCube(false);
        graceOverAt(5000);
        s().tempsPrecedent4 = 0;
        aimPickup();
        frame(6000);
        EXPECT_EQ(c().getCubeLife(), 3.0);
        EXPECT_FALSE(c().collisionVie());
        EXPECT_EQ(c().getVieX(), -10.0) << "taken out of play";
        EXPECT_EQ(aliveIn(*s().particulesBleu), 500);
        EXPECT_EQ(s().tempsPrecedent4, 6000) << "the heal timer starts over";
        for (auto& p : *s().particulesBleu)
            while (Explosion(p).existe())
                p.dessinerParticules(), p.reinitialiser();
    }
    EXPECT_NEAR(mixedPeak(), kHealPeak, kHealPeak * 0.02);
}

TEST_F(Rules, PickupIsHandledBeforeTheRocketsOfTheSameFrame) {
    while (c().getCubeLife() > 1)
        c().prendreDegatsCube(false);
    graceOverAt(5000);
    aimPickup();
    // Rocket 0 in the pickup's lane, both just behind the cube.
    c().activerRoquette(0);
    // Sent back to its start at least once: in the set-up it flew on to mid-arena, and
    // its lane, drawn at start-up, may already be the pickup's.
    c().retournerRoquette(0);
    for (int tries = 0; tries < 10000 && c().getRoquetteY(0) != c().getVieY(); ++tries) {
        c().retournerRoquette(0);
    }
    ASSERT_EQ(c().getRoquetteY(0), c().getVieY());
    frame(5016);
    EXPECT_EQ(c().getCubeLife(), 1.0) << "healed to 2 first, then hit";
    EXPECT_EQ(aliveIn(*s().particulesBleu), 500);
    EXPECT_EQ(aliveIn((*s().particules)[0]), 500);
}

TEST_F(Rules, HealTimerRelaunchesAfterMoreThan15s) {
    frame(15000);
    EXPECT_EQ(c().getVieX(), -10.0);
    EXPECT_EQ(s().tempsPrecedent4, 0);
    frame(15001);
    EXPECT_NEAR(c().getVieX(), -9.8, 1e-9) << "launched and moved in the same step";
    EXPECT_EQ(s().tempsPrecedent4, 15001);
    // While it flies, the timer's launch changes nothing but the timer.
    frame(30002);
    EXPECT_NEAR(c().getVieX(), -9.6, 1e-9);
    EXPECT_EQ(s().tempsPrecedent4, 30002);
}

TEST_F(Rules, RocketsEnterOnTheirSchedule) {
    // The schedule reads the end tick of the frame before.
    frame(6050);
    frame(6050);
    EXPECT_FALSE(c().existeRoquette(1));
    frame(6051);
    EXPECT_FALSE(c().existeRoquette(1));
    frame(6060);
    EXPECT_TRUE(c().existeRoquette(1));
    EXPECT_EQ(c().getRoquetteX(1), -10.0) << "it makes its first move in the next frame";
    EXPECT_FALSE(c().existeRoquette(2));
    frame(78651);
    frame(78660);
    for (int j = 0; j < kRocketsInPlay; ++j) {
        EXPECT_TRUE(c().existeRoquette(j)) << j;
    }
    EXPECT_FALSE(c().existeRoquette(kRocketsInPlay)) << "only 14 of the 30 are used";
}

TEST_F(Rules, GameOverKeepsTheScoreOfTheFrameBeforeAndFadesTheTint) {
    // Five passes counted in earlier frames.
    c().activerRoquette(5);
    for (int i = 0; i < 5; ++i)
        c().retournerRoquette(5);
    frame(5000);
    EXPECT_EQ(s().roquetteZappees, 5);
    while (c().getCubeLife() > 1)
        c().prendreDegatsCube(false);
    aimRocket(0);
    c().retournerRoquette(7); // a pass during the fatal frame is left out
    frame(5016);
    ASSERT_EQ(c().getCubeLife(), 0.0);
    EXPECT_EQ(s().roquetteZapEncre, 5);
    EXPECT_EQ(s().roquetteZappees, 0);
    for (int j = 0; j < kRocketsInPlay; ++j)
        EXPECT_EQ(c().getRoquetteZap(j), 0);
    EXPECT_EQ(shownScore(s()), 5);

    // The tint climbs one unit per 16 ms, from the end of the frame before the fatal one.
    Uint32 t = 5016;
    int previous = deathTint(s());
    EXPECT_LE(previous, 2);
    for (int f = 0; f < 300; ++f) {
        t += 16;
        frame(t);
        const int now = deathTint(s());
        EXPECT_LE(now - previous, 1);
        previous = now;
    }
    EXPECT_TRUE(previous == 254 || previous == 255) << previous;
    // The camera uses it as the colour of the scene.
    stepLoadModelview(s());
    stepCamera(s());
    const auto colour = testgl::currentColor();
    EXPECT_DOUBLE_EQ(colour[0], 1.0);
    EXPECT_NEAR(colour[1] * 255, previous & 0xFF, 1e-6);
    EXPECT_EQ(shownScore(s()), 5);
    EXPECT_TRUE(c().existeRoquette(0)) << "rockets fly on";
}

TEST_F(Rules, ALongLastTintFrameLeavesTheSceneNearWhite) {
    while (c().getCubeLife() > 1)
        c().prendreDegatsCube(false);
    graceOverAt(5000);
    aimRocket(0);
    frame(5016);
    ASSERT_EQ(c().getCubeLife(), 0.0);
    Uint32 t = 5016;
    while (deathTint(s()) < kTintRefreshLimit) {
        t += 16;
        frame(t);
    }
    // The frame that makes the clock's last refresh takes 60 ms: the clock ends past 255.
    frame(t + 60);
    frame(t + 76);
    ASSERT_GT(deathTint(s()), 255);
    stepLoadModelview(s());
    stepCamera(s());
    const auto colour = testgl::currentColor();
    EXPECT_DOUBLE_EQ(colour[0], 1.0);
    EXPECT_DOUBLE_EQ(colour[1], 1.0);
    EXPECT_DOUBLE_EQ(colour[2], 1.0);
}

TEST_F(Rules, FinalScoreOfZeroStaysZero) {
    while (c().getCubeLife() > 1)
        c().prendreDegatsCube(false);
    graceOverAt(5000);
    aimRocket(0);
    frame(5016);
    ASSERT_EQ(c().getCubeLife(), 0.0);
    EXPECT_EQ(s().roquetteZapEncre, 0);
    EXPECT_EQ(shownScore(s()), 0);
}

TEST_F(Rules, EnterRestartsAfterTheDeadViewAndTheScoreStartsOver) {
    c().activerRoquette(5);
    for (int i = 0; i < 4; ++i)
        c().retournerRoquette(5);
    frame(5000);
    while (c().getCubeLife() > 1)
        c().prendreDegatsCube(false);
    aimRocket(0);
    frame(5016);
    ASSERT_EQ(c().getCubeLife(), 0.0);
    const double deadX = c().getCubeX(), deadY = c().getCubeY();
    frame(5032);

    // The restart frame: the camera is still the dead view, the text the final score.
    pushKey(SDLK_RETURN);
    std::array<double, 16> view{};
    frameWatching(5048, [&](const std::string& after) {
        if (after == "events") {
            EXPECT_TRUE(s().clic);
        } else if (after == "white") {
            EXPECT_EQ(shownScore(s()), 4) << "what the score text is about to print";
        } else if (after == "camera") {
            view = testgl::currentMatrix(GL_MODELVIEW_MATRIX);
            EXPECT_EQ(c().getCubeLife(), 3.0) << "restarted once the camera is placed";
            EXPECT_EQ(c().getCubeX(), 0.0);
            EXPECT_EQ(c().getCubeY(), 0.0);
        }
    });
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(deadX, deadY, 0.25, deadX - 10, deadY, -0.5, 0, 5, 1);
    EXPECT_LT(testgl::matrixDiff(view, testgl::currentMatrix(GL_MODELVIEW_MATRIX)), 1e-9);
    EXPECT_FALSE(s().clic);
    ASSERT_FALSE(sameDrawing(scoreOf(4), scoreOf(0))) << "the drawings tell the numbers apart";
    EXPECT_TRUE(sameDrawing(scoreDrawn, scoreOf(4))) << "the score drawn at the frame's end";
    EXPECT_EQ(shownScore(s()), 0) << "the live score, counted from 0";

    // A new grace period: the crate is yellow again.
    GLubyte rgb[3];
    frameLookingAtCube(5064, rgb);
    EXPECT_EQ(rgb[2], 0);
    EXPECT_TRUE(c().existeRoquette(0));
}

TEST_F(Rules, EnterWhileAliveDoesNothing) {
    graceOverAt(5000);
    c().prendreDegatsCube(false);
    moveCubeTo(2.0, -3.0);
    pushKey(SDLK_RETURN);
    frame(5016);
    EXPECT_EQ(c().getCubeLife(), 2.0);
    EXPECT_EQ(c().getCubeX(), 2.0);
    EXPECT_EQ(c().getCubeY(), -3.0);
    EXPECT_FALSE(s().clic);
}

TEST_F(Rules, EscapeEndsTheLoopAfterTheWholeFrame) {
    s().direction[2] = true;
    pushKey(SDLK_ESCAPE);
    SDL_Event up = testev::keyEvent(SDL_KEYUP, SDLK_RIGHT);
    ASSERT_EQ(SDL_PushEvent(&up), 0);
    frame(777);
    EXPECT_EQ(s().continuer, 0);
    EXPECT_FALSE(s().direction[2]);
    EXPECT_EQ(s().tempsActuel, 777) << "the frame ran to its end";
}

TEST_F(Rules, ArrowKeysMoveTheCube) {
    moveCubeTo(0, 0);
    pushKey(SDLK_UP);
    frame(100);
    EXPECT_NEAR(c().getCubeX(), -0.1, 1e-12);
    pushKey(SDLK_RIGHT);
    frame(116);
    EXPECT_NEAR(c().getCubeX(), -0.15, 1e-12) << "a diagonal moves half a step on each axis";
    EXPECT_NEAR(c().getCubeY(), 0.05, 1e-12);
}

} // namespace
