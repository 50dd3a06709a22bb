// server_unit.cpp -- the server's parts on their own: reading the game's verdict, player names
// and escaping, the store (a fresh SQLite file, and PostgreSQL when the test command started
// one), and the verifier's child processes and their limits (with a stand-in game).
#include "server/fairqueue.h"
#include "server/names.h"
#include "server/options.h"
#include "server/page.h"
#include "server/sandbox.h"
#include "server/store.h"
#include "server/verdict.h"
#include "server/verifier.h"
#include "server/web.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace server;
using Outcome = Verdict::Outcome;

namespace {

// A verdict line as the game prints it, with the fields a case changes.
const std::string kGameId = std::string(63, 'a') + "9";

// `judged`: the "playable" and "game_id" fields, as the game prints them (empty: left out).
std::string line(const std::string& verdict, int status, const std::string& games,
                 const std::string& version = "1.0.0", const std::string& best = "",
                 const std::string& judged = ",\"playable\":true,\"game_id\":\"" + kGameId + "\"") {
    return "{\"verdict\":\"" + verdict + "\",\"status\":" + std::to_string(status) +
           ",\"message\":\"m\",\"file\":\"f\",\"sha256\":\"ab\"" + judged +
           ",\"format\":1,\"game_version\":" + (version.empty() ? "null" : "\"" + version + "\"") +
           ",\"checker_version\":\"1.0.0\",\"frames\":900,\"play_time_ms\":15000,"
           "\"matched_through_frame\":900,\"games\":" +
           games + (best.empty() ? "" : ",\"best_score\":" + best) + "}\n";
}

const std::string kTwoGames = "[{\"final_score\":30,\"frames\":300,\"play_time_ms\":5000,"
                              "\"over\":true},{\"final_score\":70,\"frames\":600,"
                              "\"play_time_ms\":10000,\"over\":false}]";

} // namespace

TEST(Verdict, OnlyACompleteMatchedAnswerIsAccepted) {
    struct Case {
        const char* what;
        std::string out;
        int exit;
        Outcome want;
    };
    const Case cases[] = {
        {"matched", line("matched", 0, kTwoGames, "1.0.0", "70"), 0, Outcome::Accepted},
        {"diverged", line("diverged", 1, "[]"), 1, Outcome::NotVerified},
        {"unusable", line("unusable", 2, "[]", ""), 2, Outcome::Unusable},
        {"cut short", line("cut_short", 3, kTwoGames), 3, Outcome::CutShort},
        {"not checked", line("not_checked", 4, "[]"), 4, Outcome::NotChecked},
        {"another version", line("matched", 0, kTwoGames, "0.9.0"), 0, Outcome::OtherVersion},
        {"another version, diverged", line("diverged", 1, "[]", "0.9"), 1, Outcome::OtherVersion},
        {"status and exit differ", line("matched", 0, kTwoGames), 1, Outcome::NotChecked},
        {"word and status differ", line("matched", 1, kTwoGames), 1, Outcome::NotChecked},
        {"unknown word", line("great", 0, kTwoGames), 0, Outcome::NotChecked},
        {"not JSON", "matched\n", 0, Outcome::NotChecked},
        {"two objects", line("matched", 0, kTwoGames) + line("matched", 0, kTwoGames), 0,
         Outcome::NotChecked},
        {"empty", "", 0, Outcome::NotChecked},
        {"an array", "[1]", 0, Outcome::NotChecked},
        {"matched without games", line("matched", 0, "null"), 0, Outcome::NotChecked},
        {"a game without a score", line("matched", 0, "[{\"frames\":3,\"play_time_ms\":1}]"), 0,
         Outcome::NotChecked},
        {"a negative score",
         line("matched", 0, "[{\"final_score\":-5,\"frames\":3,\"play_time_ms\":1}]"), 0,
         Outcome::NotChecked},
        {"a best score no game has", line("matched", 0, kTwoGames, "1.0.0", "71"), 0,
         Outcome::NotChecked},
        {"matched without a version", line("matched", 0, kTwoGames, ""), 0, Outcome::NotChecked},
        {"matched, not playable",
         line("matched", 0, kTwoGames, "1.0.0", "", ",\"playable\":false,\"game_id\":null"), 0,
         Outcome::NotPlayable},
        {"refused before its replay, not playable",
         line("unusable", 2, "[]", "1.0.0", "",
              ",\"playable\":false,\"not_playable_reason\":\"frame 2\",\"game_id\":null"),
         2, Outcome::NotPlayable},
        {"matched, not saying whether playable",
         line("matched", 0, kTwoGames, "1.0.0", "", ",\"game_id\":\"" + kGameId + "\""), 0,
         Outcome::NotChecked},
        {"matched without an identity",
         line("matched", 0, kTwoGames, "1.0.0", "", ",\"playable\":true"), 0, Outcome::NotChecked},
        {"matched, an identity that is no SHA-256",
         line("matched", 0, kTwoGames, "1.0.0", "", ",\"playable\":true,\"game_id\":\"AB\""), 0,
         Outcome::NotChecked},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readVerdict(c.out, c.exit, "1.0.0").outcome, c.want) << c.what;
    }
}

TEST(Verdict, TheBestGameCountsWithItsOwnLength) {
    const Verdict v = readVerdict(line("matched", 0, kTwoGames, "1.0.0", "70"), 0, "1.0.0");
    ASSERT_EQ(v.outcome, Outcome::Accepted);
    EXPECT_EQ(v.bestScore, 70);
    EXPECT_EQ(v.bestFrames, 600);
    EXPECT_EQ(v.bestPlayTimeMs, 10000);
    EXPECT_EQ(v.frames, 900);
    EXPECT_EQ(v.playTimeMs, 15000);
    EXPECT_EQ(v.gameId, kGameId);
    // A tie keeps the first game reaching the score.
    const Verdict tie = readVerdict(line("matched", 0,
                                         "[{\"final_score\":9,\"frames\":10,\"play_time_ms\":1},"
                                         "{\"final_score\":9,\"frames\":20,\"play_time_ms\":2}]"),
                                    0, "1.0.0");
    EXPECT_EQ(tie.bestFrames, 10);
    // 64-bit play times are read whole.
    const Verdict big = readVerdict(
        line("matched", 0, "[{\"final_score\":1,\"frames\":1,\"play_time_ms\":5000000000}]"), 0,
        "1.0.0");
    EXPECT_EQ(big.bestPlayTimeMs, 5000000000LL);
}

// Names as a player sends them: what the board keeps (the trimmed NFC form) or why it
// refuses them. `why` is a word of the refusal, so that a name refused for another reason
// than its own fault shows.
TEST(Names, WhatTheBoardKeepsOrWhyItRefuses) {
    const auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            out += s;
        }
        return out;
    };
    struct Case {
        std::string given;
        std::string kept; // the name stored when it is taken
        const char* why;  // nullptr when taken, else a word of the refusal
    };
    const Case cases[] = {
        {"Ada", "Ada", nullptr},
        {"Zoë 🚀", "Zoë 🚀", nullptr},
        {"<b>html</b> & 'quotes'", "<b>html</b> & 'quotes'", nullptr}, // shown as text
        {"  Ada\u00a0\u3000", "Ada", nullptr},                 // every kind of space trimmed
        {"Zoe\u0308", "Zo\u00eb", nullptr},                    // NFD comes in, NFC is kept
        {"x\u0301\u0302", "x\u0301\u0302", nullptr},           // two accents on a letter
        {"\u2764\ufe0f", "\u2764\ufe0f", nullptr},             // an emoji's presentation
        {"\u05e9\u05e8\u05d4", "\u05e9\u05e8\u05d4", nullptr}, // Hebrew
        {"\u0935\u093f\u0915\u094d\u0930\u092e", "\u0935\u093f\u0915\u094d\u0930\u092e",
         nullptr}, // Devanagari, a virama and signs
        {std::string(32, 'x'), std::string(32, 'x'), nullptr},
        {times("\u00e9", 32), times("\u00e9", 32), nullptr}, // characters, not bytes
        {times("\u9f8d", 16), times("\u9f8d", 16), nullptr}, // 16 wide ones: 32 columns
        {std::string(33, 'x'), "", "longer"},
        {times("\u00e9", 33), "", "longer"},
        {times("\u9f8d", 17), "", "wide"},
        {"", "", "empty"},
        {"   ", "", "empty"},
        {"\u00a0\u00a0\u00a0", "", "empty"}, // no-break spaces are spaces
        {"\u2800\u2800", "", "invisible"},   // the blank braille pattern
        {"Ann\u061c", "", "invisible"},      // the Arabic letter mark shows as "Ann"
        {"An\u180en", "", "invisible"},      // the Mongolian vowel separator too
        {"A\u115fnn", "", "invisible"},      // the Hangul fillers
        {"A\u1160nn", "", "invisible"},
        {"\u3164", "", "invisible"},
        {"Ann\uffa0", "", "invisible"},
        {"zero\u200bwidth", "", "invisible"},
        {"rtl\u202e", "", "invisible"},
        {"a\u200db", "", "invisible"}, // a joiner
        {"\ufe0f", "", "invisible"},   // a selector with nothing to select
        {"private\ue000", "", "invisible"},
        {"unassigned\u0378", "", "invisible"},
        {"line\u2028break", "", "invisible"},
        {std::string(3, '\0'), "", "invisible"},
        {"tab\there", "", "invisible"},
        {"new\nline", "", "invisible"},
        {"del\x7f", "", "invisible"},
        {"c1\xc2\x85"
         "c1",
         "", "invisible"}, // U+0085, a C1 control
        {times("\ufdfd", 32), "", "wide"},
        {"A\ufdfd", "", "wide"},
        {"A" + times("\u0301", 31), "", "accents"},
        {"x\u0301\u0302\u0303", "", "accents"},
        {"\u0301accent", "", "accent"},
        {"\u00a0\u0301", "", "accent"}, // a no-break space trimmed leaves the accent first
        {"-", "-", nullptr},
        {"bad\xff", "", "UTF-8"},
        {"overlong\xc0\xaf", "", "UTF-8"},
        {"surrogate\xed\xa0\x80", "", "UTF-8"},
        {"cut\xe2\x82", "", "UTF-8"},
    };
    for (const Case& c : cases) {
        const std::string name = normalName(c.given);
        const auto why = nameProblem(name);
        if (c.why == nullptr) {
            EXPECT_FALSE(why) << c.given << ": " << *why;
            EXPECT_EQ(name, c.kept) << c.given;
        } else {
            EXPECT_TRUE(why) << c.given << " was taken as " << name;
            EXPECT_NE(why.value_or("").find(c.why), std::string::npos)
                << c.given << ": " << why.value_or("taken");
        }
    }
    EXPECT_EQ(trimSpaces("  Ada  "), "Ada");
    EXPECT_EQ(trimSpaces("\u00a0 \u2007"), "");
    // Look-alikes share a skeleton: a Cyrillic А, a Greek ο, a digit 0 for an O...
    EXPECT_EQ(nameSkeleton("Ann"), nameSkeleton("\u0410nn"));
    EXPECT_EQ(nameSkeleton("Bob"), nameSkeleton("B\u03bfb"));
    EXPECT_EQ(nameSkeleton("paypal"), nameSkeleton("p\u0430yp\u0430l"));
    EXPECT_NE(nameSkeleton("Ann"), nameSkeleton("Anna"));
    EXPECT_NE(nameSkeleton("Ann"), nameSkeleton("Bob"));
}

TEST(Names, HtmlEscapingLeavesNoMarkup) {
    EXPECT_EQ(htmlEscape("<script>alert('x')</script> & \"q\""),
              "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// ---- the store, on a fresh SQLite file and (when the test command started one) PostgreSQL

namespace {

std::string freshSqlite() {
    char dir[] = "/tmp/dodgecrater-store-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        return "";
    }
    return std::string(dir) + "/scores.sqlite";
}

NewScore scoreOf(const std::string& name, int64_t score, const std::string& sha) {
    NewScore s;
    s.name = name;
    s.score = score;
    s.gameFrames = score * 10;
    s.gamePlayTimeMs = score * 100;
    s.frames = 1000;
    s.playTimeMs = 20000;
    s.gameVersion = "1.0.0";
    s.sha256 = sha;
    s.submittedAt = 1700000000 + score;
    return s;
}

// The PostgreSQL database of this run, emptied, or "" when there is none.
std::string postgresUrl() {
    const char* url = std::getenv("DODGECRATER_TEST_POSTGRES");
    return url ? url : "";
}

void emptyPostgres(const std::string& url) {
    auto c = openPostgres(url);
    for (const char* t : {"run_chunks", "runs", "checks", "replays", "submissions", "seeds",
                          "player_names", "daily_seeds", "schema_version"}) {
        c->query(std::string("DROP TABLE IF EXISTS ") + t + " CASCADE", {});
    }
}

class StoreTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (std::string(GetParam()) == "postgresql") {
            where = postgresUrl();
            if (where.empty()) {
                GTEST_SKIP() << "no PostgreSQL here: the ctest test server_postgres runs these";
            }
            emptyPostgres(where);
        } else {
            where = freshSqlite();
            ASSERT_FALSE(where.empty());
        }
    }
    std::string where;
};

} // namespace

TEST_P(StoreTest, ScoresComeBackBestFirstWithRanksAndReplays) {
    Store store(where);
    EXPECT_EQ(store.schemaVersion(), static_cast<int64_t>(Store::schemaSteps().size()));
    const std::string replay = std::string("\0\x01", 2) + "binary\xff";
    const int64_t scores[] = {50, 90, 10, 90, 70};
    std::vector<int64_t> ids;
    for (size_t i = 0; i < 5; ++i) {
        const auto added =
            store.add(scoreOf("p" + std::to_string(i), scores[i], "sha" + std::to_string(i)),
                      replay + std::to_string(i));
        ASSERT_TRUE(added);
        ids.push_back(added->id);
    }
    // The second 90 came later: it ranks below the first.
    EXPECT_EQ(store.get(ids[3])->rank, 2);
    EXPECT_EQ(store.get(ids[1])->rank, 1);
    EXPECT_EQ(store.get(ids[2])->rank, 5);
    const auto all = store.page(0, 10);
    ASSERT_EQ(all.size(), 5u);
    const char* order[] = {"p1", "p3", "p4", "p0", "p2"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(all[i].name, order[i]);
        EXPECT_EQ(all[i].rank, static_cast<int64_t>(i + 1));
    }
    const auto second = store.page(2, 2);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].name, "p4");
    EXPECT_EQ(second[0].rank, 3);
    EXPECT_EQ(store.count(), 5);
    EXPECT_EQ(store.get(ids[4])->gamePlayTimeMs, 7000);
    EXPECT_EQ(*store.replay(ids[2]), replay + "2");
    EXPECT_FALSE(store.get(ids.back() + 100));
    EXPECT_FALSE(store.replay(ids.back() + 100));
    EXPECT_TRUE(store.knows("sha0"));
    EXPECT_FALSE(store.knows("sha9"));
}

TEST_P(StoreTest, TheSameReplayTwiceIsRefusedAndNothingElseChanges) {
    Store store(where);
    ASSERT_TRUE(store.add(scoreOf("first", 10, "same"), "a"));
    EXPECT_FALSE(store.add(scoreOf("second", 99, "same"), "b"));
    EXPECT_EQ(store.count(), 1);
    EXPECT_EQ(store.page(0, 5).at(0).name, "first");
    // The store still takes new scores after the refusal (its transaction was rolled back).
    EXPECT_TRUE(store.add(scoreOf("third", 5, "other"), "c"));
}

TEST_P(StoreTest, OneGameIsStoredOnceWhateverItsBytesAndRowsWithoutAnIdentityRepeat) {
    Store store(where);
    auto withId = [](NewScore s, const std::string& id) {
        s.gameId = id;
        return s;
    };
    ASSERT_TRUE(store.add(withId(scoreOf("first", 10, "sha-a"), "game1"), "a"));
    EXPECT_FALSE(store.add(withId(scoreOf("second", 99, "sha-b"), "game1"), "b"));
    EXPECT_TRUE(store.add(withId(scoreOf("third", 5, "sha-c"), "game2"), "c"));
    // Rows from before identities (none given) do not stand in each other's way.
    EXPECT_TRUE(store.add(scoreOf("old", 1, "sha-d"), "d"));
    EXPECT_TRUE(store.add(scoreOf("older", 1, "sha-e"), "e"));
    EXPECT_EQ(store.count(), 4);
    EXPECT_EQ(store.page(0, 1).at(0).name, "first");
}

TEST_P(StoreTest, NamesAndBytesAreBoundNotPasted) {
    Store store(where);
    const std::string name = "x'); DROP TABLE submissions; --";
    ASSERT_TRUE(store.add(scoreOf(name, 1, "q'uote"), std::string(3, '\0')));
    EXPECT_EQ(store.page(0, 1).at(0).name, name);
    EXPECT_TRUE(store.knows("q'uote"));
    EXPECT_EQ(store.replay(store.page(0, 1).at(0).id)->size(), 3u);
}

TEST_P(StoreTest, AnOlderDatabaseIsUpgradedWithItsScores) {
    {
        auto c = std::string(GetParam()) == "postgresql" ? openPostgres(where) : openSqlite(where);
        Store::upgrade(*c, 1);
        c->query("INSERT INTO submissions (name, score, game_frames, game_play_time_ms, frames, "
                 "play_time_ms, game_version, sha256, submitted_at) VALUES ('old', 42, 1, 1, 1, "
                 "1, '0.9', 'oldsha', 1)",
                 {});
    }
    Store store(where);
    EXPECT_EQ(store.schemaVersion(), static_cast<int64_t>(Store::schemaSteps().size()));
    ASSERT_EQ(store.count(), 1);
    EXPECT_EQ(store.page(0, 1).at(0).name, "old");
    // The older name holds its look: a Cyrillic о in it is another's name.
    EXPECT_TRUE(store.nameTaken("\u043eld"));
    EXPECT_FALSE(store.nameTaken("old"));
    EXPECT_TRUE(store.add(scoreOf("new", 43, "newsha"), "r"));
    EXPECT_EQ(store.page(0, 1).at(0).name, "new");
    // Opening again changes nothing.
    Store again(where);
    EXPECT_EQ(again.count(), 2);
}

TEST_P(StoreTest, ANewerSchemaIsNotTouched) {
    {
        Store store(where);
        auto c = std::string(GetParam()) == "postgresql" ? openPostgres(where) : openSqlite(where);
        c->query("UPDATE schema_version SET version = 99", {});
    }
    try {
        Store store(where);
        FAIL() << "a schema newer than the server's was opened";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
    }
}

// A name that looks like one on the board is refused; the same name again is the same player.
TEST_P(StoreTest, ANameThatLooksLikeAnotherOnTheBoardIsRefused) {
    Store store(where);
    const std::string cyrillic = "\u0410nn"; // a Cyrillic А
    ASSERT_TRUE(store.add(scoreOf("Ann", 10, "a1"), "r"));
    EXPECT_TRUE(store.nameTaken(cyrillic));
    EXPECT_FALSE(store.nameTaken("Ann"));
    EXPECT_FALSE(store.nameTaken("Bob"));
    EXPECT_THROW(store.add(scoreOf(cyrillic, 20, "c1"), "r"), NameTaken);
    EXPECT_EQ(store.count(), 1);
    EXPECT_FALSE(store.knows("c1"));
    ASSERT_TRUE(store.add(scoreOf("Ann", 30, "a2"), "r"));
    // A name stored in another normal form is still the same name.
    ASSERT_TRUE(store.add(scoreOf("Zo\u00eb", 5, "z1"), "r"));
    EXPECT_FALSE(store.nameTaken("Zoe\u0308"));
    EXPECT_EQ(store.count(), 3);
}

// Two servers on one database, each adding look-alike names at once: one look, one name.
TEST_P(StoreTest, LookAlikeNamesSentAtOnceByTwoServersGetOneIn) {
    Store first(where), second(where);
    std::atomic<int> refused{0}, failed{0};
    const auto adder = [&](Store& store, const std::string& name, const std::string& tag) {
        for (int i = 0; i < 10; ++i) {
            try {
                store.add(scoreOf(name, i, tag + std::to_string(i)), "r");
            } catch (const NameTaken&) {
                ++refused;
            } catch (const StoreError&) {
                ++failed; // the store failed rather than chose
            }
        }
    };
    std::thread a(adder, std::ref(first), "Ann", "latin");
    std::thread b(adder, std::ref(second), "\u0410nn", "cyrillic");
    a.join();
    b.join();
    std::set<std::string> names;
    for (const ScoreRow& r : first.page(0, 100)) {
        names.insert(r.name);
    }
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(first.count() + refused, 20);
}

// Rows stored before the boards existed are replays sent as files, ranked as they were.
TEST_P(StoreTest, RowsFromBeforeTheBoardsStayOnTheReplaysBoard) {
    {
        auto c = std::string(GetParam()) == "postgresql" ? openPostgres(where) : openSqlite(where);
        constexpr int64_t kBeforeTheBoards = 4; // the boards came with the fifth step
        Store::upgrade(*c, kBeforeTheBoards);
        for (const char* values : {"'old', 42, 'oldsha', 'g1'", "'older', 7, 'oldersha', 'g2'"}) {
            c->query(std::string("INSERT INTO submissions (name, score, sha256, game_id, "
                                 "game_frames, game_play_time_ms, frames, play_time_ms, "
                                 "game_version, submitted_at) VALUES (") +
                         values + ", 1, 1, 1, 1, '0.9', 1)",
                     {});
        }
    }
    Store store(where);
    EXPECT_EQ(store.schemaVersion(), static_cast<int64_t>(Store::schemaSteps().size()));
    EXPECT_EQ(store.count(kBoardReplays, ""), 2);
    EXPECT_EQ(store.count(kBoardRuns, ""), 0);
    const auto rows = store.page(kBoardReplays, "", 0, 10);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "old");
    EXPECT_EQ(rows[0].board, kBoardReplays);
    EXPECT_EQ(rows[0].day, "");
    EXPECT_FALSE(rows[0].seed);
    EXPECT_EQ(store.get(rows[1].id)->rank, 2);
    // The old game's identity still holds on a board that did not exist when it was stored.
    NewScore again = scoreOf("old", 50, "newsha");
    again.gameId = "g1";
    again.board = kBoardRuns;
    EXPECT_FALSE(store.add(again, "r"));
}

// Each board ranks its own rows: pages, counts, a row's rank and a name's best.
TEST_P(StoreTest, EachBoardRanksItsOwnRows) {
    Store store(where);
    const auto on = [](NewScore s, const std::string& board, const std::string& day = "") {
        s.board = board;
        s.day = day;
        return s;
    };
    const std::string today = "2026-12-18", yesterday = "2026-12-17";
    ASSERT_TRUE(store.add(on(scoreOf("Ann", 100, "r1"), kBoardReplays), "r"));
    ASSERT_TRUE(store.add(on(scoreOf("Dan", 60, "r2"), kBoardReplays), "r"));
    NewScore run = on(scoreOf("Ann", 50, "u1"), kBoardRuns);
    run.seed = 4000000000u;
    const auto annRun = store.add(run, "r");
    ASSERT_TRUE(annRun);
    // Second on the whole table, first on its own board.
    const auto bobRun = store.add(on(scoreOf("Bob", 70, "u2"), kBoardRuns), "r");
    ASSERT_TRUE(bobRun);
    EXPECT_EQ(bobRun->rank, 1);
    ASSERT_TRUE(store.add(on(scoreOf("Ann", 20, "u3"), kBoardRuns), "r"));
    const auto annToday = store.add(on(scoreOf("Ann", 30, "d1"), kBoardDaily, today), "r");
    ASSERT_TRUE(annToday);
    EXPECT_EQ(annToday->rank, 1);
    ASSERT_TRUE(store.add(on(scoreOf("Cy", 90, "d2"), kBoardDaily, yesterday), "r"));

    struct Board {
        std::string board, day;
        std::vector<std::string> names; // best first
    };
    const Board boards[] = {
        {kBoardRuns, "", {"Bob", "Ann", "Ann"}}, {kBoardReplays, "", {"Ann", "Dan"}},
        {kBoardDaily, today, {"Ann"}},           {kBoardDaily, yesterday, {"Cy"}},
        {kBoardDaily, "2026-12-16", {}},
    };
    for (const Board& b : boards) {
        SCOPED_TRACE(b.board + " " + b.day);
        EXPECT_EQ(store.count(b.board, b.day), static_cast<int64_t>(b.names.size()));
        const auto rows = store.page(b.board, b.day, 0, 10);
        ASSERT_EQ(rows.size(), b.names.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].name, b.names[i]);
            EXPECT_EQ(rows[i].rank, static_cast<int64_t>(i + 1));
            EXPECT_EQ(rows[i].board, b.board);
            EXPECT_EQ(rows[i].day, b.day);
            EXPECT_EQ(store.get(rows[i].id)->rank, static_cast<int64_t>(i + 1));
        }
    }
    const auto second = store.page(kBoardRuns, "", 1, 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].id, annRun->id);
    EXPECT_EQ(second[0].rank, 2);
    EXPECT_EQ(second[0].seed, std::optional<uint32_t>(4000000000u));
    EXPECT_FALSE(store.get(bobRun->id)->seed);
    // The old calls are the replays' board.
    EXPECT_EQ(store.count(), 2);
    EXPECT_EQ(store.page(0, 10).at(1).name, "Dan");

    EXPECT_EQ(store.bestOf("Ann", kBoardRuns, ""), std::optional<int64_t>(50));
    EXPECT_EQ(store.bestOf("Ann", kBoardReplays, ""), std::optional<int64_t>(100));
    EXPECT_EQ(store.bestOf("Ann", kBoardDaily, today), std::optional<int64_t>(30));
    EXPECT_FALSE(store.bestOf("Ann", kBoardDaily, yesterday));
    EXPECT_FALSE(store.bestOf("Dan", kBoardRuns, ""));

    // One game, one entry, whatever the board; and a board goes with its kind of day.
    NewScore same = on(scoreOf("Eve", 5, "e1"), kBoardDaily, today);
    same.gameId = "game";
    ASSERT_TRUE(store.add(same, "r"));
    same.sha256 = "e2";
    same.board = kBoardRuns;
    same.day = "";
    EXPECT_FALSE(store.add(same, "r"));
    const std::pair<std::string, std::string> wrong[] = {
        {kBoardRuns, today},         {kBoardReplays, today}, {kBoardDaily, ""},
        {kBoardDaily, "2026-02-30"}, {"weekly", ""},         {"", ""},
    };
    for (const auto& [board, day] : wrong) {
        EXPECT_THROW(store.add(on(scoreOf("Fay", 1, "f-" + board + day), board, day), "r"),
                     StoreError)
            << board << " " << day;
    }
    EXPECT_FALSE(store.knows("f-runs" + today));
}

// The day's seed is drawn once: the same for every call, for a store opened later and for two
// servers on one database asking at once.
TEST_P(StoreTest, TheDaysSeedIsDrawnOnceForEveryoneOnTheDatabase) {
    Store first(where), second(where);
    const uint32_t today = first.dailySeed("2026-12-18");
    EXPECT_EQ(first.dailySeed("2026-12-18"), today);
    EXPECT_EQ(second.dailySeed("2026-12-18"), today);
    // Another day, another draw (the same by chance once in 2^32).
    EXPECT_NE(first.dailySeed("2026-12-19"), today);

    constexpr int kDays = 20;
    std::vector<uint32_t> a(kDays), b(kDays);
    const auto ask = [](Store& store, std::vector<uint32_t>& out) {
        for (int i = 0; i < kDays; ++i) {
            out[static_cast<size_t>(i)] =
                store.dailySeed("2027-01-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1));
        }
    };
    std::thread ta(ask, std::ref(first), std::ref(a));
    std::thread tb(ask, std::ref(second), std::ref(b));
    ta.join();
    tb.join();
    EXPECT_EQ(a, b);
    EXPECT_GT(std::set<uint32_t>(a.begin(), a.end()).size(), 1u);

    Store later(where);
    EXPECT_EQ(later.dailySeed("2026-12-18"), today);
    EXPECT_EQ(later.dailySeed("2027-01-07"), a[6]);
    for (const char* bad : {"", "2026-12-32", "26-12-18", "2026-12-18'; --"}) {
        EXPECT_THROW(later.dailySeed(bad), std::invalid_argument) << bad;
    }
}

INSTANTIATE_TEST_SUITE_P(Both, StoreTest, ::testing::Values("sqlite", "postgresql"));

TEST(Boards, DaysAreRealCalendarDaysInUtc) {
    for (const char* good :
         {"2024-02-29", "2000-02-29", "1970-01-01", "2026-12-31", "9999-12-31"}) {
        EXPECT_TRUE(isDay(good)) << good;
    }
    for (const char* bad :
         {"2023-02-29", "1900-02-29", "2026-04-31", "2026-13-01", "2026-00-10", "2026-01-00",
          "1969-12-31", "2026-1-01", "2026-01-011", "2026/01/01", "+026-01-01", "2026-01-0a", ""}) {
        EXPECT_FALSE(isDay(bad)) << bad;
    }
    EXPECT_EQ(utcDay(0), "1970-01-01");
    EXPECT_EQ(utcDay(1766016000 - 1), "2025-12-17"); // a second before midnight UTC
    EXPECT_EQ(utcDay(1766016000), "2025-12-18");
    EXPECT_EQ(utcDay(951782400), "2000-02-29");
    EXPECT_EQ(dayAfter("2024-02-28", 1), "2024-02-29");
    EXPECT_EQ(dayAfter("2026-01-01", -1), "2025-12-31");
    EXPECT_EQ(dayAfter("2026-03-01", -1), "2026-02-28");
}

// A board's links keep the board and its day from page to page.
TEST(Boards, LinksNameTheBoardTheDayAndThePage) {
    const std::string today = "2026-12-18";
    struct Case {
        BoardChoice board;
        int64_t page;
        const char* link;
    };
    const Case cases[] = {
        {{kBoardRuns, ""}, 1, "/"},
        {{kBoardRuns, ""}, 2, "/?page=2"},
        {{kBoardReplays, ""}, 1, "/?board=replays"},
        {{kBoardReplays, ""}, 3, "/?board=replays&page=3"},
        {{kBoardDaily, today}, 1, "/?board=daily"},
        {{kBoardDaily, today}, 2, "/?board=daily&page=2"},
        {{kBoardDaily, "2026-03-01"}, 4, "/?board=daily&day=2026-03-01&page=4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(boardLink(c.board, c.page, today), c.link);
    }
}

// The commands a page shows name the request's host only when it is a plain host[:port].
TEST(Page, CommandsNameTheRequestsHostOnlyWhenItIsAPlainHost) {
    struct Case {
        std::string header, host;
    };
    const Case cases[] = {
        {"scores.example.org", "scores.example.org"},
        {"scores.example.org:8080", "scores.example.org:8080"},
        {"127.0.0.1:65535", "127.0.0.1:65535"},
        {"[::1]:8080", "[::1]:8080"},
        {"[2001:db8::7]", "[2001:db8::7]"},
        {"x-1.example", "x-1.example"},
        {"", "HOST"},
        {"example.org:", "HOST"},
        {"example.org:0", "HOST"},
        {"example.org:65536", "HOST"},
        {"example.org:80:80", "HOST"},
        {"example.org:8o", "HOST"},
        {"a..b", "HOST"},
        {".example.org", "HOST"},
        {"example.org.", "HOST"},
        {"-a.example", "HOST"},
        {"a-.example", "HOST"},
        {std::string(64, 'a') + ".example", "HOST"},
        {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
             std::string(62, 'd'),
         "HOST"}, // 254 bytes
        {"user@example.org", "HOST"},
        {"example.org/path", "HOST"},
        {"example.org\"><b>", "HOST"},
        {"exa mple.org", "HOST"},
        {"[::1", "HOST"},
        {"[]", "HOST"},
        {"[::1]x", "HOST"},
        {"[::1<b>]", "HOST"},
        {"\xc3\xa9t\xc3\xa9.example", "HOST"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(commandHost(c.header), c.host) << c.header;
    }
}

// A board's entries and the runs being played: names as text, each entry's replay with the
// command that watches it, the runs being played above the board with theirs.
TEST(Page, EntriesAndRunsBeingPlayedCarryTheirCommandsAndNamesStayText) {
    ScoreRow row;
    row.id = 42;
    row.rank = 1;
    row.name = "<b>Ann</b> & co";
    row.score = 300;
    const std::string body = boardBody({kBoardRuns, ""}, {row}, 1, 50, 1, "1.0.0", "2026-12-18",
                                       "scores.example.org:8080");
    EXPECT_NE(body.find("<a href=\"/replays/42.dcr\">replay</a>"), std::string::npos) << body;
    EXPECT_NE(body.find("<code>dodgecrater --replay "
                        "http://scores.example.org:8080/replays/42.dcr</code>"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("&lt;b&gt;Ann&lt;/b&gt; &amp; co"), std::string::npos);
    EXPECT_EQ(body.find("<b>"), std::string::npos);

    const std::string id(32, 'c');
    const std::vector<RunInProgress> runs = {{id, "<i>Bob</i>", kBoardDaily, 120, 83000},
                                             {std::string(32, 'd'), "Cy", kBoardRuns, 7, 1000}};
    const std::string page = boardPage(body, runs, "HOST");
    const size_t playing = page.find("Playing now");
    const size_t board = page.find("<h2 id=\"board\">");
    ASSERT_NE(playing, std::string::npos) << page;
    EXPECT_LT(playing, board);
    EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"10\">"), std::string::npos);
    EXPECT_NE(page.find("&lt;i&gt;Bob&lt;/i&gt;"), std::string::npos);
    EXPECT_EQ(page.find("<i>"), std::string::npos);
    const size_t bob = page.find("Bob"), cy = page.find("Cy");
    const size_t watch =
        page.find("<code>dodgecrater --watch http://HOST/api/runs/" + id + "</code>");
    EXPECT_LT(bob, watch);
    EXPECT_LT(watch, cy);
    EXPECT_NE(page.find(">120<", bob), std::string::npos);
    EXPECT_LT(page.find(">1:23<", bob), cy); // the time played, M:SS
    EXPECT_LT(page.find(">daily<", bob), cy);
    EXPECT_NE(page.find("dodgecrater --watch http://HOST/api/runs/" + std::string(32, 'd')),
              std::string::npos);

    // With nobody playing the page says so and still asks to be loaded again; a board without
    // them does neither.
    const std::string empty = boardPage(body, std::vector<RunInProgress>{}, "HOST");
    EXPECT_NE(empty.find("Nobody is playing"), std::string::npos);
    EXPECT_NE(empty.find("http-equiv=\"refresh\""), std::string::npos);
    const std::string plain = boardPage(body, std::nullopt, "HOST");
    EXPECT_EQ(plain.find("Playing now"), std::string::npos);
    EXPECT_EQ(plain.find("http-equiv"), std::string::npos);
    EXPECT_NE(plain.find(body), std::string::npos);
}

TEST(Store, AFileThatIsNotADatabaseIsRefused) {
    const std::string path = freshSqlite();
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("this is not a SQLite database, but it is long enough to look at its header", f);
    std::fclose(f);
    EXPECT_THROW(Store s(path), StoreError);
    EXPECT_THROW(Store s("/nonexistent-folder/x.sqlite"), StoreError);
}

// ---- the verifier's children, with the stand-in game

namespace {

std::string fakeGame() {
    return FAKE_GAME;
}

// The default limits, but no address-space limit in a sanitizer build: the stand-in game is
// built with the sanitizers too, and they reserve terabytes of address space.
ChildLimits limitsFor() {
    ChildLimits l;
#ifdef SANITIZED
    l.memoryMB = 0;
#endif
    return l;
}

template <typename Pred> bool waitFor(Pred done) {
    for (int i = 0; i < 600 && !done(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

Verdict check(const std::string& replay, ChildLimits limits = limitsFor()) {
    Verifier v(fakeGame(), "", 1, 4, limits);
    return v.verify(replay);
}

} // namespace

TEST(Verifier, AskTheGameItsVersionAndReadItsVerdict) {
    Verifier v(fakeGame(), "", 2, 4, limitsFor());
    EXPECT_EQ(v.version(), "1.0.0");
    EXPECT_EQ(v.workers(), 2u);
    const Verdict ok = v.verify("match 1234");
    EXPECT_EQ(ok.outcome, Outcome::Accepted);
    EXPECT_EQ(ok.bestScore, 1234);
    EXPECT_EQ(check("garbage").outcome, Outcome::NotChecked);
    EXPECT_THROW(Verifier("/nonexistent/dodgecrater", "", 1, 1, {}), std::runtime_error);
    EXPECT_THROW(Verifier("/bin/true", "", 1, 1, {}), std::runtime_error);
}

TEST(Verifier, AHangingOrSpinningCheckIsKilledAtItsLimits) {
    ChildLimits wall = limitsFor();
    wall.wallSeconds = 1;
    const auto start = std::chrono::steady_clock::now();
    const Verdict hung = check("hang", wall);
    EXPECT_EQ(hung.outcome, Outcome::NotChecked);
    EXPECT_NE(hung.message.find("longer than 1 s"), std::string::npos) << hung.message;
    ChildLimits cpu = limitsFor();
    cpu.cpuSeconds = 1;
    cpu.wallSeconds = 30;
    const Verdict spun = check("spin", cpu);
    EXPECT_EQ(spun.outcome, Outcome::NotChecked);
    EXPECT_NE(spun.message.find("signal"), std::string::npos) << spun.message;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(Verifier, ACheckRunsBelowEverythingAndItsWaitForACpuIsNotWallTime) {
    EXPECT_EQ(check("sched").message, "policy:batch nice:19");
    if (!std::filesystem::exists("/proc/self/schedstat")) {
        GTEST_SKIP() << "this kernel keeps no figures of the time waited for a CPU";
    }

    // Threads of the server's priority hold every core for longer than the check's wall
    // time; the check, which needs 0.3 s of CPU, gets its turn after them. How long it waits
    // depends on everything else this machine runs, so the case holds whatever the wait:
    // the check is ended for its wall time only once it has spent that long not waiting for
    // a CPU (or has waited the most allowed), and otherwise its verdict comes.
    ChildLimits wall = limitsFor();
    wall.wallSeconds = 1;
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (unsigned i = 0; i < 2 * std::max(1u, std::thread::hardware_concurrency()); ++i) {
        busy.emplace_back([&stop] {
            while (!stop) {
            }
        });
    }
    std::thread release([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        stop = true;
    });
    char folder[] = "/tmp/dodgecrater-wait-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string replay = std::string(folder) + "/replay.dcr";
    std::ofstream(replay) << "work 300";
    std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) { // as the verifier passes them
        if (const char* v = std::getenv(name)) {
            env.push_back(std::string(name) + "=" + v);
        }
    }
    const auto start = std::chrono::steady_clock::now();
    const ChildResult r =
        runLimited({fakeGame(), "--replay", replay, "--verify", "--json"}, folder, env, wall);
    const double tookMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    release.join();
    for (auto& t : busy) {
        t.join();
    }
    std::filesystem::remove_all(folder);
    EXPECT_GT(tookMs, 1000) << "the check was not kept waiting: nothing shown";
    EXPECT_GT(r.waitedForCpuMs, 0);
    if (r.timedOut) {
        EXPECT_GE(tookMs - static_cast<double>(r.waitedForCpuMs), 1000.0)
            << "killed after " << tookMs << " ms, " << r.waitedForCpuMs
            << " ms of them waiting for a CPU";
    } else {
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(readVerdict(r.out, r.exitStatus, "1.0.0").bestScore, 300);
    }
}

TEST(Verifier, TheCheckHasItsOwnEnvironmentAndAnAddressSpaceLimit) {
    setenv("DODGECRATER_SERVER_SECRET", "hunter2", 1);
    const Verdict env = check("env");
    unsetenv("DODGECRATER_SERVER_SECRET");
    EXPECT_EQ(env.message.find("DODGECRATER_SERVER_SECRET"), std::string::npos) << env.message;
    EXPECT_NE(env.message.find("PATH "), std::string::npos) << env.message;

    ChildLimits limits = limitsFor();
    const Verdict as = check("limits", limits);
    if (limits.memoryMB == 0) {
        EXPECT_EQ(as.message, "as:unlimited"); // a sanitizer build reserves terabytes
    } else {
        const std::string mb = std::to_string(limits.memoryMB);
        EXPECT_EQ(as.message, "as:" + mb + "/" + mb);
    }
}

TEST(Verifier, TheCheckHasNoNetworkNoInheritedFilesAndOnlyTheReplayInItsFolder) {
    // A listening socket on loopback that the check must not reach.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const Verdict net = check("net " + std::to_string(ntohs(a.sin_port)));
    EXPECT_NE(net.message.find("socket: "), std::string::npos) << net.message;
    close(listener);

    // A descriptor the server holds open without close-on-exec does not reach the game.
    const int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    const Verdict fds = check("fds");
    close(leaked);
    EXPECT_EQ(fds.message, "open:") << fds.message;

    // The game's data folder is given as a link beside the replay, and nothing else is there.
    Verifier withData(fakeGame(), "/usr/share", 1, 1, limitsFor());
    const Verdict dir = withData.verify("dir");
    EXPECT_EQ(dir.message, "dir:data replay.dcr ") << dir.message;
}

TEST(Verifier, TheCheckReadsOnlyTheSystemTheGameItsDataAndItsReplay) {
    if (!filesConfined()) {
        GTEST_SKIP() << "the checks cannot be confined here: " << fileIsolation();
    }
    // A server's folder: its database (held open, as the server does), another stored replay,
    // and the game's data.
    char folder[] = "/tmp/dodgecrater-files-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string root = folder;
    ASSERT_EQ(mkdir((root + "/data").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/replays").c_str(), 0700), 0);
    for (const char* name : {"/scores.sqlite", "/replays/7.dcr", "/data/font.ttf"}) {
        const int fd = open((root + name).c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    const int database = open((root + "/scores.sqlite").c_str(), O_RDONLY);
    ASSERT_GE(database, 0);
    const std::string databaseThroughProc =
        "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(database);

    Verifier v(fakeGame(), root + "/data", 1, 1, limitsFor());
    const struct {
        std::string ask, answer;
    } cases[] = {
        {"open " + root + "/scores.sqlite", "Permission denied"},
        {"open " + root + "/replays/7.dcr", "Permission denied"},
        {"open " + databaseThroughProc, "Permission denied"},
        {"write " + root + "/left-behind", "Permission denied"},
        {"write " + root + "-beside", "Permission denied"},
        {"open replay.dcr", "ok"},
        {"open data/font.ttf", "ok"},
        {"open " + root + "/data/font.ttf", "ok"},
        {"open /etc/passwd", "ok"},
        {"write scratch", "ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(v.verify(c.ask).message, c.answer) << c.ask;
    }
    close(database);
    std::filesystem::remove_all(root);
    EXPECT_FALSE(std::filesystem::exists(root + "-beside"));
    std::filesystem::remove(root + "-beside");
}

TEST(Verifier, AFullQueueRefusesAndEveryQueuedReplayIsChecked) {
    ChildLimits wall = limitsFor();
    wall.wallSeconds = 2;
    Verifier v(fakeGame(), "", 1, 2, wall);
    auto busy = v.submit("hang"); // the one worker is held by this one for its wall time
    ASSERT_EQ(busy.queued, Queued::Yes);
    ASSERT_TRUE(waitFor([&v] { return v.checking() == 1; }));
    auto a = v.submit("match 1");
    auto b = v.submit("match 2");
    ASSERT_TRUE(a.queued == Queued::Yes && b.queued == Queued::Yes);
    EXPECT_EQ(v.submit("match 3").queued, Queued::Full)
        << "a third replay waiting in a queue of two";
    EXPECT_EQ(a.verdict.get().bestScore, 1);
    EXPECT_EQ(b.verdict.get().bestScore, 2);
    EXPECT_EQ(busy.verdict.get().outcome, Outcome::NotChecked);
    EXPECT_EQ(v.submit("match 4").queued, Queued::Yes);
}

TEST(Verifier, ACheckIsCalledOffWaitingOrRunningAndEveryCheckOnStop) {
    ChildLimits wall = limitsFor();
    wall.wallSeconds = 600; // only a call-off ends these
    Verifier v(fakeGame(), "", 1, 4, wall);
    auto running = v.submit("hang 1");
    ASSERT_TRUE(waitFor([&v] { return v.checking() == 1; }));
    auto waiting = v.submit("match 2");
    ASSERT_EQ(waiting.queued, Queued::Yes);
    v.cancel(waiting.id);
    EXPECT_EQ(v.waiting(), 0u);
    EXPECT_EQ(waiting.verdict.get().message, "the check was called off");
    v.cancel(running.id);
    const Verdict stopped = running.verdict.get();
    EXPECT_EQ(stopped.outcome, Outcome::NotChecked);
    EXPECT_EQ(stopped.message, "the check was called off");
    EXPECT_EQ(v.checking(), 0u);

    // Stopping: the running check and those waiting all get their verdict, and no more come.
    auto first = v.submit("hang 3");
    ASSERT_TRUE(waitFor([&v] { return v.checking() == 1; }));
    auto second = v.submit("match 4");
    v.stop();
    EXPECT_EQ(first.verdict.get().message, "the check was called off");
    EXPECT_EQ(second.verdict.get().message, "the server stopped before checking it");
    EXPECT_EQ(v.submit("match 5").queued, Queued::Stopping);
}

// ---- the verifier's queue: its order and its shares, as ids and costs

namespace {

// Runs the queue's checks to its end, one at a time, and says whose each was.
std::string runAll(FairQueue& q, const std::map<uint64_t, std::string>& owner) {
    std::string order;
    while (const auto id = q.next()) {
        order += owner.at(*id);
        q.done(*id);
    }
    return order;
}

} // namespace

TEST(FairQueue, EachAddressGetsItsShareOfTheCheckTimeByCost) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, size_t>> added; // address (one letter), cost
        std::string order;
    };
    const Case cases[] = {
        {"one address: in order", {{"a", 5}, {"a", 1}, {"a", 3}}, "aaa"},
        {"two flooding alike take turns",
         {{"a", 10}, {"a", 10}, {"a", 10}, {"b", 10}, {"b", 10}, {"b", 10}},
         "ababab"},
        {"a player's game is next after a flood that came first",
         {{"a", 100}, {"a", 100}, {"a", 100}, {"b", 100}, {"b", 100}, {"p", 1}},
         "abpaba"},
        {"ten small ones for one ten times their cost",
         {{"a", 10},
          {"a", 10},
          {"b", 1},
          {"b", 1},
          {"b", 1},
          {"b", 1},
          {"b", 1},
          {"b", 1},
          {"b", 1},
          {"b", 1},
          {"b", 1},
          {"b", 1},
          {"b", 1}},
         "abbbbbbbbbbab"},
    };
    for (const Case& c : cases) {
        FairQueue q(100, 0);
        std::map<uint64_t, std::string> owner;
        for (const auto& [address, cost] : c.added) {
            const auto added = q.add(address, cost);
            ASSERT_EQ(added.queued, Queued::Yes) << c.what;
            owner[added.id] = address;
        }
        EXPECT_EQ(runAll(q, owner), c.order) << c.what;
    }

    // A flood under way: the checks begun set the present, and a player who comes later
    // starts there, not behind what the flood has waiting.
    FairQueue q(100, 0);
    std::map<uint64_t, std::string> owner;
    for (int i = 0; i < 6; ++i) {
        owner[q.add("a", 100).id] = "a";
        owner[q.add("b", 100).id] = "b";
    }
    for (int i = 0; i < 4; ++i) {
        q.done(*q.next());
    }
    owner[q.add("p", 1).id] = "p";
    EXPECT_EQ(runAll(q, owner), "pabababab");
}

TEST(FairQueue, OneAddressHoldsItsShareAndAFullQueueMakesRoomFromTheLargest) {
    FairQueue q(4, 100);
    // The budget counts what is waiting and what runs, until it is done.
    const auto big = q.add("a", 60);
    EXPECT_EQ(big.queued, Queued::Yes);
    EXPECT_EQ(q.add("a", 50).queued, Queued::AddressFull);
    EXPECT_FALSE(q.hasRoom("a", 50));
    EXPECT_TRUE(q.hasRoom("b", 100));
    EXPECT_EQ(q.add("a", 40).queued, Queued::Yes);
    EXPECT_EQ(q.next(), big.id);
    EXPECT_EQ(q.add("a", 1).queued, Queued::AddressFull);
    q.done(big.id);
    EXPECT_TRUE(q.hasRoom("a", 60));
    // One check larger than the budget is taken when the address holds nothing else.
    EXPECT_EQ(q.add("c", 500).queued, Queued::Yes);
    EXPECT_EQ(q.add("c", 1).queued, Queued::AddressFull);

    // Slots: 4 waiting at most. "d" fills the queue with "a"'s one and "c"'s one.
    FairQueue slots(4, 0);
    std::vector<uint64_t> ds;
    for (int i = 0; i < 4; ++i) {
        ds.push_back(slots.add("d", 1).id);
    }
    EXPECT_EQ(slots.add("d", 1).queued, Queued::Full);
    // Another address takes the newest place of the one holding most...
    const auto e1 = slots.add("e", 1);
    EXPECT_EQ(e1.queued, Queued::Yes);
    EXPECT_EQ(e1.pushedOut, ds[3]);
    EXPECT_EQ(slots.add("e", 1).pushedOut, ds[2]);
    // ...until it holds as much as that one would after it: 2 and 2.
    EXPECT_EQ(slots.add("e", 1).queued, Queued::Full);
    EXPECT_EQ(slots.waiting(), 4u);
    // A check called off frees its place; the rest leave with clear().
    EXPECT_TRUE(slots.remove(ds[0]));
    EXPECT_FALSE(slots.remove(ds[0]));
    EXPECT_EQ(slots.add("f", 1).queued, Queued::Yes);
    EXPECT_EQ(slots.clear().size(), 4u);
    EXPECT_EQ(slots.waiting(), 0u);
    EXPECT_FALSE(slots.next());
}

// Without --game the server checks with the game beside its own program; this test's folder
// holds none, so the packaged program (never the /usr/games launcher) is the one named.
TEST(Options, TheDefaultGameIsTheProgramBesideOrThePackagedOne) {
    const char* bare[] = {"dodgecrater-server"};
    EXPECT_EQ(server::parseServerOptions(1, bare).game, "/usr/libexec/dodgecrater/dodgecrater");
    const char* given[] = {"dodgecrater-server", "--game", "/opt/g"};
    EXPECT_EQ(server::parseServerOptions(3, given).game, "/opt/g");
}
