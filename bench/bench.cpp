// bench.cpp -- measures the game's start-up and the work of one frame in named scenes,
// with the real window, the real data and the pacing switched off. Run it from the build
// folder (it reads data/ there):  ./dodgecrater-bench [frames-per-scene]
// Prints a table, then one JSON line with every figure. With --steps it prints instead
// where the time of a frame goes, step by step.
#include "data_files.h"
#include "game/frame.h"
#include "text/polices.h"
#include "util/sdlglutils.h"
#include "util/sdlinit.h"

#include <SDL_image.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The benchmark's own clock: 16 ms a frame, whatever the frames really take, so that
// every run plays the same game.
Uint32 g_ticks = 0;
Uint32 benchTicks(void*) {
    return g_ticks;
}

struct SceneResult {
    std::string name;
    double median = 0, p99 = 0, ratio = 0;
};

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5));
    return v[i];
}

// Keeps the game in the state a scene needs before each frame: the cube alive and
// untouchable (a grace difference of exactly 4000 draws the crate normally but counts
// no hit), the pickup flying, and the chosen particle pools alive.
void holdScene(GameState& s, bool pickup, int rocketBursts, bool healBurst) {
    s.tempsPrecedent2 = s.tempsActuel2 - kGraceMs;
    if (pickup) {
        s.controle->activerVie();
    }
    auto keepAlive = [](ParticlePool& pool, double x, double y) {
        for (Explosion& p : pool) {
            p.prendreX(x, y);
            p.active();
        }
    };
    for (int j = 0; j < rocketBursts; ++j) {
        keepAlive((*s.particules)[static_cast<size_t>(j)], -6.0 + 4 * (j % 4), 2.0 * (j % 5) - 4);
    }
    if (healBurst) {
        keepAlive(*s.particulesBleu, 2.0, 3.0);
    }
}

SceneResult runScene(GameState& s, const char* name, int frames, bool world, bool pickup,
                     int rocketBursts, bool healBurst) {
    std::vector<double> work;
    work.reserve(static_cast<size_t>(frames));
    for (int f = 0; f < frames + 20; ++f) {
        g_ticks += 16;
        Clock::time_point start;
        if (world) {
            holdScene(s, pickup, rocketBursts, healBurst);
            start = Clock::now();
            runFrame(s);
        } else {
            start = Clock::now();
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glFlush();
            SDL_GL_SwapBuffers();
        }
        const double ms = msSince(start);
        if (f >= 20) { // the first frames warm caches and compile state
            work.push_back(ms);
        }
    }
    SceneResult r;
    r.name = name;
    r.median = percentile(work, 0.5);
    r.p99 = percentile(work, 0.99);
    return r;
}

// The floor for start-up: every distinct image decoded and uploaded once without
// mipmaps, the two sounds decoded, the font built once.
double decodeFloor() {
    const Clock::time_point start = Clock::now();
    std::vector<GLuint> names;
    for (const char* file : dodgecrater::kDataFiles) {
        const std::string path = std::string("data/") + file;
        const std::string type = path.substr(path.rfind('.') + 1);
        if (type == "jpg") {
            names.push_back(loadTexture(path.c_str(), false));
        } else if (type == "wav") {
            SDL_AudioSpec wavFormat;
            Uint8* buf = nullptr;
            Uint32 len = 0;
            if (SDL_LoadWAV(path.c_str(), &wavFormat, &buf, &len)) {
                SDL_FreeWAV(buf);
            }
        } else if (type == "ttf") {
            GPFont font(path.c_str(), 37);
        }
    }
    glFinish();
    const double ms = msSince(start);
    glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
    return ms;
}

// Where a frame's time goes: each step followed by glFinish, so that the GL's deferred
// work is charged to the step that caused it. Slower than a real frame; for reading
// proportions only.
void profileSteps(GameState& s, const char* name, int frames, int rocketBursts, bool healBurst) {
    std::array<double, kFrameStepCount> total{};
    for (int f = 0; f < frames; ++f) {
        g_ticks += 16;
        holdScene(s, true, rocketBursts, healBurst);
        for (size_t i = 0; i < kFrameStepCount; ++i) {
            const Clock::time_point start = Clock::now();
            kFrameSteps[i].run(s);
            glFinish();
            total[i] += msSince(start);
        }
    }
    std::printf("  steps of the %s scene (ms a frame, each step finished):\n", name);
    for (size_t i = 0; i < kFrameStepCount; ++i) {
        if (total[i] / frames >= 0.005) {
            std::printf("    %-14s %8.3f\n", kFrameSteps[i].name, total[i] / frames);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool stepsOnly = argc > 1 && std::string(argv[1]) == "--steps";
    const int frames = argc > 1 && !stepsOnly ? std::max(50, std::atoi(argv[1])) : 600;
    auto state = std::make_unique<GameState>();
    GameState& s = *state;
    s.ticks = benchTicks;
    s.pacing = false;
    setenv("SDL_AUDIODRIVER", "dummy", 0);

    // Start-up as the game does it, up to the first presented frame. The tick is
    // frozen at 0 while loading so the first frame is the game's first frame.
    const Clock::time_point start = Clock::now();
    if (!openDisplay(s)) {
        return 1;
    }
    const double displayMs = msSince(start);
    prepareGame(s);
    glFinish();
    const double loadedMs = msSince(start);
    runFrame(s);
    glFinish();
    const double startupMs = msSince(start);
    const double floorMs = decodeFloor();

    // All 14 rockets in play, as late in a game: the schedule reads the previous frame's
    // end tick, so two frames past 78650 ms bring the last one in.
    g_ticks = 80000;
    runFrame(s);
    runFrame(s);

    if (stepsOnly) {
        profileSteps(s, "play", 200, 0, false);
        profileSteps(s, "worst", 100, kRocketsInPlay, true);
        shutDown(s);
        return 0;
    }

    std::vector<SceneResult> scenes;
    scenes.push_back(runScene(s, "floor", frames, false, false, 0, false));
    scenes.push_back(runScene(s, "play", frames, true, true, 0, false));
    scenes.push_back(runScene(s, "bursts", frames, true, true, 3, true));
    scenes.push_back(runScene(s, "worst", frames, true, true, kRocketsInPlay, true));
    for (SceneResult& r : scenes) {
        r.ratio = r.median / scenes[0].median;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peakRssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;

    std::printf("Dodgecrater benchmark (%d frames a scene, 640x480, %s)\n", frames,
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    std::printf(
        "  start-up to first frame   %8.1f ms (display %.1f, loading %.1f, first frame %.1f)\n",
        startupMs, displayMs, loadedMs - displayMs, startupMs - loadedMs);
    std::printf("  decode-and-upload floor   %8.1f ms\n", floorMs);
    std::printf("  %-8s %10s %10s %8s\n", "scene", "median ms", "p99 ms", "ratio");
    for (const SceneResult& r : scenes) {
        std::printf("  %-8s %10.3f %10.3f %8.2f\n", r.name.c_str(), r.median, r.p99, r.ratio);
    }
    std::printf("  peak resident memory      %8.1f MB\n", peakRssMb);

    std::printf("{\"startup_ms\": %.1f, \"decode_floor_ms\": %.1f", startupMs, floorMs);
    for (const SceneResult& r : scenes) {
        std::printf(", \"%s_median_ms\": %.3f, \"%s_p99_ms\": %.3f, \"%s_ratio\": %.2f",
                    r.name.c_str(), r.median, r.name.c_str(), r.p99, r.name.c_str(), r.ratio);
    }
    std::printf(", \"peak_rss_mb\": %.1f}\n", peakRssMb);

    shutDown(s);
    return 0;
}
