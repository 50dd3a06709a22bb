// server_runs.cpp -- online runs: the pace rule on its own, then the real server on loopback
// with the stand-in game following each run's file: the chunks' offsets, the header's seed
// and version, a run's end, expiry, the limits on open runs, and the pace of recordings sent
// at their real pace, too slowly, too fast and with a pause; and the runs being played, as
// the list and the page show them.
#include "run_support.h"

#include "game/follow.h"
#include "server/pace.h"

namespace {

// ---- the pace rule ----

TEST(PaceRule, HoldsWithinItsBoundsAndPausesBuyTimeOnlyWithinTheBudget) {
    const server::PaceRule rule; // 2 s ahead, 15 s behind, 120 s of pauses
    struct Case {
        const char* what;
        uint64_t playMs, pauseMs;
        bool pauseOpen;
        uint64_t elapsedMs;
        bool holds;
    };
    const Case cases[] = {
        {"on time", 10000, 0, false, 10000, true},
        {"ahead by less than 2 s", 11900, 0, false, 10000, true},
        {"ahead by more than 2 s", 12100, 0, false, 10000, false},
        {"pauses count as recorded time", 8000, 4100, false, 10000, false},
        {"behind by the tolerance", 0, 0, false, 15000, true},
        {"behind by more than the tolerance", 0, 0, false, 15100, false},
        {"an ended pause closes the gap", 10000, 50000, false, 60000, true},
        {"an open pause excuses the lag", 0, 0, true, 60000, true},
        {"an open pause past the budget", 0, 0, true, 15000 + 120001, false},
        {"earlier pauses and the open one within the budget", 10000, 100000, true,
         110000 + 15000 + 19999, true},
        {"earlier pauses and the open one past the budget", 10000, 100000, true,
         110000 + 15000 + 20001, false},
        {"ended pauses over the budget", 10000, 120001, false, 130001, false},
    };
    for (const Case& c : cases) {
        server::PaceFacts f;
        f.playMs = c.playMs;
        f.pauseMs = c.pauseMs;
        f.pauseOpen = c.pauseOpen;
        const std::string problem = server::paceProblem(f, c.elapsedMs, rule);
        EXPECT_EQ(problem.empty(), c.holds) << c.what << ": " << problem;
    }
    // The tolerance is the rule's, not a constant.
    server::PaceRule strict = rule;
    strict.behindMs = 1000;
    EXPECT_FALSE(server::paceProblem({0, 0, false}, 1500, strict).empty());

    // A paused game sends no byte until its pause ends: the longest pause the rule lets a
    // run take must end before the check that follows the run gives up waiting for bytes.
    const uint64_t idleMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(kFollowIdleLimit).count();
    uint64_t longest = 0;
    while (longest < idleMs && server::paceProblem({10000, 0, true}, 10000 + longest + 1000,
                                                   rule).empty()) {
        longest += 1000;
    }
    EXPECT_LT(longest, idleMs) << "a run may stay paused until its check gives up on it";
    EXPECT_GE(longest, rule.pauseBudgetMs - 1000);
}

class RunsTest : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        char dir[] = "/tmp/dodgecrater-runs-test-XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        scratch = dir;
    }
    void TearDown() override {
        std::remove((scratch + "/run.dcr").c_str());
        rmdir(scratch.c_str());
    }
    std::string scratch; // a folder for the recordings made
    std::unique_ptr<ServerProcess> serve(std::vector<std::string> extra = {}) {
        auto s = std::make_unique<ServerProcess>(database, FAKE_GAME, extra);
        EXPECT_GT(s->port, 0) << s->log();
        return s;
    }
};

TEST_P(RunsTest, ChunksGoAtTheirOffsetOnceAndOnlyWithTheirRunsToken) {
    auto s = serve();
    Player run = Player::start(*s, "Ann");
    Player other = Player::start(*s, "Bob");
    ASSERT_EQ(run.id.size(), 32u);
    EXPECT_EQ(run.token.size(), 64u);
    EXPECT_NE(run.id, other.id);
    EXPECT_NE(run.token, other.token);

    Recording r(run.seed);
    r.play(200);
    const std::string first = r.take();
    ASSERT_GT(first.size(), 20u);
    const std::string head = first.substr(0, 20), rest = first.substr(20);
    EXPECT_EQ(run.send(head).body.value("received", 0), 20);

    struct Case {
        const char* what;
        uint64_t offset;
        std::string bytes;
        std::string token;
        int status;
        std::string error;
    };
    std::string changed = head;
    changed[12] ^= 1;
    const Case cases[] = {
        {"the same chunk again", 0, head, run.token, 200, ""},
        {"a chunk inside what came, the same", 4, head.substr(4, 8), run.token, 200, ""},
        {"a gap", 21, rest.substr(1), run.token, 409, "gap"},
        {"an overlap that differs", 0, changed, run.token, 409, "overlap"},
        {"another run's token", 20, rest, other.token, 403, "bad_token"},
        {"no token", 20, rest, "", 403, "bad_token"},
    };
    for (const Case& c : cases) {
        const Answer a = sendChunk(*s, run.id, c.token, c.offset, c.bytes);
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body.dump();
        EXPECT_EQ(a.body.value("error", ""), c.error) << c.what;
        EXPECT_EQ(a.body.value("received", 0), c.status == 403 ? 0 : 20) << c.what;
    }
    // A chunk that repeats the end of what came and goes on is taken for its new bytes.
    const Answer a = sendChunk(*s, run.id, run.token, 10, first.substr(10));
    EXPECT_EQ(a.status, 200) << a.body.dump();
    EXPECT_EQ(a.body.value("received", 0u), first.size());
    EXPECT_EQ(a.body.value("state", ""), "playing");

    EXPECT_EQ(sendChunk(*s, std::string(32, 'a'), run.token, 0, head).status, 404);
    EXPECT_EQ(getJson(*s, "/api/runs/" + std::string(32, 'a')).value("error", ""), "not_found");
    EXPECT_EQ(createRun(*s, " ").body.value("error", ""), "bad_name");
    // A chunk over a MiB is refused on its headers.
    const std::string big = "POST /api/runs/" + run.id +
                            "/frames?offset=" + std::to_string(first.size()) +
                            " HTTP/1.1\r\nHost: x\r\n" + "Authorization: Bearer " + run.token +
                            "\r\nContent-Length: 1048577\r\n\r\n";
    EXPECT_EQ(statusOf(rawExchange(s->port, big, 3s)), 413);
    auto c = s->client();
    EXPECT_EQ(exchange(c.Post("/api/runs", "{\"name\": 5}", "application/json")).status, 400);
    const json status = run.status();
    EXPECT_EQ(status.value("state", ""), "playing");
    EXPECT_EQ(status.value("name", ""), "Ann");
    EXPECT_EQ(status.value("seed", 0u), run.seed);
}

TEST_P(RunsTest, AHeaderNotTheServersEndsTheRunAtOnce) {
    auto s = serve();
    struct Case {
        const char* what;
        int seedChange;
        std::string version;
        unsigned format;
        const char* code;
    };
    const Case cases[] = {
        {"another seed", 1, "1.0.0", replayfile::kFormatVersion, "seed"},
        {"another version", 0, "0.9.0", replayfile::kFormatVersion, "version"},
        {"an older format", 0, "1.0.0", 2, "unusable"},
    };
    for (const Case& c : cases) {
        Player run = Player::start(*s, "Ann");
        Recording r(run.seed + c.seedChange, c.version, c.format);
        const Answer a = run.send(r.take());
        EXPECT_EQ(a.body.value("state", ""), "refused") << c.what << ": " << a.body.dump();
        EXPECT_EQ(reasonCode(run.status()), c.code) << c.what;
        // Over: nothing more is taken.
        r.play(100);
        const Answer more = run.send(r.take());
        EXPECT_EQ(more.status, 410) << c.what;
        EXPECT_EQ(more.body.value("error", ""), "run_over") << c.what;
    }
}

TEST_P(RunsTest, AGameOverAtItsRealPaceRanksOnceAndOtherEndsDoNot) {
    auto s = serve();
    Player run = Player::start(*s, "Ann");
    Recording r(run.seed);
    playAtPace(run, r, 1500);
    r.end(replayfile::Ending::GameOver, 77);
    ASSERT_EQ(run.send(r.take()).status, 200);
    const json ranked = run.settled("checking");
    EXPECT_EQ(ranked.value("state", ""), "ranked") << ranked.dump();
    EXPECT_EQ(ranked.value("score", 0), 77);
    EXPECT_EQ(ranked.value("rank", 0), 1);
    EXPECT_EQ(ranked.value("of", 0), 1);
    EXPECT_EQ(ranked.value("best", 0), 77);
    EXPECT_GE(ranked.value("played_ms", 0), 1400);
    // On the runs' board, not the replays'.
    const json board = getJson(*s, "/api/scores?board=runs");
    EXPECT_EQ(board.value("total", 0), 1) << board.dump();
    EXPECT_EQ(board.value("scores", json::array()).size(), 1u);
    EXPECT_EQ(getJson(*s, "/api/scores").value("total", -1), 0);
    // Its id is spent, and its game sent again as a file is one the board has.
    const Answer late = run.send("more");
    EXPECT_EQ(late.status, 410);
    EXPECT_EQ(late.body.value("state", ""), "ranked");
    EXPECT_EQ(submit(*s, "Ann", run.all).body.value("reason", ""), "duplicate");

    // Escape is not a game over; a digest that differs ends the run before its end.
    Player quit = Player::start(*s, "Ann");
    Recording q(quit.seed);
    playAtPace(quit, q, 500);
    q.end(replayfile::Ending::Escape, 5);
    quit.send(q.take());
    EXPECT_EQ(reasonCode(quit.settled("checking")), "ended");

    Player differs = Player::start(*s, "Ann");
    Recording d(differs.seed);
    playAtPace(differs, d, 300);
    d.differ();
    playAtPace(differs, d, 600);
    const json refused = differs.settled("playing");
    EXPECT_EQ(refused.value("state", ""), "refused");
    EXPECT_EQ(reasonCode(refused), "differs") << refused.dump();
}

TEST_P(RunsTest, ARunThatFallsSilentExpiresAndAnAddressHasFourOpenAtMostDailyOrNot) {
    auto s = serve({"--run-expiry", "1"});
    Player run = Player::start(*s, "Ann");
    Recording r(run.seed);
    ASSERT_EQ(run.send(r.take()).status, 200);
    const json expired = run.settled("playing", 10s);
    EXPECT_EQ(expired.value("state", ""), "expired");
    EXPECT_EQ(reasonCode(expired), "expired");
    r.play(100);
    const Answer late = run.send(r.take());
    EXPECT_EQ(late.status, 410);
    EXPECT_EQ(late.body.value("state", ""), "expired");

    // The day's runs share the day's seed.
    auto t = serve({"--run-expiry", "60"});
    const Answer daily = createRun(*t, "Ann", true), again = createRun(*t, "Bob", true);
    ASSERT_EQ(daily.status, 201);
    const time_t now = std::time(nullptr);
    char today[16];
    strftime(today, sizeof today, "%Y-%m-%d", gmtime(&now));
    EXPECT_EQ(daily.body.value("day", ""), today);
    EXPECT_EQ(daily.body.value("seed", 0u), again.body.value("seed", 1u));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(createRun(*t, "Ann").status, 201) << i;
    }
    const Answer fifth = createRun(*t, "Ann");
    EXPECT_EQ(fifth.status, 503);
    EXPECT_EQ(fifth.body.value("error", ""), "busy");
}

TEST_P(RunsTest, ARecordingThatLagsOrRunsAheadOfTheClockIsRefusedForItsPace) {
    auto s = serve({"--pace-tolerance", "2"});
    // Half the real pace: six seconds in, the recording is three seconds behind.
    Player slow = Player::start(*s, "Ann");
    Recording r(slow.seed);
    playAtPace(slow, r, 3000, 250ms, 0.5);
    EXPECT_EQ(reasonCode(slow.status()), "pace") << slow.status().dump();

    // Megabytes of frames that take no time.
    Player flood = Player::start(*s, "Ann");
    Recording z(flood.seed);
    z.stand(400000);
    const std::string bytes = z.take();
    ASSERT_GT(bytes.size(), 2u << 20);
    EXPECT_EQ(flood.send(bytes.substr(0, 1 << 20)).body.value("state", ""), "playing");
    EXPECT_EQ(flood.send(bytes.substr(1 << 20, 1 << 20)).body.value("state", ""), "refused");
    EXPECT_EQ(reasonCode(flood.status()), "pace");

    // Five seconds of play sent at once.
    Player fast = Player::start(*s, "Ann");
    Recording f(fast.seed);
    f.play(5000);
    EXPECT_EQ(fast.send(f.take()).body.value("state", ""), "refused");
    EXPECT_EQ(reasonCode(fast.status()), "pace");
}

TEST_P(RunsTest, APauseLongerThanTheToleranceStillRanks) {
    auto s = serve({"--pace-tolerance", "2"});
    Player run = Player::start(*s, "Ann");
    Recording r(run.seed);
    playAtPace(run, r, 600);
    r.play(16, true); // this frame begins a pause
    ASSERT_EQ(run.send(r.take()).status, 200);
    const auto paused = Clock::now();
    std::this_thread::sleep_for(4000ms);
    EXPECT_EQ(run.status().value("state", ""), "playing");
    r.pause(static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - paused).count()));
    playAtPace(run, r, 600);
    r.end(replayfile::Ending::GameOver, 3);
    ASSERT_EQ(run.send(r.take()).status, 200);
    const json end = run.settled("checking");
    EXPECT_EQ(end.value("state", ""), "ranked") << end.dump();
}

TEST_P(RunsTest, ARunWaitingForACheckIsCheckedWhenASlotFrees) {
    auto s = serve({"--run-checks", "1"});
    Player first = Player::start(*s, "Ann"), second = Player::start(*s, "Bob");
    Recording a(first.seed), b(second.seed);
    ASSERT_EQ(first.send(a.take()).status, 200); // its check takes the one slot
    std::this_thread::sleep_for(300ms);
    playAtPace(second, b, 500);
    b.end(replayfile::Ending::GameOver, 9);
    ASSERT_EQ(second.send(b.take()).status, 200);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(second.status().value("state", ""), "checking");
    a.play(16);
    a.end(replayfile::Ending::GameOver, 8);
    ASSERT_EQ(first.send(a.take()).status, 200);
    EXPECT_EQ(first.settled("checking").value("state", ""), "ranked");
    EXPECT_EQ(second.settled("checking").value("state", ""), "ranked");
}

// What watchers read: GET of the run's recording, whole or from a byte on (as a watcher
// asks for what is new), while it is played, once it is ranked, and once it is refused.
TEST_P(RunsTest, ARunsRecordingIsReadWholeOrFromAByteWhilePlayedAndAfterItsEnd) {
    auto s = serve();
    auto c = s->client();
    Player run = Player::start(*s, "Ann");
    Recording r(run.seed);
    playAtPace(run, r, 500);
    const std::string path = "/api/runs/" + run.id + "/recording";
    const auto whole = c.Get(path.c_str());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, run.all);
    EXPECT_EQ(whole->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(whole->get_header_value("X-Run-State"), "playing");
    EXPECT_TRUE(run.status().at("replay").is_null());
    struct {
        uint64_t from;
        int status;
    } ranges[] = {{0, 206}, {7, 206}, {run.sent - 1, 206}, {run.sent, 416}, {run.sent + 9, 416}};
    for (const auto& range : ranges) {
        const auto part =
            c.Get(path.c_str(), {{"Range", "bytes=" + std::to_string(range.from) + "-"}});
        ASSERT_TRUE(part);
        EXPECT_EQ(part->status, range.status) << range.from;
        if (range.status == 206) {
            EXPECT_EQ(part->body, run.all.substr(range.from)) << range.from;
        }
    }
    const auto unknown = c.Get(("/api/runs/" + std::string(32, 'a') + "/recording").c_str());
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);

    // Ranked: read from the scores once its file has gone with its end.
    r.play(16);
    r.end(replayfile::Ending::GameOver, 8);
    ASSERT_EQ(run.send(r.take()).status, 200);
    const json end = run.settled("checking");
    ASSERT_EQ(end.value("state", ""), "ranked") << end.dump();
    std::this_thread::sleep_for(1s); // the sweeper lets ended runs' files go
    const std::string stored = run.status().value("replay", "");
    EXPECT_EQ(stored.rfind("/replays/", 0), 0u) << stored;
    for (const std::string& at : {path, stored}) {
        const auto after = c.Get(at.c_str());
        ASSERT_TRUE(after);
        EXPECT_EQ(after->status, 200) << at;
        EXPECT_EQ(after->body, run.all) << at;
    }
    EXPECT_EQ(c.Get(path.c_str())->get_header_value("X-Run-State"), "ranked");

    // Refused: nothing of it is kept.
    Player other = Player::start(*s, "Bob");
    Recording wrong(other.seed + 1);
    other.send(wrong.take());
    EXPECT_EQ(other.settled("playing").value("state", ""), "refused");
    std::this_thread::sleep_for(1s);
    const auto gone = c.Get(("/api/runs/" + other.id + "/recording").c_str());
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 410);
    EXPECT_TRUE(other.status().at("replay").is_null());
}

TEST_P(RunsTest, ARealRunSentAtItsRealPaceRanksAndIsThenADuplicateAsAFile) {
    auto s = std::make_unique<ServerProcess>(database, REAL_GAME);
    ASSERT_GT(s->port, 0) << s->log();
    Player run = Player::start(*s, "Ann");
    // The game's own recorder, on the run's seed, with the crate idle until its game over.
    const std::string file = scratch + "/run.dcr";
    const std::string record = std::string(BENCH) + " --record-run " + file + " " +
                               std::to_string(run.seed) + " > /dev/null";
    ASSERT_EQ(std::system(record.c_str()), 0);
    const std::string bytes = readFile(file);
    replayfile::Replay r;
    std::string why;
    ASSERT_TRUE(r.read(std::vector<uint8_t>(bytes.begin(), bytes.end()), why)) << why;
    ASSERT_EQ(r.ending(), replayfile::Ending::GameOver);
    const double playMs = static_cast<double>(r.recordedPlayMs());
    ASSERT_GT(playMs, 2000);

    // Sent as it would have been made: its bytes in proportion to the time gone by.
    const auto begun = Clock::now();
    for (size_t sent = 0; sent < bytes.size();) {
        std::this_thread::sleep_for(500ms);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
        const size_t upTo = std::min(bytes.size(), static_cast<size_t>(bytes.size() * ms / playMs));
        const Answer a = run.send(bytes.substr(sent, upTo - sent));
        ASSERT_EQ(a.status, 200) << a.body.dump();
        ASSERT_NE(a.body.value("state", ""), "refused") << a.body.dump();
        sent = upTo;
    }
    const json end = run.settled("checking", 240s);
    EXPECT_EQ(end.value("state", ""), "ranked") << end.dump() << s->log();
    EXPECT_EQ(end.value("rank", 0), 1);
    const json board = getJson(*s, "/api/scores?board=runs");
    EXPECT_EQ(board.value("total", 0), 1) << board.dump();
    EXPECT_EQ(submit(*s, "Ann", bytes).body.value("reason", ""), "duplicate");
}

// The shortest start of `bytes` whose latest digest holds a score of at least `score` (the
// score only grows along a game), read as the server reads a run's bytes so far.
std::string startWithScore(const std::string& bytes, int32_t score, replayfile::Replay& r) {
    size_t lo = 0, hi = bytes.size();
    const auto reaches = [&](size_t n) {
        std::string why;
        return r.read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n), why, true) &&
               !r.checkpoints().empty() && r.checkpoints().back().digest.score >= score;
    };
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (reaches(mid)) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    EXPECT_TRUE(reaches(lo)) << "the game never reaches a score of " << score;
    return bytes.substr(0, lo);
}

TEST_P(RunsTest, RunsBeingPlayedAreListedWithTheirRecordedScoreAndTheCommandThatWatchesThem) {
    auto s = std::make_unique<ServerProcess>(database, REAL_GAME);
    ASSERT_GT(s->port, 0) << s->log();
    // Read once before any run: the runs being played are never served from an earlier page.
    const auto before = s->client().Get("/");
    ASSERT_TRUE(before);
    EXPECT_NE(before->body.find("Nobody is playing"), std::string::npos);
    const std::string name = "<b>Ann</b> & \"co\"";
    Player run = Player::start(*s, name);
    const std::string file = scratch + "/run.dcr";
    const std::string record = std::string(BENCH) + " --record-run " + file + " " +
                               std::to_string(run.seed) + " > /dev/null";
    ASSERT_EQ(std::system(record.c_str()), 0);
    replayfile::Replay r;
    const std::string start = startWithScore(readFile(file), 2, r);
    const int32_t score = r.checkpoints().back().digest.score;
    const uint64_t playMs = r.recordedPlayMs();
    ASSERT_GT(playMs, 0u);
    // Sent at the pace it was played, up to that digest.
    const auto begun = Clock::now();
    for (size_t sent = 0; sent < start.size();) {
        std::this_thread::sleep_for(250ms);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
        const size_t upTo = std::min(start.size(), static_cast<size_t>(start.size() * ms / playMs));
        const Answer a = run.send(start.substr(sent, upTo - sent));
        ASSERT_EQ(a.body.value("state", ""), "playing") << a.body.dump();
        sent = upTo;
    }
    // A run that ended is not among them; one that has sent nothing yet is, with nothing.
    Player refused = Player::start(*s, "Bob");
    Recording other(refused.seed + 1);
    ASSERT_EQ(refused.send(other.take()).body.value("state", ""), "refused");
    const Answer daily = createRun(*s, "Cy", true);
    ASSERT_EQ(daily.status, 201);

    const json list = getJson(*s, "/api/runs?state=playing");
    ASSERT_TRUE(list.is_array()) << list.dump();
    ASSERT_EQ(list.size(), 2u) << list.dump();
    EXPECT_EQ(list[0], json({{"run", run.id},
                             {"name", name},
                             {"score", score},
                             {"played_ms", playMs},
                             {"board", "runs"}}));
    EXPECT_EQ(list[1], json({{"run", daily.body["run"]},
                             {"name", "Cy"},
                             {"score", 0},
                             {"played_ms", 0},
                             {"board", "daily"}}));
    for (const char* bad :
         {"/api/runs", "/api/runs?state=ranked", "/api/runs?state=playing&state=x"}) {
        auto c = s->client();
        const auto a = c.Get(bad);
        ASSERT_TRUE(a) << bad;
        EXPECT_EQ(a->status, 400) << bad;
    }

    // The page shows them above the runs' board, names as text, with the command naming the
    // host the request named, or a placeholder for a Host that is not a plain host.
    auto c = s->client();
    const auto home = c.Get("/");
    ASSERT_TRUE(home);
    const std::string& page = home->body;
    const std::string host = "127.0.0.1:" + std::to_string(s->port);
    const size_t playing = page.find("Playing now");
    ASSERT_NE(playing, std::string::npos) << page;
    EXPECT_LT(playing, page.find("<h2 id=\"board\">"));
    EXPECT_NE(page.find("&lt;b&gt;Ann&lt;/b&gt; &amp; &quot;co&quot;"), std::string::npos) << page;
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find(">" + std::to_string(score) + "<", playing), std::string::npos);
    EXPECT_NE(
        page.find("<code>dodgecrater --watch http://" + host + "/api/runs/" + run.id + "</code>"),
        std::string::npos)
        << page;
    EXPECT_NE(page.find("<meta http-equiv=\"refresh\""), std::string::npos);
    const std::string odd = rawExchange(
        s->port, "GET / HTTP/1.1\r\nHost: a\"><i>x</i>\r\nConnection: close\r\n\r\n", 5s);
    EXPECT_EQ(statusOf(odd), 200) << odd;
    EXPECT_NE(odd.find("dodgecrater --watch http://HOST/api/runs/" + run.id), std::string::npos);
    EXPECT_EQ(odd.find("<i>"), std::string::npos);
    // The replays' board shows no runs being played, and does not ask to be loaded again.
    const auto replays = c.Get("/?board=replays");
    ASSERT_TRUE(replays);
    EXPECT_EQ(replays->body.find("Playing now"), std::string::npos);
    EXPECT_EQ(replays->body.find("http-equiv"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Both, RunsTest, ::testing::Values("sqlite", "postgresql"));

} // namespace
