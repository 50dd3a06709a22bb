// server_identity.cpp -- the real dodgecrater-server with the real game as its check: one game
// ranks once, whatever bytes carry it and whoever sends it (eight byte variants of a corpus
// game, and two variants sent at once), and only playable games rank (the benchmark's
// zero-tick recording and 358,000 still frames refused, the corpus accepted). The store is a
// fresh SQLite file, or the PostgreSQL of DODGECRATER_TEST_POSTGRES for the postgresql cases.
#include "tests/server/server_support.h"
#include "tests/support/replay_variants.h"

#include <cstdlib>
#include <future>
#include <set>

namespace {

std::string text(const std::vector<uint8_t>& b) {
    return std::string(b.begin(), b.end());
}

std::vector<uint8_t> bytesOf(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<replayvariants::Variant> variantsOf(const char* name) {
    std::string why;
    auto v = replayvariants::sameGame(bytesOf(corpus(name)), why);
    EXPECT_EQ(v.size(), 8u) << name << ": " << why;
    return v;
}

// `frames` frames of a game whose clock never moves and that presses nothing, as one file:
// its digests are blank, so only a check that refuses it before replaying it says
// "not_playable" (a replay would leave it at frame 30).
std::string stillFrames(uint64_t frames) {
    using namespace replayfile;
    Writer w;
    Header h;
    h.gameVersion = "1.0.0";
    h.seed = 1;
    w.header(h);
    w.checkpoint(Digest{});
    Frame f;
    f.tickCount = 3;
    for (uint64_t i = 1; i <= frames; ++i) {
        f.input = i == frames ? kQuit : 0;
        w.frame(f);
        if (i % kCheckpointFrames == 0 && i != frames) {
            w.checkpoint(Digest{});
        }
    }
    w.end(Digest{}, Ending::Escape);
    return text(w.bytes());
}

// What `dodgecrater-bench --record-zero-ticks` records: a game played through the game's own
// code with a clock that reads 0 throughout, matching every digest.
std::string benchZeroTicks(int frames) {
    char dir[] = "/tmp/dodgecrater-zero-XXXXXX";
    if (!mkdtemp(dir)) {
        return "";
    }
    const std::string file = std::string(dir) + "/zero.dcr";
    const std::string command = "cd " GAME_DATA "/.. && env -u DISPLAY SDL_AUDIODRIVER=dummy " BENCH
                                " --record-zero-ticks " +
                                file + " " + std::to_string(frames);
    const std::string bytes = std::system(command.c_str()) == 0 ? readFile(file) : "";
    std::remove(file.c_str());
    rmdir(dir);
    return bytes;
}

} // namespace

TEST_P(ServerTest, OneGameInEightByteVariantsRanksOnceWhoeverSendsIt) {
    if (!gameSpeaksJson()) {
        GTEST_SKIP() << "the game in this tree has no --verify --json yet";
    }
    const auto heal = variantsOf("heal");
    ASSERT_EQ(heal.size(), 8u);
    ServerProcess s(database, REAL_GAME, {"--per-minute", "1000"});
    ASSERT_GT(s.port, 0) << s.log();
    std::set<std::string> shas;
    for (size_t i = 0; i < heal.size(); ++i) {
        const std::string bytes = text(heal[i].bytes);
        EXPECT_TRUE(shas.insert(server::sha256Hex(bytes)).second) << heal[i].what;
        const Answer a = submit(s, "player " + std::to_string(i), bytes);
        if (i == 0) {
            ASSERT_EQ(a.status, 201) << a.body.dump() << s.log();
            // What was sent is what is kept, and its SHA-256 is that of its bytes.
            EXPECT_EQ(a.body["sha256"], server::sha256Hex(bytes));
            auto c = s.client();
            const auto r =
                c.Get(("/replays/" + std::to_string(a.body["id"].get<int64_t>()) + ".dcr").c_str());
            ASSERT_TRUE(r);
            EXPECT_EQ(r->body, bytes);
            continue;
        }
        EXPECT_EQ(a.status, 409) << heal[i].what << ": " << a.body.dump();
        EXPECT_EQ(a.body.value("reason", ""), "duplicate") << heal[i].what;
    }
    EXPECT_EQ(getJson(s, "/api/scores")["total"], 1);

    // Two variants of another game at once: both are checked side by side, and the store's
    // UNIQUE index lets one in.
    const auto hits = variantsOf("hits");
    ASSERT_EQ(hits.size(), 8u);
    auto one =
        std::async(std::launch::async, [&] { return submit(s, "racer one", text(hits[1].bytes)); });
    auto two =
        std::async(std::launch::async, [&] { return submit(s, "racer two", text(hits[4].bytes)); });
    const Answer a = one.get(), b = two.get();
    EXPECT_EQ(std::multiset<int>({a.status, b.status}), std::multiset<int>({201, 409}))
        << a.body.dump() << " " << b.body.dump();
    EXPECT_EQ((a.status == 409 ? a : b).body.value("reason", ""), "duplicate");
    EXPECT_EQ(getJson(s, "/api/scores")["total"], 2);
    s.kill(SIGTERM);
    expectIntact();
}

TEST_P(ServerTest, OnlyPlayableGamesRank) {
    if (!gameSpeaksJson()) {
        GTEST_SKIP() << "the game in this tree has no --verify --json yet";
    }
    const std::string zero = benchZeroTicks(8000);
    ASSERT_FALSE(zero.empty()) << "dodgecrater-bench --record-zero-ticks failed";
    const std::string still = stillFrames(358000);
    ServerProcess s(database, REAL_GAME, {"--per-minute", "1000"});
    ASSERT_GT(s.port, 0) << s.log();
    struct Case {
        const char* what;
        std::string replay;
        int status;
        const char* reason;
    };
    const Case cases[] = {
        {"a corpus game", corpus("pad"), 201, ""},
        {"the benchmark's zero-tick recording, 8,000 frames", zero, 422, "not_playable"},
        {"358,000 still frames", still, 422, "not_playable"},
    };
    for (const Case& c : cases) {
        const Answer a = submit(s, "player", c.replay);
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body.dump();
        if (c.status != 201) {
            EXPECT_EQ(a.body.value("reason", ""), c.reason) << c.what << ": " << a.body.dump();
            EXPECT_EQ(a.body.value("message", "")
                          .rfind("The recording's clock does not advance "
                                 "as a played game's does: frame 2 ends",
                                 0),
                      0u)
                << c.what << ": " << a.body.dump();
        }
    }
    EXPECT_EQ(getJson(s, "/api/scores")["total"], 1);
    s.kill(SIGTERM);
    expectIntact();
}

INSTANTIATE_TEST_SUITE_P(Both, ServerTest, ::testing::Values("sqlite", "postgresql"));
