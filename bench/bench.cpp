// bench.cpp -- measures the game's start-up and the work of one frame in named scenes,
// with the real window, the real data and the pacing switched off, next to floors measured
// in the same run. Run it from the build folder (it reads data/ there), on an X server
// started with -noreset:  ./dodgecrater-bench [--starts N] [frames-per-scene]
// Start-up is timed in N fresh processes (5 unless told), one after another, and given as
// medians; the frames are timed in this one. Prints a table, then one JSON line with every
// figure. With --steps it prints instead where the time of a frame goes, step by step.
#include "data_files.h"
#include "game/frame.h"
#include "game/input.h"
#include "game/keptpicture.h"
#include "game/recorder.h"
#include "game/replay.h"
#include "game/replayjudge.h"
#include "game/startup.h"
#include "game/verify.h"
#include "text/polices.h"
#include "util/pngshot.h"
#include "util/regularfile.h"
#include "util/sdlglutils.h"
#include "util/sdlinit.h"

#include <SDL_image.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The benchmark's own clock: 16 ms a frame, whatever the frames really take, so that
// every run plays the same game.
Uint32 g_ticks = 0;
constexpr Uint32 kBenchFrameMs = 16;
Uint32 benchTicks(void*) {
    return g_ticks;
}

struct SceneResult {
    std::string name;
    double median = 0, p99 = 0, ratio = 0, fillRatio = 0;
};

// What a scene draws: the game's frame, a bare clear and swap, or one window-sized quad.
enum class SceneKind { Frame, Clear, Fill };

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

// The least a frame that covers the window with a mipmapped texture can cost: clear, one
// quad over the whole window with a 512 x 512 trilinear-mipmapped texture (a sky face, at
// about one texel a pixel), swap. The game's GL state is left as it was.
void fillFrame(GLuint texture) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glBindTexture(GL_TEXTURE_2D, texture);
    glColor3ub(255, 255, 255);
    glBegin(GL_QUADS);
    glTexCoord2d(0, 0);
    glVertex2d(-1, -1);
    glTexCoord2d(1, 0);
    glVertex2d(1, -1);
    glTexCoord2d(1, 1);
    glVertex2d(1, 1);
    glTexCoord2d(0, 1);
    glVertex2d(-1, 1);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    SDL_GL_SwapBuffers();
}

// One scene: what it draws, what it holds alive and the work of its frames. The pools a
// scene keeps alive are its own, swapped into the game around each of its frames, so that
// its bursts go on from frame to frame and never show in another scene.
struct Scene {
    std::string name;
    SceneKind kind = SceneKind::Clear;
    bool pickup = false;
    int rocketBursts = 0;
    bool healBurst = false;
    std::vector<ParticlePool> kept; // rocket pools 0 .. rocketBursts - 1, then the heal pool
    std::vector<double> work;
};

void swapKeptPools(GameState& s, Scene& scene) {
    for (int j = 0; j < scene.rocketBursts; ++j) {
        std::swap((*s.particules)[static_cast<size_t>(j)], scene.kept[static_cast<size_t>(j)]);
    }
    if (scene.healBurst) {
        std::swap(*s.particulesBleu, scene.kept.back());
    }
}

// Runs the scenes in turn, one frame of each per round, so that a change in the machine's
// load reaches every scene alike and their ratios hold on a busy machine.
std::vector<SceneResult> runScenes(GameState& s, std::vector<Scene>& scenes, int frames,
                                   GLuint fillTexture) {
    for (Scene& scene : scenes) {
        for (int j = 0; j < scene.rocketBursts; ++j) {
            scene.kept.push_back((*s.particules)[static_cast<size_t>(j)]);
        }
        if (scene.healBurst) {
            scene.kept.push_back(*s.particulesBleu);
        }
        scene.work.reserve(static_cast<size_t>(frames));
    }
    for (int f = 0; f < frames + 20; ++f) {
        for (Scene& scene : scenes) {
            g_ticks += 16;
            Clock::time_point start;
            if (scene.kind == SceneKind::Frame) {
                swapKeptPools(s, scene);
                holdScene(s, scene.pickup, scene.rocketBursts, scene.healBurst);
                start = Clock::now();
                runFrame(s);
            } else if (scene.kind == SceneKind::Fill) {
                start = Clock::now();
                fillFrame(fillTexture);
            } else {
                start = Clock::now();
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                SDL_GL_SwapBuffers();
            }
            const double ms = msSince(start);
            if (scene.kind == SceneKind::Frame) {
                swapKeptPools(s, scene);
            }
            if (f >= 20) { // the first frames warm caches and compile state
                scene.work.push_back(ms);
            }
        }
    }
    std::vector<SceneResult> results;
    for (const Scene& scene : scenes) {
        SceneResult r;
        r.name = scene.name;
        r.median = percentile(scene.work, 0.5);
        r.p99 = percentile(scene.work, 0.99);
        results.push_back(r);
    }
    return results;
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
    std::vector<double> total(kFrameSteps.size());
    for (int f = 0; f < frames; ++f) {
        g_ticks += 16;
        holdScene(s, true, rocketBursts, healBurst);
        for (size_t i = 0; i < kFrameSteps.size(); ++i) {
            const Clock::time_point start = Clock::now();
            kFrameSteps[i].run(s);
            glFinish();
            total[i] += msSince(start);
        }
    }
    std::printf("  steps of the %s scene (ms a frame, each step finished):\n", name);
    for (size_t i = 0; i < kFrameSteps.size(); ++i) {
        if (total[i] / frames >= 0.005) {
            std::printf("    %-14s %8.3f\n", kFrameSteps[i].name, total[i] / frames);
        }
    }
}

// One start of the game as a player gets it, up to the first presented frame, and the
// decode floor measured after it in the same process. The tick is frozen at 0 while
// loading so the first frame is the game's first frame.
struct StartResult {
    double displayMs = 0, loadingMs = 0, firstFrameMs = 0, floorMs = 0;
    long loadingFaults = 0, floorFaults = 0; // minor page faults
    double ratio() const { return loadingMs / floorMs; }
    double startupMs() const { return displayMs + loadingMs + firstFrameMs; }
};

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double peakRssMb(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Starts the game in `s`; false when no display could be opened.
bool startGame(GameState& s, StartResult* timed) {
    const Clock::time_point start = Clock::now();
    if (!openDisplay(s)) {
        return false;
    }
    const double displayMs = msSince(start);
    const long faultsBefore = minorFaults();
    prepareGame(s);
    glFinish();
    const long faultsAfter = minorFaults();
    const double loadedMs = msSince(start);
    runFrame(s);
    glFinish();
    const double startupMs = msSince(start);
    if (timed) {
        timed->displayMs = displayMs;
        timed->loadingMs = loadedMs - displayMs;
        timed->firstFrameMs = startupMs - loadedMs;
        timed->loadingFaults = faultsAfter - faultsBefore;
    }
    return true;
}

const char kStartTag[] = "dodgecrater-bench start:";

// What a child started with --one-start does: one start, then the decode floor, and one
// line for the parent to read.
int oneStart() {
    auto state = std::make_unique<GameState>();
    state->ticks = benchTicks;
    state->pacing = false;
    StartResult r;
    if (!startGame(*state, &r)) {
        return 1;
    }
    // Memory that loading freed would serve the floor's buffers without page faults, so the
    // more loading wasted the cheaper its floor would look: the floor starts instead from a
    // heap that holds no freed memory.
    malloc_trim(0);
    const long faultsBefore = minorFaults();
    r.floorMs = decodeFloor();
    r.floorFaults = minorFaults() - faultsBefore;
    shutDown(*state);
    std::printf("%s %.3f %.3f %.3f %.3f %ld %ld\n", kStartTag, r.displayMs, r.loadingMs,
                r.firstFrameMs, r.floorMs, r.loadingFaults, r.floorFaults);
    return 0;
}

// Runs this program again with --one-start in a fresh process, so that every start pays
// the same first-use costs (libraries loaded, the GL driver set up, pages first touched),
// and reads back its figures. False when the child failed. Its peak memory reaches this
// process as RUSAGE_CHILDREN's.
bool startInChild(StartResult& r) {
    int out[2];
    if (pipe(out) != 0) {
        std::perror("dodgecrater-bench: pipe");
        return false;
    }
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("dodgecrater-bench: fork");
        close(out[0]);
        close(out[1]);
        return false;
    }
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl("/proc/self/exe", "dodgecrater-bench", "--one-start", static_cast<char*>(nullptr));
        std::perror("dodgecrater-bench: exec");
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
        }
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const size_t at = text.rfind(kStartTag);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos ||
        std::sscanf(text.c_str() + at + sizeof kStartTag - 1, "%lf %lf %lf %lf %ld %ld",
                    &r.displayMs, &r.loadingMs, &r.firstFrameMs, &r.floorMs, &r.loadingFaults,
                    &r.floorFaults) != 6) {
        if (WIFSIGNALED(status)) {
            std::fprintf(stderr, "dodgecrater-bench: a start died of signal %d\n",
                         WTERMSIG(status));
        } else {
            std::fprintf(stderr, "dodgecrater-bench: a start failed (exit status %d)\n",
                         WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
        return false;
    }
    return true;
}

// The middle value, or the mean of the two middle ones.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <typename F> std::vector<double> each(const std::vector<StartResult>& starts, F f) {
    std::vector<double> v;
    for (const StartResult& r : starts) {
        v.push_back(f(r));
    }
    return v;
}

int usage() {
    std::fprintf(stderr, "usage: dodgecrater-bench [--starts N] [frames-per-scene]\n"
                         "       dodgecrater-bench --steps\n"
                         "       dodgecrater-bench --record-zero-ticks FILE FRAMES\n"
                         "       dodgecrater-bench --record-fastest FILE FRAMES\n"
                         "       dodgecrater-bench --record-run FILE SEED [--pause-at FRAME MS]"
                         " [--quit-at FRAME]\n");
    return 2;
}

// The tick of frame `i` (from 0) on the fastest clock a check takes (game/replayjudge.h): in
// each window of 31 ms, two frames on its first tick (the second sleeps 30 ms), one on its
// 29th (which sleeps 1 ms: the millisecond the check lets go), then 32, the most one
// millisecond holds, on its 30th, which sleep no more.
Uint32 fastestTick(long i) {
    constexpr long kPerWindow = 3 + kMostFramesInOneMs;
    const long slot = i % kPerWindow;
    return static_cast<Uint32>(1000 + (kPacingWindowMs + 1) * (i / kPerWindow) +
                               (slot < 2   ? 0
                                : slot < 3 ? kPacingWindowMs - 1
                                           : kPacingWindowMs));
}

// Records FRAMES frames through the game's own recording, with no display and no GL and
// without presenting, with every tick reading 0 (a clock that never moves: nothing enters,
// every particle stays idle and draws its five random values a frame; a check refuses it as
// no played game's), or with the fastest clock a check takes: the most frames a second of
// play can hold, the longest check per second of play that a file can ask for.
// bench/verify_speed.sh checks it.
int recordStill(const char* path, long frames, bool fastest) {
    auto state = std::make_unique<GameState>();
    GameState& s = *state;
    s.ticks = benchTicks;
    s.pacing = false;
    s.silent = true;
    g_ticks = 0;
    ReplaySession r;
    std::string why;
    if (!beginRecording(r, path, why)) {
        std::fprintf(stderr, "dodgecrater-bench: %s\n", why.c_str());
        return 1;
    }
    applyReplay(s, r, DisplayChoice::Window);
    if (!openOffscreen(s, why)) {
        std::fprintf(stderr, "dodgecrater-bench: %s\n", why.c_str());
        abandonRecording(r);
        return 1;
    }
    prepareGame(s);
    startReplay(s);
    for (long i = 0; i < frames; ++i) {
        if (i + 1 == frames) {
            s.continuer = 0; // the last frame quits, as Escape would
        }
        g_ticks = fastest ? fastestTick(i) : 0;
        for (const FrameStep& step : kFrameSteps) {
            if (step.run != stepPresent && step.run != stepEvents) {
                step.run(s);
            } else if (step.run == stepEvents) {
                replayEvents(s);
            }
        }
        replayFrameEnd(s);
    }
    const int status = finishReplay(s);
    shutDown(s);
    return status;
}

// The most frames --record-run plays before it gives up waiting for the game over: hours of
// play.
constexpr long kMostRunFrames = 1000000;

// Records an online run's file through the game's own recording (the format the game
// writes, ended at the game over) with the seed given, on a steady clock of 16 ms a frame,
// the crate left where it starts: no display, no GL, no sound. A pause of `pauseMs` real
// milliseconds begins at the end of frame `pauseAt` (from 1; 0: none), the clock standing
// still for the game while the source's runs on, as in a played game; at frame `quitAt` the
// player presses Escape. Prints the frames and the recorded play time; the leaderboard's
// tests use these files.
int recordRun(const char* path, unsigned seed, long pauseAt, Uint32 pauseMs, long quitAt) {
    auto state = std::make_unique<GameState>();
    GameState& s = *state;
    s.ticks = benchTicks;
    s.pacing = false;
    s.silent = true;
    s.seed = seed;
    s.seedGiven = true;
    g_ticks = 0;
    ReplaySession r;
    r.endAtGameOver = true;
    std::string why;
    if (!beginRecording(r, path, why)) {
        std::fprintf(stderr, "dodgecrater-bench: %s\n", why.c_str());
        return 1;
    }
    applyReplay(s, r, DisplayChoice::Window);
    if (!openOffscreen(s, why)) {
        std::fprintf(stderr, "dodgecrater-bench: %s\n", why.c_str());
        abandonRecording(r);
        return 1;
    }
    prepareGame(s);
    startReplay(s);
    long frame = 0;
    while (!r.finished && s.continuer && frame < kMostRunFrames) {
        ++frame;
        g_ticks += kBenchFrameMs;
        if (frame == quitAt || frame == kMostRunFrames) {
            s.continuer = 0; // Escape, in this frame's events
        }
        if (frame == pauseAt) {
            s.pauseRequested = true;
            s.pauseSource = kFromKeyboard;
        }
        for (const FrameStep& step : kFrameSteps) {
            if (step.run == stepEvents) {
                replayEvents(s);
            } else if (step.run != stepPresent) {
                step.run(s);
            }
        }
        replayFrameEnd(s);
        if (s.pauseRequested) {
            s.pauseRequested = false;
            setPaused(s, true);
            g_ticks += pauseMs;
            if (s.continuer) {
                setPaused(s, false);
            } // else Escape during the pause: the recording ends with its length up to now
        }
    }
    const int status = finishReplay(s);
    shutDown(s);
    replayfile::Replay written;
    std::vector<unsigned char> bytes;
    if (status != 0 || !readRegularFile(path, replayfile::kMaxFileBytes, bytes, &why) ||
        !written.read(bytes, why)) {
        std::fprintf(stderr, "dodgecrater-bench: the run was not recorded: %s\n", why.c_str());
        return 1;
    }
    std::printf("%s: %llu frames, %llu ms of recorded play, %llu ms of pauses, ending %d (%s)\n",
                path, static_cast<unsigned long long>(written.frameCount()),
                static_cast<unsigned long long>(written.recordedPlayMs()),
                static_cast<unsigned long long>(written.pauseMs()),
                static_cast<int>(written.ending()), replayfile::endingName(written.ending()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    bool stepsOnly = false;
    int frames = 600;
    int startCount = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--one-start") {
            return oneStart();
        } else if (arg == "--record-zero-ticks" && i + 2 < argc) {
            return recordStill(argv[i + 1], std::atol(argv[i + 2]), false);
        } else if (arg == "--record-fastest" && i + 2 < argc) {
            return recordStill(argv[i + 1], std::atol(argv[i + 2]), true);
        } else if (arg == "--record-run" && i + 2 < argc) {
            const char* path = argv[i + 1];
            const unsigned seed = static_cast<unsigned>(std::strtoul(argv[i + 2], nullptr, 10));
            long pauseAt = 0, quitAt = 0;
            Uint32 pauseMs = 0;
            for (i += 3; i < argc; ++i) {
                const std::string more = argv[i];
                if (more == "--pause-at" && i + 2 < argc) {
                    pauseAt = std::atol(argv[i + 1]);
                    pauseMs = static_cast<Uint32>(std::strtoul(argv[i + 2], nullptr, 10));
                    i += 2;
                } else if (more == "--quit-at" && i + 1 < argc) {
                    quitAt = std::atol(argv[++i]);
                } else {
                    return usage();
                }
            }
            return recordRun(path, seed, pauseAt, pauseMs, quitAt);
        } else if (arg == "--steps") {
            stepsOnly = true;
        } else if (arg == "--starts" && i + 1 < argc) {
            startCount = std::atoi(argv[++i]);
            if (startCount < 1) {
                return usage();
            }
        } else if (!arg.empty() && arg[0] != '-') {
            frames = std::max(50, std::atoi(arg.c_str()));
        } else {
            return usage();
        }
    }
    setenv("SDL_AUDIODRIVER", "dummy", 0);

    // The starts first, one after another, each in its own process and before this one
    // opens a window of its own.
    std::vector<StartResult> starts;
    if (!stepsOnly) {
        for (int i = 0; i < startCount; ++i) {
            StartResult r;
            if (!startInChild(r)) {
                return 1;
            }
            starts.push_back(r);
        }
    }
    const double startsPeakRssMb = peakRssMb(RUSAGE_CHILDREN);

    auto state = std::make_unique<GameState>();
    GameState& s = *state;
    s.ticks = benchTicks;
    s.pacing = false;
    if (!startGame(s, nullptr)) {
        return 1;
    }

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

    // A new texture name of its own, made outside start-up's sharing.
    const GLuint fillTexture = loadTexture("data/islands_north.jpg", true);
    std::vector<Scene> toRun(5);
    auto describe = [&](size_t i, const char* name, SceneKind kind, int rocketBursts = 0) {
        toRun[i].name = name;
        toRun[i].kind = kind;
        toRun[i].pickup = kind == SceneKind::Frame;
        toRun[i].rocketBursts = rocketBursts;
        toRun[i].healBurst = rocketBursts > 0;
    };
    describe(0, "floor", SceneKind::Clear);
    describe(1, "fill_floor", SceneKind::Fill);
    describe(2, "play", SceneKind::Frame);
    describe(3, "bursts", SceneKind::Frame, 3);
    describe(4, "worst", SceneKind::Frame, kRocketsInPlay);
    std::vector<SceneResult> scenes = runScenes(s, toRun, frames, fillTexture);
    glDeleteTextures(1, &fillTexture);
    for (SceneResult& r : scenes) {
        r.ratio = r.median / scenes[0].median;
        r.fillRatio = r.median / scenes[1].median;
    }
    // The screenshot key's work: the back buffer read, which the frame waits for, against the
    // frame's 30 ms window (the delay the player could notice) and the play scene; and the
    // PNG written into a folder of its own, which the game's writer thread does beside it.
    std::vector<double> shots, shotWrites;
    {
        char folder[] = "/tmp/dodgecrater-bench-shots-XXXXXX";
        if (mkdtemp(folder)) {
            for (int i = 0; i < 40; ++i) {
                g_ticks += 16;
                runFrame(s);
                const Clock::time_point start = Clock::now();
                std::vector<GLubyte> rgb;
                GLint size[2];
                keepBackBuffer(rgb, size);
                const double readMs = msSince(start);
                const Clock::time_point writeStart = Clock::now();
                std::string path, why;
                const bool saved =
                    saveScreenshot(folder, 1700000000, rgb, size[0], size[1], path, why);
                if (saved) {
                    shots.push_back(readMs);
                    shotWrites.push_back(msSince(writeStart));
                }
                unlink(path.c_str());
            }
            rmdir(folder);
        }
    }
    const double shotMs = shots.empty() ? 0.0 : percentile(shots, 0.5);
    const double shotP99 = shots.empty() ? 0.0 : percentile(shots, 0.99);
    const double shotWriteMs = shotWrites.empty() ? 0.0 : percentile(shotWrites, 0.5);
    const double scenesPeakRssMb = peakRssMb(RUSAGE_SELF);
    const double peakMb = std::max(startsPeakRssMb, scenesPeakRssMb);

    const double startupMs =
        median(each(starts, [](const StartResult& r) { return r.startupMs(); }));
    const double displayMs = median(each(starts, [](const StartResult& r) { return r.displayMs; }));
    const double loadingMs = median(each(starts, [](const StartResult& r) { return r.loadingMs; }));
    const double firstFrameMs =
        median(each(starts, [](const StartResult& r) { return r.firstFrameMs; }));
    const double floorMs = median(each(starts, [](const StartResult& r) { return r.floorMs; }));
    const std::vector<double> ratios = each(starts, [](const StartResult& r) { return r.ratio(); });
    const double ratio = median(ratios);
    const double ratioMin = *std::min_element(ratios.begin(), ratios.end());
    const double ratioMax = *std::max_element(ratios.begin(), ratios.end());
    const double faults = median(
        each(starts, [](const StartResult& r) { return static_cast<double>(r.loadingFaults); }));
    const double floorFaults = median(
        each(starts, [](const StartResult& r) { return static_cast<double>(r.floorFaults); }));

    std::printf("Dodgecrater benchmark (%d starts, %d frames a scene, 640x480, %s)\n", startCount,
                frames, reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    std::printf("  %-6s %10s %10s %10s %12s %10s %8s %14s %12s\n", "start", "display ms",
                "loading ms", "first ms", "start-up ms", "floor ms", "ratio", "loading faults",
                "floor faults");
    for (size_t i = 0; i < starts.size(); ++i) {
        const StartResult& r = starts[i];
        std::printf("  %-6zu %10.1f %10.1f %10.1f %12.1f %10.1f %8.2f %14ld %12ld\n", i + 1,
                    r.displayMs, r.loadingMs, r.firstFrameMs, r.startupMs(), r.floorMs, r.ratio(),
                    r.loadingFaults, r.floorFaults);
    }
    std::printf("  %-6s %10.1f %10.1f %10.1f %12.1f %10.1f %8.2f %14.0f %12.0f\n", "median",
                displayMs, loadingMs, firstFrameMs, startupMs, floorMs, ratio, faults, floorFaults);
    std::printf("  loading against the decode floor: median %.2f x (%.2f to %.2f)\n", ratio,
                ratioMin, ratioMax);
    std::printf("  %-10s %10s %10s %8s %12s\n", "scene", "median ms", "p99 ms", "ratio",
                "x fill_floor");
    for (const SceneResult& r : scenes) {
        std::printf("  %-10s %10.3f %10.3f %8.2f %12.2f\n", r.name.c_str(), r.median, r.p99,
                    r.ratio, r.fillRatio);
    }
    std::printf("  screenshot: the frame waits %.3f ms median (%.3f p99), %.2f of a %d ms frame, "
                "%.2f x the play scene; the PNG is written beside it in %.3f ms\n",
                shotMs, shotP99, shotMs / kPacingWindowMs, kPacingWindowMs,
                shotMs / scenes[2].median, shotWriteMs);
    std::printf("  peak resident memory      %8.1f MB (largest start %.1f, scenes %.1f)\n", peakMb,
                startsPeakRssMb, scenesPeakRssMb);

    std::printf(
        "{\"starts\": %d, \"startup_ms\": %.1f, \"display_ms\": %.1f, \"loading_ms\": %.1f, "
        "\"first_frame_ms\": %.1f, \"decode_floor_ms\": %.1f, \"loading_ratio\": %.2f, "
        "\"loading_ratio_min\": %.2f, \"loading_ratio_max\": %.2f, "
        "\"loading_faults\": %.0f, \"decode_floor_faults\": %.0f",
        startCount, startupMs, displayMs, loadingMs, firstFrameMs, floorMs, ratio, ratioMin,
        ratioMax, faults, floorFaults);
    for (const SceneResult& r : scenes) {
        std::printf(", \"%s_median_ms\": %.3f, \"%s_p99_ms\": %.3f, \"%s_ratio\": %.2f, "
                    "\"%s_fill_ratio\": %.2f",
                    r.name.c_str(), r.median, r.name.c_str(), r.p99, r.name.c_str(), r.ratio,
                    r.name.c_str(), r.fillRatio);
    }
    std::printf(", \"screenshot_median_ms\": %.3f, \"screenshot_p99_ms\": %.3f, "
                "\"screenshot_frame_ratio\": %.2f, \"screenshot_play_ratio\": %.2f, "
                "\"screenshot_write_ms\": %.3f",
                shotMs, shotP99, shotMs / kPacingWindowMs, shotMs / scenes[2].median, shotWriteMs);
    std::printf(", \"peak_rss_mb\": %.1f}\n", peakMb);

    shutDown(s);
    return 0;
}
