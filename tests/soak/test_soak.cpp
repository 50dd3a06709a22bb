// Long play: the real frame loop with a random player over many games, checking the
// world's invariants every frame and the resident memory at the end. Each of the two
// runs plays 10,000 frames (20,000 in all) unless DODGECRATER_SOAK_FRAMES asks for more;
// from the build folder:
//   DODGECRATER_SOAK_FRAMES=200000 xvfb-run -a -s -noreset ./tests/test_soak
#include "game/frame.h"
#include "tests/support/events.h"
#include "tests/support/gl_test.h"
#include "tests/support/lanes.h"
#include "tests/support/test_game.h"
#include "util/gamerand.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <malloc.h>
#include <memory>
#include <random>
#include <unistd.h>

struct ExplosionTestAccess {
    // Where the particle is drawn, in arena coordinates.
    static void centre(const Explosion& p, double& x, double& y, double& z) {
        x = p.m_xtranslate + p.m_x + 0.1;
        y = p.m_ytranslate + p.m_y;
        z = p.m_z - 0.2;
    }
};

namespace {

constexpr long kDefaultFrames = 10000; // a run; there are two
constexpr Uint32 kFrameMs = 16;

long soakFrames() {
    const char* env = std::getenv("DODGECRATER_SOAK_FRAMES");
    const long n = env ? std::atol(env) : 0;
    return n > 0 ? n : kDefaultFrames;
}

// Bytes the program holds from malloc, the large mapped blocks included: what a leak grows.
// Unlike the resident size, it does not move when the renderer first touches pages it
// reserved long before.
double heapMb() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / 1048576.0;
}

double residentMb() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

void push(Uint8 type, SDLKey sym) {
    SDL_Event e = testev::keyEvent(type, sym);
    SDL_PushEvent(&e);
}

struct SoakResult {
    long frames = 0;
    int gameOvers = 0;
    int restarts = 0;
    int hits = 0;
    double rssAt2000 = 0, rssAtEnd = 0, heapAt2000 = 0, heapAtEnd = 0;
};

// Plays `frames` frames from tick `start` with a seeded random player.
SoakResult soak(Uint32 start, long frames, unsigned seed) {
    SoakResult r;
    Uint32 clock = start;
    auto state = testgl::makeTestGame(clock);
    GameState& s = *state;
    gameSeed(seed);
    std::mt19937 player(seed);
    SDL_Event drop;
    while (SDL_PollEvent(&drop)) {
    }

    const SDLKey arrows[4] = {SDLK_UP, SDLK_DOWN, SDLK_RIGHT, SDLK_LEFT};
    bool held[4] = {false, false, false, false};
    double lastLives = 3;
    for (long f = 0; f < frames; ++f) {
        // The player: now and then presses or releases an arrow, confirms, or clicks.
        std::uniform_int_distribution<int> die(0, 99);
        const int roll = die(player);
        if (roll < 12) {
            const int k = roll % 4;
            held[k] = !held[k];
            push(held[k] ? SDL_KEYDOWN : SDL_KEYUP, arrows[k]);
        } else if (roll == 12) {
            push(SDL_KEYDOWN, SDLK_RETURN);
        } else if (roll == 13) {
            SDL_Event e{};
            e.type = SDL_MOUSEBUTTONUP;
            e.button.button = SDL_BUTTON_LEFT;
            SDL_PushEvent(&e);
        }
        clock += kFrameMs;
        runFrame(s);

        const Controle& c = *s.controle;
        const double lives = c.getCubeLife();
        if (lives < 0 || lives > 3) {
            ADD_FAILURE() << "frame " << f << ": lives " << lives;
            return r;
        }
        if (lives < lastLives) {
            ++r.hits;
            r.gameOvers += lives == 0 ? 1 : 0;
        }
        r.restarts += (lastLives == 0 && lives == 3) ? 1 : 0;
        lastLives = lives;
        if (s.roquetteZappees < 0 || s.roquetteZapEncre < 0) {
            ADD_FAILURE() << "frame " << f << ": negative score";
            return r;
        }
        for (int j = 0; j < Controle::kRockets; ++j) {
            const double x = c.getRoquetteX(j), y = c.getRoquetteY(j);
            if (y == -10.0) {
                continue; // not in play
            }
            if (!testgl::isLane(y) || x < -10 || x > 9.2) {
                ADD_FAILURE() << "frame " << f << ": rocket " << j << " at " << x << ", " << y;
                return r;
            }
        }
        auto checkPool = [&](const ParticlePool& pool) {
            for (const Explosion& p : pool) {
                if (!Explosion(p).existe()) {
                    continue;
                }
                double x, y, z;
                ExplosionTestAccess::centre(p, x, y, z);
                if (!(std::fabs(x) < 16 && std::fabs(y) < 16 && z > -60 && z < 20)) {
                    ADD_FAILURE() << "frame " << f << ": particle at " << x << ", " << y << ", "
                                  << z;
                    return false;
                }
            }
            return true;
        };
        if (!checkPool(*s.particulesBleu)) {
            return r;
        }
        for (const ParticlePool& pool : *s.particules) {
            if (!checkPool(pool)) {
                return r;
            }
        }
        if (f == 2000) {
            r.rssAt2000 = residentMb();
            r.heapAt2000 = heapMb();
        }
        r.frames = f + 1;
    }
    r.rssAtEnd = residentMb();
    r.heapAtEnd = heapMb();
    return r;
}

class Soak : public ::testing::TestWithParam<Uint32> {};

TEST_P(Soak, ManyGamesKeepTheWorldSaneAndTheMemoryFlat) {
    // The world's state is checked here, not the picture: a small window keeps the
    // frames cheap, since filling the window is most of a frame's work.
    testgl::ensureWindow(160, 120);
    const long frames = soakFrames();
    const SoakResult r = soak(GetParam(), frames, 20261215u);
    EXPECT_EQ(r.frames, frames);
    std::printf("soak from tick %u: %ld frames, %d hits, %d game overs, %d restarts, "
                "heap %.2f MB after frame 2000, %.2f MB at the end, "
                "RSS %.1f MB after frame 2000, %.1f MB at the end\n",
                GetParam(), r.frames, r.hits, r.gameOvers, r.restarts, r.heapAt2000, r.heapAtEnd,
                r.rssAt2000, r.rssAtEnd);
    EXPECT_GT(r.gameOvers, 1) << "the player should lose several games";
    EXPECT_GT(r.restarts, 1);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine, so resident memory grows by
    // design there; it reports leaks and misuse itself.
#else
    // The heap in use moves by about 1 MB from frame to frame (the renderer's own work);
    // the resident size by up to 4.5 MB, as pages reserved at start-up are touched late.
    EXPECT_NEAR(r.heapAtEnd, r.heapAt2000, 2.0);
    EXPECT_LT(r.rssAtEnd - r.rssAt2000, 8.0);
#endif
}

// Just below 2^31 and just below 2^32 ms, so that both wraps of the tick counter happen
// a few hundred frames into the run.
INSTANTIATE_TEST_SUITE_P(Wraps, Soak, ::testing::Values(0x7FFFFFFFu - 5000u, 0xFFFFFFFFu - 5000u));

} // namespace
