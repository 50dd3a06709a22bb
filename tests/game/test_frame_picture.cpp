// The frame's cheaper drawing gives the player the same picture, pixel for pixel, as the
// way it used to draw: the sky straight after the crate and the arena last, a new GLU
// quadric for every rocket drawn, and a glFlush before the swap.
#include "game/fonctions.h"
#include "game/frame.h"
#include "tests/support/gl_test.h"
#include "tests/support/test_game.h"
#include "world/flight.h"
#include "util/gamerand.h"

#include <GL/gl.h>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;

void arenaWhereTheCrateLeftIt(GameState& s) {
    dessiner(&s.textureMetal, &s.textureCarreaux);
}

void flushThenSwap(GameState&) {
    glFlush();
    SDL_GL_SwapBuffers();
}

// The frame in the older order, built from today's table: the sky right after the crate,
// then the return to arena coordinates, then the arena; a flush before the swap.
std::vector<FrameStep> olderFrame() {
    std::vector<FrameStep> steps;
    for (const FrameStep& step : kFrameSteps) {
        const std::string name = step.name;
        if (name == "arena") {
            continue;
        }
        if (name == "present") {
            steps.push_back({step.name, flushThenSwap});
            continue;
        }
        steps.push_back(step);
        if (name == "arena coords") {
            steps.push_back({"arena", arenaWhereTheCrateLeftIt});
        }
    }
    return steps;
}

// The finished picture in the back buffer, just before the swap presents it, as 0xRRGGBB
// values, top row first. Read from the GL rather than from the X server: another client's
// window over ours would leave the covered part of an X read undefined.
std::vector<Uint32> backBufferPicture() {
    std::vector<GLubyte> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    std::vector<Uint32> px;
    px.reserve(static_cast<size_t>(kWidth) * kHeight);
    for (int y = kHeight - 1; y >= 0; --y) {
        for (int x = 0; x < kWidth; ++x) {
            const GLubyte* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
            px.push_back((Uint32{p[0]} << 16) | (Uint32{p[1]} << 8) | p[2]);
        }
    }
    return px;
}

std::vector<std::string> namesOf(const std::vector<FrameStep>& steps) {
    std::vector<std::string> names;
    for (const FrameStep& step : steps) {
        names.push_back(step.name);
    }
    return names;
}

// Everything a frame reads or changes outside the GL and the font, to play one frame twice
// from the same start.
struct World {
    std::optional<Controle> controle;
    std::optional<std::array<ParticlePool, kRocketsInPlay>> particules;
    std::optional<ParticlePool> particulesBleu;
    int continuer = 0;
    bool direction[4] = {};
    bool clic = false;
    int temps[8] = {};
    int roquetteZappees = 0, roquetteZapEncre = 0;
};

int* clocksOf(GameState& s, int i) {
    int* const all[8] = {&s.tempsActuel,  &s.tempsPrecedent,  &s.tempsActuel2, &s.tempsPrecedent2,
                         &s.tempsActuel3, &s.tempsPrecedent3, &s.tempsActuel4, &s.tempsPrecedent4};
    return all[i];
}

std::unique_ptr<World> save(GameState& s) {
    auto w = std::make_unique<World>();
    w->controle = s.controle;
    w->particules = s.particules;
    w->particulesBleu = s.particulesBleu;
    w->continuer = s.continuer;
    std::copy(std::begin(s.direction), std::end(s.direction), w->direction);
    w->clic = s.clic;
    for (int i = 0; i < 8; ++i) {
        w->temps[i] = *clocksOf(s, i);
    }
    w->roquetteZappees = s.roquetteZappees;
    w->roquetteZapEncre = s.roquetteZapEncre;
    return w;
}

void restore(const World& w, GameState& s) {
    s.controle = w.controle;
    s.particules = w.particules;
    s.particulesBleu = w.particulesBleu;
    s.continuer = w.continuer;
    std::copy(std::begin(w.direction), std::end(w.direction), s.direction);
    s.clic = w.clic;
    for (int i = 0; i < 8; ++i) {
        *clocksOf(s, i) = w.temps[i];
    }
    s.roquetteZappees = w.roquetteZappees;
    s.roquetteZapEncre = w.roquetteZapEncre;
}

class FramePicture : public ::testing::Test {
  protected:
    void SetUp() override {
        testgl::ensureWindow(kWidth, kHeight);
        gameSeed(77);
        state = testgl::makeTestGame(clock);
        SDL_ShowCursor(SDL_ENABLE);
        // Every rocket in play, spread along the arena, in lanes of a fixed seed, and the
        // pickup on its way.
        gameSeed(2024);
        for (int j = 0; j < kRocketsInPlay; ++j) {
            c().activerRoquette(j);
            for (int k = 0; k < 7 * j; ++k) {
                c().deplacerRoquette(j);
            }
        }
        for (int k = 0; k < 20; ++k) {
            c().deplacerVie();
        }
        clock = 80000;
    }

    void TearDown() override {
        flight::setFreshQuadricPerDrawing(false);
        state.reset();
    }

    GameState& s() { return *state; }
    Controle& c() { return *state->controle; }

    // The arrows as deplacerCube takes them: up, down, left, right.
    using Arrows = std::array<bool, 4>;

    // Steps the crate to (x, y) as the arrows move it, one axis at a time. A crate that
    // stops short of the place fails the test at once, instead of stepping forever.
    void moveCubeTo(double x, double y) {
        moveAxis(&Controle::getCubeX, x, {true, false, false, false}, {false, true, false, false});
        if (!HasFatalFailure()) {
            moveAxis(&Controle::getCubeY, y, {false, false, true, false},
                     {false, false, false, true});
        }
    }

    void moveAxis(double (Controle::*at)() const, double target, Arrows towardsLess,
                  Arrows towardsMore) {
        constexpr int kMaxSteps = 250; // the arena is 20 units across: 200 steps of 0.1
        for (int steps = 0;; ++steps) {
            const double now = (c().*at)();
            const bool less = now > target + 1e-9, more = now < target - 1e-9;
            if (!less && !more) {
                return;
            }
            ASSERT_LT(steps, kMaxSteps)
                << "the crate is at " << now << " after " << steps << " steps towards " << target;
            const Arrows& a = less ? towardsLess : towardsMore;
            c().deplacerCube(a[0], a[1], a[2], a[3], 0.1);
            const double then = (c().*at)();
            ASSERT_NE(then, now) << "the crate stopped at " << now << ", short of " << target;
            if (less ? then < target : then > target) {
                return; // within a step of the place, just past it
            }
        }
    }

    // Plays one frame of `steps` from `start` and returns the picture its swap presents.
    // The frame is played twice, so that the GL state it starts from is the one its own
    // way of drawing leaves.
    std::vector<Uint32> presented(const World& start, const std::vector<FrameStep>& steps,
                                  bool freshQuadrics) {
        flight::setFreshQuadricPerDrawing(freshQuadrics);
        std::vector<Uint32> picture;
        for (int pass = 0; pass < 2; ++pass) {
            restore(start, s());
            gameSeed(99);
            for (const FrameStep& step : steps) {
                if (pass == 1 && std::string(step.name) == "present") {
                    picture = backBufferPicture();
                }
                step.run(s());
            }
        }
        return picture;
    }

    // The picture of the next frame both ways; every pixel must be equal.
    void expectSamePicture(const char* scene) {
        SCOPED_TRACE(scene);
        const auto start = save(s());
        const std::vector<Uint32> older = presented(*start, olderFrame(), true);
        const std::vector<Uint32> today =
            presented(*start, {kFrameSteps.begin(), kFrameSteps.end()}, false);
        ASSERT_EQ(older.size(), today.size());
        ASSERT_FALSE(today.empty());
        size_t differing = 0, first = 0;
        for (size_t p = 0; p < older.size(); ++p) {
            if (older[p] != today[p] && differing++ == 0) {
                first = p;
            }
        }
        EXPECT_EQ(differing, 0u) << "first at x " << first % kWidth << ", y " << first / kWidth
                                 << " from the top: " << std::hex << older[first] << " then "
                                 << today[first];
        // The scene is a picture, not an empty window.
        const size_t black = static_cast<size_t>(std::count(today.begin(), today.end(), 0u));
        EXPECT_LT(black, today.size() / 2);
        restore(*start, s());
    }

    // Holds the grace period's difference at `d` for the next frame.
    void graceDifference(int d) {
        s().tempsActuel2 = static_cast<int>(clock);
        s().tempsPrecedent2 = static_cast<int>(clock) - d;
    }

    Uint32 clock = 0;
    std::unique_ptr<GameState> state;
};

TEST_F(FramePicture, OlderFrameIsTheSameStepsWithTheSkyBeforeTheArena) {
    const std::vector<std::string> older = namesOf(olderFrame());
    const std::vector<std::string> today = namesOf({kFrameSteps.begin(), kFrameSteps.end()});
    ASSERT_EQ(older.size(), today.size());
    auto at = [](const std::vector<std::string>& names, const char* name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    EXPECT_EQ(at(older, "skybox"), at(older, "cube") + 1);
    EXPECT_EQ(at(older, "arena"), at(older, "arena coords") + 1);
    EXPECT_EQ(at(today, "arena"), at(today, "cube") + 1);
    EXPECT_LT(at(today, "arena"), at(today, "skybox"));
}

TEST_F(FramePicture, AliveViewAtSeveralCratePositions) {
    const std::pair<double, double> places[] = {{0, 0},      {-8.8, -8.8}, {9, 8.8},
                                                {-8.8, 8.8}, {9, -8.8},    {4.5, -2.3}};
    for (const auto& place : places) {
        ASSERT_NO_FATAL_FAILURE(moveCubeTo(place.first, place.second));
        SCOPED_TRACE(testing::Message() << "crate at " << place.first << ", " << place.second);
        graceDifference(kGraceMs); // drawn plain, touched by nothing
        expectSamePicture("plain crate");
        graceDifference(1000);
        expectSamePicture("yellow grace crate");
    }
}

TEST_F(FramePicture, HitsAndBurstsInFlight) {
    // Bursts around the arena, some frames old, and rockets free to hit the crate.
    for (int j = 0; j < kRocketsInPlay; j += 3) {
        for (Explosion& p : (*s().particules)[static_cast<size_t>(j)]) {
            p.prendreX(-6.0 + j, 0.5 * j - 3);
            p.active();
        }
    }
    for (Explosion& p : *s().particulesBleu) {
        p.prendreX(2.0, 3.0);
        p.active();
    }
    for (int f = 0; f < 12; ++f) {
        graceDifference(0);
        clock += 16;
        runFrame(s());
    }
    ASSERT_NO_FATAL_FAILURE(moveCubeTo(-3.0, 0.0));
    graceDifference(kGraceMs + 500);
    expectSamePicture("bursts in flight");
}

TEST_F(FramePicture, DeadViewWhileTheTintFades) {
    ASSERT_NO_FATAL_FAILURE(moveCubeTo(-5.0, 6.0));
    while (c().getCubeLife() > 0) {
        c().prendreDegatsCube(false);
    }
    for (int tint : {0, 120, 255}) {
        SCOPED_TRACE(tint);
        s().tempsActuel3 = static_cast<int>(clock);
        s().tempsPrecedent3 = static_cast<int>(clock) - tint * kTintStepMs;
        expectSamePicture("dead view");
    }
}

} // namespace
