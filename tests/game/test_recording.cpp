// A game recorded as it is played, in the test's window on the test's clock: the bytes a sink
// gets beside (or instead of) the file, the recording that ends at the game over, a pause's
// real length, and a second recording begun in the same session that replays.
#include "game/frame.h"
#include "game/playback.h"
#include "game/recorder.h"
#include "game/replay.h"
#include "game/startup.h"
#include "tests/support/events.h"
#include "tests/support/gl_test.h"
#include "tests/support/test_game.h"

#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr Uint32 kFrameMs = 16; // the test's clock moves this much a frame

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> filesIn(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") {
                names.insert(name);
            }
        }
        closedir(d);
    }
    return names;
}

// The game built as start-up builds it for a recording (its session set first, so that the
// particles are built from the generator's initial state), the recording's start written.
std::unique_ptr<GameState> recordedGame(Uint32& clock, ReplaySession& r, unsigned seed) {
    auto state = std::make_unique<GameState>();
    GameState& s = *state;
    s.ticks = testgl::readTestClock;
    s.ticksContext = &clock;
    s.pacing = false;
    s.seed = seed;
    s.seedGiven = true;
    applyReplay(s, r, DisplayChoice::Window);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    prepareGame(s);
    startReplay(s);
    return state;
}

void playFrames(GameState& s, Uint32& clock, int frames) {
    for (int i = 0; i < frames; ++i) {
        clock += kFrameMs;
        runFrame(s);
    }
}

void push(SDL_Event e) {
    ASSERT_EQ(SDL_PushEvent(&e), 0);
}

// Checks `bytes` as --verify does, in this process: true when every frame replays and every
// digest matches; else the reason.
bool replaysWhole(const std::vector<uint8_t>& bytes, const std::string& dir, std::string& why) {
    const std::string path = dir + "/check.dcr";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ReplaySession v;
    if (!loadReplay(v, path, ReplayMode::Verify, why)) {
        return false;
    }
    Uint32 clock = 0;
    auto state = std::make_unique<GameState>();
    GameState& s = *state;
    s.ticks = testgl::readTestClock;
    s.ticksContext = &clock;
    applyReplay(s, v, DisplayChoice::Window);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    prepareGame(s);
    startReplay(s);
    while (s.continuer && !replayOver(s)) {
        runFrame(s);
    }
    // What a check sets up to draw nothing, given back to the other tests' window.
    glViewport(0, 0, 640, 480);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    unlink(path.c_str());
    why = v.status;
    return !v.diverged && v.frame == v.file.frameCount() &&
           v.nextCheckpoint == v.file.checkpoints().size();
}

class Recording : public ::testing::Test {
  protected:
    void SetUp() override {
        testgl::ensureWindow();
        char dir[] = "/tmp/dodgecrater-recording-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        SDL_Event drop;
        while (SDL_PollEvent(&drop)) {
        }
    }
    void TearDown() override {
        for (const std::string& name : filesIn(m_dir)) {
            unlink((m_dir + "/" + name).c_str());
        }
        rmdir(m_dir.c_str());
    }
    std::string m_dir;
};

TEST_F(Recording, EndsAtTheGameOverThenBeginsAgainWithNoFile) {
    const std::string path = m_dir + "/run.dcr";
    ReplaySession r;
    std::vector<uint8_t> sunk;
    r.sink = [&sunk](const uint8_t* b, size_t n) { sunk.insert(sunk.end(), b, b + n); };
    r.endAtGameOver = true;
    std::string why;
    ASSERT_TRUE(beginRecording(r, path, why)) << why;
    Uint32 clock = 1000;
    auto state = recordedGame(clock, r, 77);
    GameState& s = *state;

    // Every frame is the sink's once it is over: what it has reads as the game so far.
    for (int i = 1; i <= 35; ++i) {
        playFrames(s, clock, 1);
        replayfile::Replay sofar;
        ASSERT_TRUE(sofar.read(sunk, why, true)) << i << ": " << why;
        ASSERT_EQ(sofar.frameCount(), static_cast<uint64_t>(i));
    }

    // The last life, taken by a rocket within a frame.
    Controle& c = *s.controle;
    c.prendreDegatsCube(false);
    c.prendreDegatsCube(false);
    playFrames(s, clock, 1);
    ASSERT_EQ(c.getCubeLife(), 1.0);
    testgl::graceOverAt(s, 5000);
    testgl::aimRocket(c, 0);
    push(testev::keyEvent(SDL_KEYDOWN, SDLK_p)); // a pause from that frame: after the run
    playFrames(s, clock, 1);
    ASSERT_EQ(c.getCubeLife(), 0.0);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(filesIn(m_dir), std::set<std::string>{"run.dcr"}) << "renamed into place";
    EXPECT_EQ(fileBytes(path), sunk) << "the file and the sink have the same bytes";

    replayfile::Replay run;
    ASSERT_TRUE(run.read(sunk, why)) << why;
    EXPECT_EQ(run.header().formatVersion, 3u);
    EXPECT_EQ(run.header().seed, 77u);
    EXPECT_EQ(run.ending(), replayfile::Ending::GameOver);
    EXPECT_EQ(run.frameCount(), 37u) << "the end right after the frame that took the last life";
    EXPECT_EQ(run.checkpoints().back().digest.lives, 0);
    EXPECT_TRUE(run.pauses().empty());

    // The game plays on, unrecorded: through the pause, the game-over view and a new game.
    clock += 3000;
    push(testev::keyEvent(SDL_KEYUP, SDLK_p));
    push(testev::keyEvent(SDL_KEYDOWN, SDLK_p));
    playFrames(s, clock, 1);
    push(testev::keyEvent(SDL_KEYUP, SDLK_p));
    ASSERT_FALSE(s.paused);
    push(testev::keyEvent(SDL_KEYDOWN, SDLK_RETURN));
    playFrames(s, clock, 20);
    EXPECT_GT(c.getCubeLife(), 0.0) << "a new game began";
    EXPECT_EQ(fileBytes(path), sunk) << "nothing more in the file or the sink";

    // A second run, in the same session, to the sink alone, with a pause in it.
    std::vector<uint8_t> second;
    r.sink = [&second](const uint8_t* b, size_t n) { second.insert(second.end(), b, b + n); };
    ASSERT_TRUE(beginRecording(r, "", why)) << why;
    std::string refused;
    EXPECT_FALSE(beginRecording(r, "", refused)) << "one recording at a time";
    s.seed = 4242;
    resetWorld(s);
    restartRulesClock(s);
    startReplay(s);
    playFrames(s, clock, 10);
    push(testev::keyEvent(SDL_KEYDOWN, SDLK_p));
    playFrames(s, clock, 1);
    push(testev::keyEvent(SDL_KEYUP, SDLK_p));
    ASSERT_TRUE(s.paused);
    const size_t beforeResume = second.size();
    clock += 5000; // the pause's real length
    push(testev::keyEvent(SDL_KEYDOWN, SDLK_p));
    runFrame(s);
    push(testev::keyEvent(SDL_KEYUP, SDLK_p));
    ASSERT_FALSE(s.paused);
    EXPECT_GT(second.size(), beforeResume) << "the pause's length, as soon as it ended";
    playFrames(s, clock, 28);
    s.continuer = 0; // the last frame quits, as Escape does
    playFrames(s, clock, 1);
    EXPECT_EQ(finishReplay(s), 0);

    EXPECT_EQ(filesIn(m_dir), std::set<std::string>{"run.dcr"}) << "no file for the second run";
    EXPECT_NE(access(".part", F_OK), 0) << "nor a .part in the working folder";
    EXPECT_EQ(fileBytes(path), sunk) << "the first run's file left as it was";
    replayfile::Replay again;
    ASSERT_TRUE(again.read(second, why)) << why;
    EXPECT_EQ(again.header().seed, 4242u);
    EXPECT_EQ(again.ending(), replayfile::Ending::Escape);
    EXPECT_EQ(again.frameCount(), 40u);
    EXPECT_EQ(again.pauses(), std::vector<uint64_t>{5000});
    // The rules' clock began again at 0: the first frame's ticks are the run's first moment.
    replayfile::Frame first;
    replayfile::Replay::Frames frames(again);
    ASSERT_TRUE(frames.next(first));
    EXPECT_EQ(first.ticks[0], kFrameMs);
    EXPECT_EQ(again.recordedPlayMs(), 39 * kFrameMs) << "the pause left out";
    EXPECT_TRUE(replaysWhole(second, m_dir, why)) << why;
}

} // namespace
