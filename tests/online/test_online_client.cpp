// The online client against a fake leaderboard on loopback: a run asked for, its recording
// sent in order at the right offsets, failures retried, a gap resent from what the server
// holds, no server or a silent one leaving the game offline, a stalled server never
// holding the game back, and the lines the game-over view shows.
#include "game/online.h"
#include "tests/online/fake_leaderboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using online::Client;
using online::Millis;
using online::Run;
using State = online::Verdict::State;

// Short waits for tests; the wait for a condition is only a bound against a hang.
online::Timing quick() {
    online::Timing t;
    t.askWait = Millis(2000);
    t.sendEvery = Millis(40);
    t.retryAfter = Millis(20);
    t.pollEvery = Millis(20);
    t.transfer = Millis(5000);
    return t;
}

template <class Condition>
bool eventually(Condition done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(Millis(5));
    }
    return true;
}

std::string recording(size_t n, char first) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(static_cast<char>(first + i % 23));
    }
    return s;
}

void append(Run& run, const std::string& bytes) {
    run.append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A loopback port where nothing listens: bound, then closed.
int closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// Plays a run through: asked, three parts sent as they come, ended, and its verdict read.
// Returns the run once its verdict is in.
std::shared_ptr<Run> playThrough(Client& client, const std::vector<std::string>& parts) {
    auto run = client.ask();
    EXPECT_TRUE(eventually([&] { return run->verdict().state == State::Playing; }));
    EXPECT_EQ(run->seed(), FakeLeaderboard::kSeed);
    uint64_t total = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        append(*run, parts[i]);
        total += parts[i].size();
        if (i + 1 == parts.size()) {
            run->end();
        } else {
            // Each part goes out on its own before the next comes.
            EXPECT_TRUE(eventually([&] { return run->received() == total; }));
        }
    }
    EXPECT_TRUE(eventually([&] {
        const State s = run->verdict().state;
        return s == State::Ranked || s == State::NotRanked;
    }));
    return run;
}

TEST(OnlineClient, SendsTheRecordingInOrderAndReadsTheRank) {
    FakeLeaderboard server;
    Client client(server.url(), "Ada", true, quick());
    const std::vector<std::string> parts{recording(100, 'a'), recording(7, 'A'),
                                         recording(3000, '0')};
    auto run = playThrough(client, parts);
    std::lock_guard<std::mutex> lock(server.mutex);
    EXPECT_EQ(server.bytes(), parts[0] + parts[1] + parts[2]);
    EXPECT_EQ(nlohmann::json::parse(server.lastRunBody),
              (nlohmann::json{{"name", "Ada"}, {"daily", true}}));
    // Every chunk starts where the one before ended.
    ASSERT_GE(server.chunks.size(), 3u);
    uint64_t at = 0;
    for (const auto& c : server.chunks) {
        EXPECT_EQ(c.offset, at);
        EXPECT_EQ(c.status, 200);
        at += c.size;
    }
    EXPECT_EQ(online::verdictLine(run->verdict()), "Rank 4 of 120, best 87");
}

TEST(OnlineClient, RetriesFailedChunksAndResendsFromWhatTheServerHolds) {
    struct Case {
        const char* what;
        int failures;
        bool forget;
    } cases[] = {{"two chunks answered 500", 2, false}, {"the server lost its bytes", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLeaderboard server;
        {
            std::lock_guard<std::mutex> lock(server.mutex);
            server.failNextChunks = c.failures;
            server.forgetAtSecondChunk = c.forget;
        }
        Client client(server.url(), "Ada", false, quick());
        const std::vector<std::string> parts{recording(50, 'a'), recording(60, 'b'),
                                             recording(70, 'c')};
        auto run = playThrough(client, parts);
        std::lock_guard<std::mutex> lock(server.mutex);
        EXPECT_EQ(server.bytes(), parts[0] + parts[1] + parts[2]);
        EXPECT_EQ(run->verdict().state, State::Ranked);
        const bool refused = std::any_of(server.chunks.begin(), server.chunks.end(), [&](auto& k) {
            return k.status == (c.forget ? 409 : 500);
        });
        EXPECT_TRUE(refused) << "the fault was not met";
    }
}

TEST(OnlineClient, NoRunFromTheServerMeansOffline) {
    // Nothing listening; a server that holds the request past the wait; a server whose
    // answer the game stopped waiting for.
    {
        Client client("http://127.0.0.1:" + std::to_string(closedPort()), "Ada", false, quick());
        auto run = client.ask();
        EXPECT_TRUE(eventually([&] { return run->verdict().state == State::Offline; }));
    }
    {
        FakeLeaderboard server;
        server.holdRuns = true;
        online::Timing t = quick();
        t.askWait = Millis(200);
        Client client(server.url(), "Ada", false, t);
        auto run = client.ask();
        EXPECT_TRUE(eventually([&] { return run->verdict().state == State::Offline; }));
        server.release();
    }
    {
        FakeLeaderboard server;
        server.holdRuns = true;
        Client client(server.url(), "Ada", false, quick());
        auto run = client.ask();
        ASSERT_TRUE(eventually([&] {
            std::lock_guard<std::mutex> lock(server.mutex);
            return server.heldNow == 1;
        }));
        run->giveUp();
        server.release();
        EXPECT_TRUE(eventually([&] {
            std::lock_guard<std::mutex> lock(server.mutex);
            return server.heldNow == 0;
        }));
        // The late answer does not bring the run back.
        client.finish(Millis(500));
        EXPECT_EQ(run->verdict().state, State::Offline);
        EXPECT_EQ(run->seed(), 0u);
    }
}

TEST(OnlineClient, AStalledServerHoldsNoFrameBack) {
    FakeLeaderboard server;
    online::Timing t = quick();
    t.transfer = Millis(120000); // the stalled chunk stays on the wire for the whole test
    Client client(server.url(), "Ada", false, t);
    auto run = client.ask();
    ASSERT_TRUE(eventually([&] { return run->verdict().state == State::Playing; }));
    {
        std::lock_guard<std::mutex> lock(server.mutex);
        server.holdChunks = true;
    }
    // The first chunk goes out and the server sits on it; meanwhile the frames go on.
    append(*run, recording(10, 'a'));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(server.mutex);
        return server.heldNow == 1;
    }));
    constexpr int kFrames = 2000;
    std::atomic<int> frames{0};
    auto game = std::async(std::launch::async, [&] {
        for (int i = 0; i < kFrames; ++i) {
            append(*run, recording(12, 'f'));
            run->verdict(); // what the game-over view reads
            ++frames;
        }
        run->end();
    });
    ASSERT_EQ(game.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << frames << " frames ran while the server stalled";
    {
        std::lock_guard<std::mutex> lock(server.mutex);
        EXPECT_EQ(server.heldNow, 1) << "the server was still stalled";
        EXPECT_TRUE(server.bytes().empty());
    }
    EXPECT_EQ(frames, kFrames);
    EXPECT_EQ(run->verdict().state, State::Checking);
    // Leaving the game does not wait on it either, beyond its bound.
    auto leaving = std::async(std::launch::async, [&] { client.finish(Millis(300)); });
    EXPECT_EQ(leaving.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    server.release();
}

TEST(OnlineClient, FinishWaitsForTheEndRecord) {
    FakeLeaderboard server;
    online::Timing t = quick();
    t.sendEvery = Millis(60000); // only the end sends
    Client client(server.url(), "Ada", false, t);
    auto run = client.ask();
    ASSERT_TRUE(eventually([&] { return run->verdict().state == State::Playing; }));
    append(*run, recording(500, 'q'));
    run->end();
    client.finish(Millis(10000));
    std::lock_guard<std::mutex> lock(server.mutex);
    EXPECT_EQ(server.bytes(), recording(500, 'q'));
}

TEST(OnlineClient, KeepsAPausedRunAlive) {
    FakeLeaderboard server;
    online::Timing t = quick();
    t.keepAlive = Millis(30);
    Client client(server.url(), "Ada", false, t);
    auto run = client.ask();
    ASSERT_TRUE(eventually([&] { return run->verdict().state == State::Playing; }));
    append(*run, recording(10, 'k'));
    // Nothing more comes, as while the game is paused: empty chunks at what the server holds.
    EXPECT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(server.mutex);
        return std::count_if(server.chunks.begin(), server.chunks.end(), [](const auto& c) {
                   return c.size == 0 && c.offset == 10 && c.status == 200;
               }) >= 2;
    }));
    std::lock_guard<std::mutex> lock(server.mutex);
    EXPECT_EQ(server.bytes(), recording(10, 'k'));
}

TEST(OnlineVerdict, Lines) {
    using online::Verdict;
    const auto line = [](State s, const std::string& reason) {
        Verdict v;
        v.state = s;
        v.rank = 1;
        v.of = 3;
        v.best = 12;
        v.reason = reason;
        return online::verdictLine(v);
    };
    EXPECT_EQ(line(State::Checking, ""), "Checking...");
    EXPECT_EQ(line(State::Ranked, ""), "Rank 1 of 3, best 12");
    EXPECT_EQ(line(State::Offline, "no answer"), "");
    EXPECT_EQ(line(State::NotRanked, "b\x1b[2J\xc3\xa9"), "Not ranked: b?[2J??");

    const struct {
        const char* server;
        const char* shown;
    } reasons[] = {
        {"pace: the run ran 3 s ahead", "the game's pace did not match the clock"},
        {"version the server checks 1.0.1", "the server checks another version"},
        {"ended", "the game was left before its end"},
        {"expired: nothing for 30 s", "the server heard nothing for too long"},
        // An unknown code: the server's own text, made printable and clipped.
        {"odd\ttext\n", "odd?text?"},
        {"", "no reason given"},
    };
    for (const auto& r : reasons) {
        EXPECT_EQ(online::reasonText(r.server), r.shown) << r.server;
    }
    EXPECT_EQ(online::reasonText(std::string(500, 'x')).size(), 60u);
}

} // namespace
