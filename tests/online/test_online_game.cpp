// Online runs in the game itself, against the fake leaderboard: the first run's seed played
// and its recording sent while the game runs, ended at the game over, the verdict under
// "Game over", a confirmation asking for the next run, which begins from a fresh world;
// no server means an offline game; a stalled server holds no frame back.
#include "game/onlineplay.h"
#include "game/recorder.h"
#include "game/replay.h"
#include "game/startup.h"
#include "tests/online/fake_leaderboard.h"
#include "tests/support/events.h"
#include "tests/support/gl_test.h"
#include "tests/support/test_game.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

using State = online::Verdict::State;

online::Timing quick() {
    online::Timing t;
    t.askWait = online::Millis(3000);
    t.sendEvery = online::Millis(20);
    t.retryAfter = online::Millis(20);
    t.pollEvery = online::Millis(20);
    return t;
}

// The game as main() starts it online, on the test's clock.
struct OnlineGame {
    Uint32 clock = 5000;
    std::unique_ptr<GameState> s = std::make_unique<GameState>();
    ReplaySession r;
    OnlineSession o;

    explicit OnlineGame(const std::string& url, online::Timing timing = quick()) {
        testgl::ensureWindow();
        s->ticks = testgl::readTestClock;
        s->ticksContext = &clock;
        s->pacing = false;
        s->silent = true;
        std::string why;
        EXPECT_TRUE(beginOnline(*s, o, r, url, "Ada", false, why, timing)) << why;
        awaitFirstRun(*s);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        prepareGame(*s);
        startFirstRun(*s);
    }
    ~OnlineGame() {
        finishReplay(*s);
        finishOnline(*s);
        shutDownWorldOnly();
    }
    void frame() {
        clock += 33;
        runFrame(*s);
    }
    // Frames until `done`, at most `limit`: false when it never came.
    template <class Done> bool framesUntil(Done done, int limit = 3000) {
        for (int i = 0; i < limit; ++i) {
            if (done()) {
                return true;
            }
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    void loseEveryLife() {
        while (hasLives(*s)) {
            s->controle->prendreDegatsCube(false);
        }
    }
    void shutDownWorldOnly() {
        s->iFont.reset();
        s->hintFont.reset();
    }
};

std::vector<uint8_t> asBytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(OnlineGame, PlaysRunsFromTheServerAndShowsTheirRank) {
    FakeLeaderboard server;
    OnlineGame g(server.url());
    ASSERT_TRUE(g.o.run);
    EXPECT_EQ(g.s->seed, FakeLeaderboard::kSeed);
    EXPECT_TRUE(g.s->notice.empty());

    // Sent while played: bytes reach the server before the game ends.
    ASSERT_TRUE(g.framesUntil([&] {
        std::lock_guard<std::mutex> lock(server.mutex);
        return server.runs.size() == 1 && server.runs[0].size() > 200;
    }));
    g.loseEveryLife();
    g.frame();
    // The game over ends the run's recording; "Checking...", then the rank.
    EXPECT_EQ(onlineGameOverLine(*g.s), "Checking...");
    ASSERT_TRUE(g.framesUntil([&] { return onlineGameOverLine(*g.s) != "Checking..."; }));
    EXPECT_EQ(onlineGameOverLine(*g.s), "Rank 4 of 120, best 87");
    {
        std::lock_guard<std::mutex> lock(server.mutex);
        replayfile::Replay first;
        std::string why;
        ASSERT_TRUE(first.read(asBytes(server.runs[0]), why)) << why;
        EXPECT_EQ(first.header().seed, FakeLeaderboard::kSeed);
        EXPECT_EQ(first.ending(), replayfile::Ending::GameOver);
    }

    // A confirmation asks for the next run; the game starts it once it comes, from a world
    // and a clock as at start-up.
    SDL_Event enter = testev::keyEvent(SDL_KEYDOWN, SDLK_RETURN);
    SDL_PushEvent(&enter);
    g.frame();
    EXPECT_FALSE(hasLives(*g.s)) << "the game waits for its run";
    ASSERT_TRUE(g.framesUntil([&] { return hasLives(*g.s); }));
    {
        std::lock_guard<std::mutex> lock(server.mutex);
        EXPECT_EQ(server.runsAsked, 2);
    }
    EXPECT_LT(g.s->tempsActuel, 200) << "the rules' clock starts again from 0";
    ASSERT_TRUE(g.framesUntil([&] {
        std::lock_guard<std::mutex> lock(server.mutex);
        return server.runs.size() == 2 && server.runs[1].size() > 100;
    }));
    std::lock_guard<std::mutex> lock(server.mutex);
    replayfile::Replay second;
    std::string why;
    ASSERT_TRUE(second.read(asBytes(server.runs[1]), why, true)) << why;
    EXPECT_EQ(second.header().seed, FakeLeaderboard::kSeed);
}

TEST(OnlineGame, WithoutAServerTheGameIsPlayedOffline) {
    // Nothing listens on port 1 of the loopback.
    OnlineGame g("http://127.0.0.1:1");
    EXPECT_FALSE(g.o.run);
    EXPECT_EQ(g.s->notice, kOfflineNotice);
    g.frame();
    EXPECT_TRUE(hasLives(*g.s));
}

TEST(OnlineGame, AStalledServerHoldsNoFrameBack) {
    FakeLeaderboard server;
    online::Timing t = quick();
    t.transfer =
        std::chrono::minutes(5); // the held chunk stays on the wire, however slow the frames
    OnlineGame g(server.url(), t);
    ASSERT_TRUE(g.o.run);
    {
        std::lock_guard<std::mutex> lock(server.mutex);
        server.holdChunks = true;
    }
    ASSERT_TRUE(g.framesUntil([&] {
        std::lock_guard<std::mutex> lock(server.mutex);
        return server.heldNow == 1;
    }));
    // While the server sits on a chunk, frames go on and the game over comes and goes.
    int frames = 0;
    for (; frames < 300; ++frames) {
        g.frame();
    }
    g.loseEveryLife();
    g.frame();
    ++frames;
    EXPECT_EQ(frames, 301);
    {
        std::lock_guard<std::mutex> lock(server.mutex);
        EXPECT_EQ(server.heldNow, 1) << "the server held its answer throughout";
    }
    EXPECT_EQ(onlineGameOverLine(*g.s), "Checking...");
    server.release();
}

TEST(OnlineGame, EachRunRecordedGetsAFileOfItsOwn) {
    char folder[] = "/tmp/dodgecrater-runs-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    // Files an earlier game left: never written over, nor one still being written.
    for (const char* taken : {"/g-2.dcr", "/g-3.dcr.part", "/plain-2"}) {
        std::FILE* f = std::fopen((dir + taken).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    const struct {
        const char* file;
        int n;
        const char* path;
    } cases[] = {
        {"/g.dcr", 1, "/g.dcr"},   {"/g.dcr", 2, "/g-4.dcr"},         {"/g.dcr", 5, "/g-5.dcr"},
        {"/plain", 2, "/plain-3"}, {"/a.dcr.d/x", 2, "/a.dcr.d/x-2"}, {"/.dcr", 2, "/.dcr-2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runRecordPath(dir + c.file, c.n), dir + c.path) << c.file << " " << c.n;
    }
    for (const char* taken : {"/g-2.dcr", "/g-3.dcr.part", "/plain-2"}) {
        std::remove((dir + taken).c_str());
    }
    rmdir(folder);
}

} // namespace
