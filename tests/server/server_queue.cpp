// server_queue.cpp -- the store's queue of checks and its online runs: leases taken once,
// taken over when they expire, answered only by their holder, a run's chunks written once;
// then web servers and check workers as separate processes on one PostgreSQL database, a
// replay and a run each checked once with a worker killed in mid-check, and a server alone
// on SQLite answering at once and checking its own queue.
#include "tests/server/run_support.h"

#include "server/options.h"

#include <map>
#include <set>

namespace {

using namespace server;

NewScore scoreNamed(const std::string& name, int64_t score, const std::string& sha,
                    const std::string& gameId) {
    NewScore s;
    s.name = name;
    s.score = score;
    s.gameVersion = "1.0.0";
    s.sha256 = sha;
    s.gameId = gameId;
    s.submittedAt = 1700000000;
    return s;
}

int64_t countOf(const std::string& database, const std::string& sql) {
    auto c = database.rfind("postgres", 0) == 0 ? openPostgres(database) : openSqlite(database);
    return std::stoll(c->query(sql, {}).at(0).at(0).value_or("-1"));
}

// What finishCheck is given to answer with: the status says what became of the score.
std::pair<int, std::string> recordAnswer(const Added& a) {
    const int status = a.row ? 201 : a.duplicate ? 409 : a.nameTaken ? 410 : 422;
    return {status, json{{"id", a.row ? a.row->id : 0}}.dump()};
}

using QueueTest = ServerTest;

TEST(QueueOptions, RolesAndLeases) {
    using Role = ServerOptions::Role;
    const struct {
        std::vector<const char*> args;
        bool refused;
        Role role;
        unsigned lease;
    } cases[] = {
        {{}, false, Role::Both, 60},
        {{"--role", "web"}, false, Role::Web, 60},
        {{"--role", "check", "--lease-seconds", "5"}, false, Role::Check, 5},
        {{"--role", "both"}, false, Role::Both, 60},
        {{"--role", "Web"}, true, Role::Both, 60},
        {{"--role"}, true, Role::Both, 60},
        {{"--lease-seconds", "2"}, true, Role::Both, 60},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"dodgecrater-server", "--game", "/opt/g"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ServerOptions o = parseServerOptions(static_cast<int>(argv.size()), argv.data());
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(o.action == ServerOptions::Action::Refuse, c.refused) << shown;
        if (!c.refused) {
            EXPECT_EQ(o.role, c.role) << shown;
            EXPECT_EQ(o.leaseSeconds, c.lease) << shown;
        }
    }
}

TEST_P(QueueTest, ALeaseIsHeldByOneWorkerAndOnlyItsHolderAnswers) {
    Store store(database);
    const int64_t a = store.enqueueCheck("bytes-a", "sha-a", "ann", "10.0.0.1", 1000);
    const int64_t b = store.enqueueCheck("bytes-b", "sha-b", "bob", "10.0.0.2", 1000);
    EXPECT_EQ(store.checksPending("10.0.0.1"), std::make_pair(int64_t{2}, int64_t{1}));
    EXPECT_EQ(store.checkState(a)->state, "queued");

    // Oldest first, each to one worker; nothing left for a third.
    const auto first = store.leaseCheck("w1", 1000, 2000);
    const auto second = store.leaseCheck("w2", 1000, 2000);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->id, a);
    EXPECT_EQ(first->replay, "bytes-a");
    EXPECT_EQ(first->name, "ann");
    EXPECT_EQ(second->id, b);
    EXPECT_FALSE(store.leaseCheck("w3", 1500, 2500));

    // Only the holder renews; w1's renewed lease outlives w2's.
    EXPECT_FALSE(store.renewCheck(a, "w2", 9000));
    EXPECT_TRUE(store.renewCheck(a, "w1", 3000));
    const auto takenOver = store.leaseCheck("w3", 2500, 3500);
    ASSERT_TRUE(takenOver);
    EXPECT_EQ(takenOver->id, b);
    EXPECT_EQ(takenOver->attempts, 2);

    // w2 lost b: its verdict writes nothing; w3's is the one.
    const auto score = scoreNamed("bob", 70, "sha-b", "game-b");
    EXPECT_FALSE(store.finishCheck(b, "w2", score, "bytes-b", recordAnswer));
    EXPECT_EQ(store.checkState(b)->state, "leased");
    EXPECT_TRUE(store.finishCheck(b, "w3", score, "bytes-b", recordAnswer));
    EXPECT_FALSE(store.finishCheck(b, "w3", score, "bytes-b", recordAnswer));
    const auto done = store.checkState(b);
    EXPECT_EQ(done->state, "done");
    EXPECT_EQ(done->status, 201);
    EXPECT_EQ(countOf(database, "SELECT COUNT(*) FROM submissions"), 1);
    EXPECT_EQ(countOf(database, "SELECT COUNT(*) FROM checks WHERE score_id IS NOT NULL"), 1);

    // The same game in a's check: refused by the boards' indexes, the verdict written all the
    // same, in the transaction that survives the refused insert.
    EXPECT_TRUE(store.finishCheck(a, "w1", scoreNamed("ann", 70, "sha-a", "game-b"), "bytes-a",
                                  recordAnswer));
    EXPECT_EQ(store.checkState(a)->status, 409);
    EXPECT_EQ(countOf(database, "SELECT COUNT(*) FROM submissions"), 1);
    EXPECT_EQ(store.checksPending("10.0.0.1"), std::make_pair(int64_t{0}, int64_t{0}));
    EXPECT_FALSE(store.checkState(b + 100));
}

TEST_P(QueueTest, WorkersOnTwoConnectionsNeverTakeTheSameCheck) {
    constexpr int kChecks = 40;
    Store one(database), two(database);
    for (int i = 0; i < kChecks; ++i) {
        one.enqueueCheck("r", "sha" + std::to_string(i), "n", "a", 0);
    }
    std::mutex m;
    std::multiset<int64_t> taken;
    auto drain = [&](Store& s, const std::string& owner) {
        while (const auto l = s.leaseCheck(owner, 0, 60000)) {
            std::lock_guard<std::mutex> lock(m);
            taken.insert(l->id);
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back(drain, std::ref(i % 2 ? one : two), "w" + std::to_string(i));
    }
    for (auto& t : workers) {
        t.join();
    }
    EXPECT_EQ(taken.size(), size_t{kChecks});
    EXPECT_EQ(std::set<int64_t>(taken.begin(), taken.end()).size(), size_t{kChecks});
}

TEST_P(QueueTest, ARunsChunksGoInOnceAndOnlyItsLeaseHolderGivesItsVerdict) {
    Store one(database), two(database); // two servers on one database
    RunRow run;
    run.id = std::string(32, 'a');
    run.tokenHash = "hash";
    run.name = "ann";
    run.address = "10.0.0.1";
    run.seed = 7;
    run.createdMs = run.lastBytesMs = 1000;
    RunRow other = run, third = run;
    other.id = std::string(32, 'b');
    third.id = std::string(32, 'c');

    // The bounds on open runs hold whichever server counts: one an address, two in all.
    EXPECT_TRUE(one.createRun(run, 2, 1).added);
    EXPECT_FALSE(two.createRun(other, 2, 1).added);
    other.address = "10.0.0.2";
    EXPECT_TRUE(two.createRun(other, 2, 1).added);
    third.address = "10.0.0.3";
    const Store::RunRoom full = one.createRun(third, 2, 1);
    EXPECT_FALSE(full.added);
    EXPECT_EQ(full.open, 2);

    // Two servers with a chunk at the same offset: the first writes, the second nothing.
    RunRow first = run, crossing = run;
    first.received = 5;
    first.headerChecked = true;
    crossing.received = 5;
    crossing.reason = "lost";
    EXPECT_TRUE(one.appendRun(first, 0, "hello"));
    EXPECT_FALSE(two.appendRun(crossing, 0, "HELLO"));
    RunRow over = first;
    over.received = 11;
    over.state = "checking";
    EXPECT_TRUE(two.appendRun(over, 5, " world"));
    EXPECT_FALSE(one.appendRun(over, 11, "!")); // no chunk once the game over is in
    using Chunks = std::vector<std::pair<uint64_t, std::string>>;
    EXPECT_EQ(one.runChunks(run.id, 0), (Chunks{{0, "hello"}, {5, " world"}}));
    EXPECT_EQ(one.runChunks(run.id, 5), (Chunks{{5, " world"}}));
    EXPECT_EQ(one.run(run.id)->reason, "");

    // One worker holds the run; only it renews; another takes it once the lease expired.
    const auto leased = one.leaseRun("w1", 2000, 3000);
    ASSERT_TRUE(leased);
    EXPECT_EQ(leased->id, run.id);
    EXPECT_EQ(leased->checkAttempts, 1);
    EXPECT_FALSE(two.leaseRun("w2", 2500, 3500)); // and b's header has not come
    EXPECT_FALSE(two.renewRun(run.id, "w2", 9000));
    EXPECT_TRUE(one.renewRun(run.id, "w1", 4000));
    EXPECT_FALSE(two.leaseRun("w2", 3500, 5000));
    const auto takenOver = two.leaseRun("w2", 4001, 5000);
    ASSERT_TRUE(takenOver);
    EXPECT_EQ(takenOver->checkAttempts, 2);

    // The first worker's verdict writes nothing; the holder's ranks the run once, given
    // the whole recording.
    const auto ranks = [](const std::string& gameId) {
        return [gameId](const std::string&, const std::string& bytes) {
            RunEnd end;
            NewScore s = scoreNamed("ann", bytes.size(), "sha-" + gameId, gameId);
            s.board = kBoardRuns;
            end.score = s;
            return end;
        };
    };
    EXPECT_FALSE(one.concludeRun(run.id, "w1", 4100, ranks("g1")));
    std::string state, bytes;
    EXPECT_TRUE(
        two.concludeRun(run.id, "w2", 4200, [&](const std::string& st, const std::string& b) {
            state = st;
            bytes = b;
            return ranks("g1")(st, b);
        }));
    EXPECT_EQ(state, "checking");
    EXPECT_EQ(bytes, "hello world");
    EXPECT_FALSE(two.concludeRun(run.id, "w2", 4300, ranks("g1")));
    const auto ranked = one.run(run.id);
    ASSERT_TRUE(ranked);
    EXPECT_EQ(ranked->state, "ranked");
    EXPECT_EQ(ranked->score, 11);
    EXPECT_EQ(ranked->rank, 1);
    EXPECT_EQ(ranked->of, 1);
    EXPECT_EQ(ranked->best, 11);
    EXPECT_EQ(one.replay(ranked->scoreId), "hello world");
    EXPECT_TRUE(one.runChunks(run.id, 0).empty());

    // The same game in another run: refused as a duplicate, the verdict written all the same.
    RunRow againIn = other;
    againIn.received = 3;
    againIn.headerChecked = true;
    againIn.state = "checking";
    ASSERT_TRUE(one.appendRun(againIn, 0, "abc"));
    ASSERT_TRUE(one.leaseRun("w1", 5000, 6000));
    EXPECT_TRUE(one.concludeRun(other.id, "w1", 5100, ranks("g1")));
    EXPECT_EQ(two.run(other.id)->state, "refused");
    EXPECT_EQ(two.run(other.id)->reason.rfind("duplicate:", 0), 0u) << two.run(other.id)->reason;
    EXPECT_EQ(countOf(database, "SELECT COUNT(*) FROM submissions"), 1);

    // A silent run expires; ended runs are forgotten once kept long enough.
    third.lastBytesMs = 1000;
    ASSERT_TRUE(two.createRun(third, 3, 1).added);
    one.sweepRuns(10000, 5000, 0, "expired: gone");
    EXPECT_EQ(two.run(third.id)->state, "expired");
    EXPECT_TRUE(two.run(run.id));
    two.sweepRuns(20000, 15000, 6000, "expired: gone");
    EXPECT_FALSE(one.run(run.id));
    EXPECT_FALSE(one.run(other.id));
    EXPECT_TRUE(one.run(third.id)); // ended at 10000, kept a while yet
}

INSTANTIATE_TEST_SUITE_P(Both, QueueTest, ::testing::Values("sqlite", "postgresql"));

// POST /api/scores asking for an answer at once; the check's id.
Answer submitAsync(const ServerProcess& s, const std::string& name, const std::string& replay) {
    auto c = s.client();
    httplib::MultipartFormDataItems form = {
        {"name", name, "", ""}, {"replay", replay, "game.dcr", "application/octet-stream"}};
    const auto r = c.Post("/api/scores", {{"Prefer", "respond-async"}}, form);
    Answer a;
    if (r) {
        a.status = r->status;
        a.body = json::parse(r->body, nullptr, false);
    }
    return a;
}

// Polls a check until it is done (or `patience` passes); its last state.
json pollUntilDone(const ServerProcess& s, const std::string& poll,
                   std::chrono::seconds patience = std::chrono::seconds(120)) {
    const auto until = std::chrono::steady_clock::now() + patience;
    json state;
    while (std::chrono::steady_clock::now() < until) {
        state = getJson(s, poll);
        if (state.value("state", "") == "done") {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return state;
}

// Web servers and check workers apart share a PostgreSQL database.
class ClusterTest : public ServerTest {
  protected:
    std::unique_ptr<ServerProcess> start(const char* role) {
        auto s = std::make_unique<ServerProcess>(
            database, FAKE_GAME,
            std::vector<std::string>{"--role", role, "--lease-seconds", "3", "--workers", "1"});
        EXPECT_GT(s->port, 0) << s->log();
        return s;
    }
};

TEST_P(ClusterTest, AReplayPostedToOneWebServerIsCheckedByAWorkerAndPolledOnAnother) {
    auto webA = start("web"), webB = start("web");
    auto checkA = start("check"), checkB = start("check");

    const Answer queued = submitAsync(*webA, "ann", "match 300 a");
    ASSERT_EQ(queued.status, 202) << queued.body.dump();
    const std::string poll = queued.body.value("poll", "");
    EXPECT_EQ(poll, "/api/checks/" + std::to_string(queued.body.value("check", 0)));
    const json done = pollUntilDone(*webB, poll);
    EXPECT_EQ(done.value("status", 0), 201) << done.dump();
    EXPECT_EQ(done.value("answer", json::object()).value("score", 0), 300);
    EXPECT_EQ(done.value("answer", json::object()).value("accepted", false), true);

    // A client that waits is answered as a server alone answers; a duplicate as one too.
    const Answer waited = submit(*webB, "bob", "match 250 b");
    EXPECT_EQ(waited.status, 201) << waited.body.dump();
    EXPECT_EQ(waited.body.value("rank", 0), 2);
    EXPECT_EQ(submit(*webA, "bob", "match 250 b").status, 409);
    const Answer refused = submit(*webA, "cat", "garbage");
    EXPECT_EQ(refused.status, 503) << refused.body.dump();
    EXPECT_EQ(refused.body.value("reason", ""), "not_checked");

    EXPECT_EQ(getJson(*webA, "/api/scores")["total"], 2);
    EXPECT_EQ(getJson(*webA, "/api/checks/999999").value("reason", ""), "not_found");
}

TEST_P(ClusterTest, AWorkerKilledInMidCheckLosesNothingAndTheGameRanksOnce) {
    auto webA = start("web"), webB = start("web");
    std::unique_ptr<ServerProcess> checkers[] = {start("check"), start("check")};
    const Answer queued = submitAsync(*webA, "ann", "sleep 4000 a");
    ASSERT_EQ(queued.status, 202) << queued.body.dump();
    const std::string poll = queued.body.value("poll", "");
    // The worker holding it, once its check is under way (its lease names its process).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (getJson(*webB, poll).value("state", "") != "checking" &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(getJson(*webB, poll).value("state", ""), "checking");
    auto c = openPostgres(database);
    const std::string owner =
        c->query("SELECT lease_owner FROM checks", {}).at(0).at(0).value_or("");
    const size_t colon = owner.find(':');
    const pid_t holder = std::atoi(owner.c_str() + (colon == std::string::npos ? 0 : colon + 1));
    const size_t doomed = checkers[0]->pid() == holder ? 0 : 1;
    ASSERT_EQ(checkers[doomed]->pid(), holder) << owner;
    checkers[doomed]->kill(SIGKILL); // no time to say anything

    // The other takes it once the lease runs out: one verdict, one entry.
    const json done = pollUntilDone(*webB, poll);
    EXPECT_EQ(done.value("status", 0), 201) << done.dump() << checkers[1 - doomed]->log();
    EXPECT_EQ(done.value("answer", json::object()).value("score", 0), 4000);
    EXPECT_EQ(countOf(database, "SELECT COUNT(*) FROM submissions"), 1);
    EXPECT_EQ(countOf(database, "SELECT attempts FROM checks"), 2);
    EXPECT_NE(c->query("SELECT lease_owner FROM checks", {}).at(0).at(0).value_or(""), owner);
    // The killed worker's game, had it lived on, would have had nothing to write.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_EQ(countOf(database, "SELECT COUNT(*) FROM submissions"), 1);
    EXPECT_EQ(countOf(database, "SELECT COUNT(*) FROM checks WHERE state = 'done'"), 1);
}

TEST_P(ClusterTest, ARunsChunksSentToTwoWebServersInTurnRankItOnce) {
    auto webA = start("web"), webB = start("web");
    auto checkA = start("check"), checkB = start("check");
    Player run = Player::start(*webA, "ann");
    run.via = {webA.get(), webB.get()};
    Recording r(run.seed);
    playAtPace(run, r, 1200);
    // Each server takes what the other took: a chunk sent again to the other is taken once,
    // one past the end is a gap, and a watcher reads the whole from either.
    const std::string last = run.all.substr(run.all.size() - 10);
    for (const ServerProcess* s : run.via) {
        const Answer again = sendChunk(*s, run.id, run.token, run.sent - 10, last);
        EXPECT_EQ(again.status, 200) << again.body.dump();
        EXPECT_EQ(again.body.value("received", 0u), run.sent);
        EXPECT_EQ(sendChunk(*s, run.id, run.token, run.sent + 1, "x").body.value("error", ""),
                  "gap");
        auto c = s->client();
        const auto watched = c.Get(("/api/runs/" + run.id + "/recording").c_str());
        ASSERT_TRUE(watched);
        EXPECT_EQ(watched->body, run.all);
    }
    r.end(replayfile::Ending::GameOver, 41);
    ASSERT_EQ(run.send(r.take()).status, 200);
    const json ranked = run.settled("checking");
    EXPECT_EQ(ranked.value("state", ""), "ranked")
        << ranked.dump() << checkA->log() << checkB->log();
    EXPECT_EQ(ranked.value("score", 0), 41);
    EXPECT_EQ(getJson(*webB, "/api/runs/" + run.id), ranked);
    EXPECT_EQ(countOf(database, "SELECT COUNT(*) FROM submissions WHERE board = 'runs'"), 1);
    EXPECT_EQ(countOf(database, "SELECT check_attempts FROM runs"), 1);
    EXPECT_EQ(getJson(*webB, "/api/scores?board=runs").value("total", 0), 1);
}

TEST_P(ClusterTest, ARunsCheckerKilledOrStoppedMidRunLosesNothingAndTheRunRanksOnce) {
    // Killed, its lease runs out; stopped, it gives its lease back at once, which the
    // second case's lease, longer than the test waits, leaves as the only way on.
    const struct {
        int signal;
        const char* lease;
    } cases[] = {{SIGKILL, "3"}, {SIGTERM, "600"}};
    auto web = start("web");
    auto c = openPostgres(database);
    for (const auto& k : cases) {
        const auto checker = [&] {
            auto s = std::make_unique<ServerProcess>(
                database, FAKE_GAME,
                std::vector<std::string>{"--role", "check", "--lease-seconds", k.lease});
            EXPECT_GT(s->port, 0) << s->log();
            return s;
        };
        std::unique_ptr<ServerProcess> checkers[] = {checker(), checker()};
        Player run = Player::start(*web, "ann");
        Recording r(run.seed);
        playAtPace(run, r, 600);
        // The worker following it, once one has it (its lease names its process).
        const std::string ownerOf = "SELECT lease_owner FROM runs WHERE id = '" + run.id + "'";
        std::string owner;
        for (const auto until = Clock::now() + 30s; owner.empty() && Clock::now() < until;) {
            playAtPace(run, r, 250);
            owner = c->query(ownerOf, {}).at(0).at(0).value_or("");
        }
        const size_t colon = owner.find(':');
        const pid_t holder =
            std::atoi(owner.c_str() + (colon == std::string::npos ? 0 : colon + 1));
        const size_t doomed = checkers[0]->pid() == holder ? 0 : 1;
        ASSERT_EQ(checkers[doomed]->pid(), holder) << owner;
        checkers[doomed]->kill(k.signal);

        // The run goes on; the other worker takes it, replays it from its first byte, and
        // ranks it.
        playAtPace(run, r, 4500);
        r.end(replayfile::Ending::GameOver, 52);
        ASSERT_EQ(run.send(r.take()).status, 200);
        const json ranked = run.settled("checking");
        EXPECT_EQ(ranked.value("state", ""), "ranked")
            << k.signal << ": " << ranked.dump() << checkers[1 - doomed]->log();
        EXPECT_EQ(ranked.value("score", json()), 52) << k.signal;
        EXPECT_EQ(countOf(database, "SELECT check_attempts FROM runs WHERE id = '" + run.id + "'"),
                  2)
            << k.signal;
        EXPECT_NE(c->query(ownerOf, {}).at(0).at(0).value_or(""), owner) << k.signal;
    }
    // Each game once: the second run's game is another (the stand-in's identity is its bytes).
    EXPECT_EQ(countOf(database, "SELECT COUNT(*) FROM submissions"), 2);
}

INSTANTIATE_TEST_SUITE_P(Postgres, ClusterTest, ::testing::Values("postgresql"));

// A server alone, as before there were roles: it answers at once when asked to, and checks
// what it queued itself.
TEST_P(QueueTest, AServerAloneAnswersAtOnceAndChecksItsOwnQueue) {
    ServerProcess alone(database, FAKE_GAME);
    ASSERT_GT(alone.port, 0) << alone.log();
    const Answer queued = submitAsync(alone, "ann", "match 120 a");
    ASSERT_EQ(queued.status, 202) << queued.body.dump();
    const json done = pollUntilDone(alone, queued.body.value("poll", ""));
    EXPECT_EQ(done.value("status", 0), 201) << done.dump();
    EXPECT_EQ(done.value("answer", json::object()).value("score", 0), 120);
    EXPECT_EQ(submit(alone, "bob", "match 90 b").status, 201);
    EXPECT_EQ(getJson(alone, "/api/scores")["total"], 2);
}

} // namespace
