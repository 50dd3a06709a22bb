// server_http.cpp -- the real dodgecrater-server over HTTP on loopback: the corpus checked
// by the real game and ranked, each refusal with its reason and nothing stored, SIGKILL
// during submissions, and hostile requests (crafted, slow, a 1 GB body). The store is a fresh
// SQLite file, or the PostgreSQL of DODGECRATER_TEST_POSTGRES for the postgresql cases.
#include "tests/server/server_support.h"

#include <ctime>
#include <map>

// The real game checks a corpus of replays here. Order matters: the three good ones go in first,
// because the duplicate case needs "pad" already stored and the refusals are judged by the total
// staying at 3.
TEST_P(ServerTest, TheCorpusIsRankedAndEveryBadSubmissionIsRefusedWithItsReason) {
    if (!gameSpeaksJson()) {
        GTEST_SKIP() << "the game in this tree has no --verify --json yet";
    }
    // Refused submissions count toward the limit per address too, and the thirteen sent here come
    // from one address, so the limit is raised to keep a 429 from taking the place of the status a
    // case expects.
    ServerProcess s(database, REAL_GAME, {"--per-minute", "1000"});
    ASSERT_GT(s.port, 0) << s.log();
    const char* names[] = {"hits", "heal", "pad"};
    std::vector<std::pair<int64_t, std::string>> accepted; // score, name
    for (const char* n : names) {
        const Answer a = submit(s, std::string("player <") + n + ">", corpus(n));
        ASSERT_EQ(a.status, 201) << n << ": " << a.body.dump() << s.log();
        EXPECT_EQ(a.body["accepted"], true);
        EXPECT_EQ(a.body["sha256"], server::sha256Hex(corpus(n)));
        EXPECT_GT(a.body["frames"].get<int64_t>(), 0);
        // The name is taken from the server's answer, not from what was sent, so the list read
        // below is compared with what the submitter was told.
        accepted.emplace_back(a.body["score"].get<int64_t>(), a.body["name"]);
        // Its replay comes back byte for byte.
        auto c = s.client();
        const auto r =
            c.Get(("/replays/" + std::to_string(a.body["id"].get<int64_t>()) + ".dcr").c_str());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, corpus(n));
    }
    // Equal scores keep the order in which they were submitted, so on a tie the earlier submission
    // is expected to rank higher, and ranks still run 1, 2, 3 without sharing.
    std::stable_sort(accepted.begin(), accepted.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    const json list = getJson(s, "/api/scores");
    ASSERT_EQ(list["total"], 3) << list.dump();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list["scores"][i]["name"], accepted[i].second);
        EXPECT_EQ(list["scores"][i]["score"], accepted[i].first);
        EXPECT_EQ(list["scores"][i]["rank"], static_cast<int>(i + 1));
    }

    // Refusals: each with its status and reason, and nothing stored.
    std::string tampered = corpus("hits");
    // XOR with a value other than zero is sure to change the byte (0x00 becomes 0x5a, for
    // instance) while the length stays the same, so the case expects not_verified and not
    // cut_short or unusable.
    tampered[16] = static_cast<char>(tampered[16] ^ 0x5a); // the random seed
    std::string otherVersion = corpus("hits");
    const size_t v = otherVersion.find("1.0.0");
    // Without this stop, replace() would be given npos and throw. Both version strings are five
    // characters long, so the bytes after them keep their places.
    ASSERT_NE(v, std::string::npos);
    otherVersion.replace(v, 5, "0.9.9");
    const std::string cut = corpus("hits").substr(0, corpus("hits").size() / 2);
    struct Case {
        const char* what;
        std::string name, replay;
        int status;
        const char* reason;
    };
    // Where the name is at fault, the "x" after the corpus bytes gives a replay that is not stored
    // yet, so the 400 can only come from the name. The duplicate goes in under another name, which
    // shows that the replay decides and not the player. The last case is 4,194,304 bytes plus one.
    const Case cases[] = {
        {"tampered", "cheater", tampered, 422, "not_verified"},
        {"cut short", "hasty", cut, 422, "cut_short"},
        {"another version", "old", otherVersion, 422, "other_version"},
        {"not a replay", "x", "hello, this is not a replay", 422, "unusable"},
        {"empty file", "x", "", 422, "unusable"},
        {"duplicate", "again", corpus("pad"), 409, "duplicate"},
        {"empty name", "   ", corpus("hits") + "x", 400, "bad_name"},
        {"long name", std::string(33, 'n'), corpus("hits") + "x", 400, "bad_name"},
        {"control in name", "a\x1b[31mb", corpus("hits") + "x", 400, "bad_name"},
        {"over the limit", "big", std::string(4u << 20, 'x') + "y", 413, "too_large"},
    };
    for (const Case& c : cases) {
        const Answer a = submit(s, c.name, c.replay);
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body.dump();
        EXPECT_EQ(a.body.value("reason", ""), c.reason) << c.what << ": " << a.body.dump();
        // The defaults are chosen to fail: an answer without "accepted" reads as true, and one
        // without "reason" or "message" reads as empty, so a missing field is caught like a wrong
        // one.
        EXPECT_EQ(a.body.value("accepted", true), false) << c.what;
        EXPECT_FALSE(a.body.value("message", "").empty()) << c.what;
        // The player hears why, never where the server keeps its copy of the replay.
        EXPECT_EQ(a.body.value("message", "").find('/'), std::string::npos) << c.what;
        // Two versions are involved: checks_version is the one the server can check, and the
        // message has to name the one found in the replay, 0.9.9.
        if (std::string(c.reason) == "other_version") {
            EXPECT_EQ(a.body.value("checks_version", ""), "1.0.0");
            EXPECT_NE(a.body.value("message", "").find("0.9.9"), std::string::npos);
        }
    }
    EXPECT_EQ(getJson(s, "/api/scores")["total"], 3);
    s.kill(SIGTERM);
    EXPECT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0) << s.log();
    expectIntact();
}

// The promise tested runs one way: whatever was answered with 201 must be there after a restart. A
// score stored just before the kill, whose answer got lost, is allowed and not looked for.
TEST_P(ServerTest, SigkillDuringSubmissionsLosesNoAcceptedScore) {
    std::map<int64_t, std::string> accepted; // id -> sha256, every 201 seen
    std::mutex m;
    {
        // Each of the eight clients waits for its answer before it sends again, so at most eight
        // submissions are under way and a queue of 64 cannot fill up and refuse them.
        ServerProcess s(database, FAKE_GAME, {"--per-minute", "100000", "--queue", "64"});
        ASSERT_GT(s.port, 0) << s.log();
        std::atomic<bool> stop{false};
        std::atomic<int> next{0};
        std::vector<std::thread> clients;
        for (int t = 0; t < 8; ++t) {
            clients.emplace_back([&] {
                while (!stop) {
                    // The shared counter makes each replay different. A repeated one would be
                    // refused as a duplicate, and the count of accepted scores would stop growing.
                    const std::string replay = "match " + std::to_string(next++);
                    const Answer a = submit(s, "k", replay);
                    if (a.status == 201) {
                        // The main thread reads the map's size while eight clients write to it, so
                        // both sides take the lock. It is held only around the map, not while a
                        // submission waits for its answer.
                        std::lock_guard<std::mutex> lock(m);
                        accepted[a.body["id"].get<int64_t>()] = server::sha256Hex(replay);
                    }
                }
            });
        }
        // Kill it once some are in, while others are on their way.
        for (int i = 0; i < 600; ++i) {
            {
                std::lock_guard<std::mutex> lock(m);
                if (accepted.size() >= 40) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The kill comes before the stop flag, so that the clients are still submitting when it
        // strikes. The other way round they could finish their last requests first, and nothing
        // would be interrupted.
        s.kill(SIGKILL);
        stop = true;
        for (auto& c : clients) {
            c.join();
        }
    }
    // The wait above gives up after 600 rounds of 50 ms, about 30 s, whether or not 40 scores are
    // in. This keeps the test from passing with little or nothing to look for.
    ASSERT_GE(accepted.size(), 40u);
    ServerProcess again(database, FAKE_GAME);
    ASSERT_GT(again.port, 0) << again.log();
    for (const auto& [id, sha] : accepted) {
        const json one = getJson(again, "/api/scores/" + std::to_string(id));
        // The hash is compared as well as the id, so a row that survived with another replay's
        // content, or an id given out again, counts as a loss. A missing score yields the empty
        // default and fails too.
        EXPECT_EQ(one.value("sha256", ""), sha) << "score " << id << " was lost";
    }
    again.kill();
    expectIntact();
}

// Each ServerTest case above runs once for either value, so a change to one store's code has to
// hold for the other as well.
INSTANTIATE_TEST_SUITE_P(Both, ServerTest, ::testing::Values("sqlite", "postgresql"));

// ---- hostile requests; they do not depend on the store, so a SQLite file serves them.

class Hostile : public FreshSqlite {};

// Each request is sent as raw bytes, since an HTTP client library would correct or refuse many of
// them. One server takes them all in turn, so a crash in one case also shows in those after it.
TEST_F(Hostile, CraftedRequestsGetAnAnswerAndTheServerGoesOn) {
    ServerProcess s(database, FAKE_GAME, {"--per-minute", "1000"});
    ASSERT_GT(s.port, 0) << s.log();
    const std::string boundary = "XyZ";
    // The length is computed from the body, so what is wrong with a multipart case lies in its
    // parts and not in a Content-Length that disagrees with them.
    auto multipart = [&](const std::string& parts) {
        return "POST /api/scores HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; "
               "boundary=" +
               boundary + "\r\nContent-Length: " + std::to_string(parts.size()) + "\r\n\r\n" +
               parts;
    };
    // A part ends with its line break but not with the closing boundary. The caller adds "--XyZ--"
    // after the last part, or leaves out its final dashes to get an unterminated body.
    auto part = [&](const std::string& name, const std::string& value) {
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
               "\"\r\n\r\n" + value + "\r\n";
    };
    struct Case {
        const char* what;
        std::string request;
        int status; // 0: any answer or a closed connection, but no crash
    };
    // Strings that hold a zero byte are built with their length (3 and 11), because a plain
    // literal would end at that byte: "a\0b" would arrive as "a" and be a good name. The huge
    // length and the long id have more digits than a 64-bit number can hold, so they test overflow
    // and not just a large value.
    const Case cases[] = {
        {"no replay field", multipart(part("name", "a") + "--" + boundary + "--\r\n"), 400},
        {"no name field", multipart(part("replay", "match 5") + "--" + boundary + "--\r\n"), 400},
        {"name holds a NUL",
         multipart(part("name", std::string("a\0b", 3)) + part("replay", "match 5") + "--" +
                   boundary + "--\r\n"),
         400},
        {"unterminated multipart", multipart(part("name", "a") + "--" + boundary), 400},
        {"no length", "POST /api/scores HTTP/1.1\r\nHost: x\r\n\r\n", 411},
        {"chunked",
         "POST /api/scores HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0"
         "\r\n\r\n",
         411},
        {"negative length", "POST /api/scores HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n",
         400},
        {"huge length",
         "POST /api/scores HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999999\r\n\r\n",
         400},
        {"not multipart",
         "POST /api/scores HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: "
         "5\r\n\r\nhello",
         400},
        {"id too long", "GET /api/scores/99999999999999999999999999 HTTP/1.1\r\nHost: x\r\n\r\n",
         404},
        {"bad paging", "GET /api/scores?limit=100000&offset=-3 HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"path climbing", "GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"no such replay", "GET /replays/12345.dcr HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"long URI", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
        {"long header", "GET / HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", 0},
        {"not HTTP", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + "\r\n\r\n",
         0},
        {"unknown method", "BREW / HTTP/1.1\r\nHost: x\r\n\r\n", 0},
        {"delete", "DELETE /api/scores/1 HTTP/1.1\r\nHost: x\r\n\r\n", 0},
    };
    for (const Case& c : cases) {
        const std::string answer = rawExchange(s.port, c.request, std::chrono::seconds(5));
        if (c.status != 0) {
            EXPECT_EQ(statusOf(answer), c.status) << c.what << ":\n" << answer.substr(0, 300);
        }
        // A 500 is tolerated for these two only. For the other cases with status 0, the unknown
        // method and DELETE, the answer is left open but must not be an internal error.
        if (std::string(c.what) != "long header" && std::string(c.what) != "not HTTP") {
            EXPECT_NE(statusOf(answer), 500) << c.what;
        }
    }
    // Still serving, with nothing stored.
    const json list = getJson(s, "/api/scores");
    EXPECT_EQ(list["total"], 0) << list.dump();
    // And an accepted score's name comes back as the text it was.
    const Answer a = submit(s, "<img src=x onerror=alert(1)>", "match 7");
    ASSERT_EQ(a.status, 201) << a.body.dump();
    auto c = s.client();
    // Submitted replays go to the replays' board, while the plain "/" page shows the live runs, so
    // the board has to be named for the new entry to be on the page at all.
    const auto page = c.Get("/?board=replays");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    // Finding the escaped name is not enough, as the page might print it a second time unescaped.
    // No tag of this kind may appear anywhere in it.
    EXPECT_EQ(page->body.find("<img"), std::string::npos);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"),
              std::string::npos);
}

TEST_F(Hostile, SlowClientsAreCutOffAndDoNotBlockOthers) {
    ServerProcess s(database, FAKE_GAME, {"--threads", "16"});
    ASSERT_GT(s.port, 0) << s.log();
    // Twice as many silent connections as the server has threads, each with half a request.
    std::vector<int> slow;
    for (int i = 0; i < 32; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(s.port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // The 21 bytes stop inside the Host line, before the blank line that ends the headers, so
        // the server has to go on waiting for the rest of the request.
        send(fd, "GET / HTTP/1.1\r\nHost:", 21, MSG_NOSIGNAL);
        slow.push_back(fd);
    }
    // Others are still answered: the slow ones are dropped at the read timeout (2 s here).
    const std::string answer = rawExchange(s.port, "GET /api/scores HTTP/1.1\r\nHost: x\r\n\r\n",
                                           std::chrono::seconds(30));
    EXPECT_EQ(statusOf(answer), 200);
    // Every slow connection was closed by the server, without an answer it could use.
    for (int fd : slow) {
        // A closed connection also counts as readable, so poll returns 1 for a hang-up as well as
        // for an answer. The recv below tells them apart: 0 is an orderly close, -1 a reset, and
        // anything more must be an error status.
        pollfd p = {fd, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 30000), 1);
        char buf[256];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        EXPECT_TRUE(n <= 0 || statusOf(std::string(buf, static_cast<size_t>(n))) >= 400);
        close(fd);
    }
}

TEST_F(Hostile, ARequestSentAByteAtATimeOrWithEndlessHeadersIsCutOff) {
    ServerProcess s(database, FAKE_GAME, {"--threads", "16", "--request-seconds", "3"});
    ASSERT_GT(s.port, 0) << s.log();
    using Clock = std::chrono::steady_clock;
    // More clients than threads, each sending a byte of its headers every half second: well
    // inside the read timeout (2 s here), so only the request's deadline ends them.
    struct Dribbler {
        int fd;
        bool closed = false;
        // This stays zero for a client that was not cut off, which would pass the time limit
        // below. The check of "closed" is what catches that one.
        Clock::duration lasted{};
    };
    // Two of them have sent their headers whole and dribble a 1000-byte body instead.
    std::vector<Dribbler> dribblers;
    const std::string bodyFirst = "POST /api/scores HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                  "multipart/form-data; boundary=b\r\nContent-Length: 1000\r\n\r\n";
    for (int i = 0; i < 24; ++i) {
        const int fd = connectTo(s.port);
        ASSERT_GE(fd, 0);
        // At a byte every half second the 1000-byte body would take about 500 s, and the header of
        // the others has no end, so none of the 24 requests can complete within the test.
        const std::string start = i < 2 ? bodyFirst : "GET / HTTP/1.1\r\nX: ";
        send(fd, start.data(), start.size(), MSG_NOSIGNAL);
        dribblers.push_back({fd});
    }
    const auto start = Clock::now();
    // Another reader meanwhile is answered once threads come free.
    std::string answer;
    // The reader needs a thread of its own because the loop below must keep feeding the dribblers
    // while it waits. Its one-second delay puts it behind all 24 of them. "answer" may be read
    // only after the join.
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        answer = rawExchange(s.port, "GET /api/scores HTTP/1.1\r\nHost: x\r\n\r\n",
                             std::chrono::seconds(30));
    });
    size_t open = dribblers.size();
    // Each pass gives every open client one byte and then sleeps 500 ms. The loop ends early once
    // all are closed, and after 20 s it gives up and leaves the rest marked as open.
    while (open > 0 && Clock::now() - start < std::chrono::seconds(20)) {
        for (Dribbler& d : dribblers) {
            if (d.closed) {
                continue;
            }
            pollfd p = {d.fd, POLLIN, 0};
            char byte = 'a';
            // Neither call waits, so one client cannot delay the bytes of the others. A byte
            // received here belongs to an answer and is not yet a hang-up. The end shows on a
            // later pass, as a recv of 0 or less or a send that fails.
            const bool hungUp = poll(&p, 1, 0) == 1 && recv(d.fd, &byte, 1, MSG_DONTWAIT) <= 0;
            if (hungUp || send(d.fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
                d.closed = true;
                // The time runs from the common start, not from when a thread took the client up,
                // so it includes the wait for a free thread. It is exact only to about one pass of
                // half a second.
                d.lasted = Clock::now() - start;
                --open;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    reader.join();
    for (const Dribbler& d : dribblers) {
        EXPECT_TRUE(d.closed) << "a client sending a byte every 0.5 s is still served after 20 s"
                              << (&d - dribblers.data() < 2 ? " (of its body)"
                                                            : " (of its headers)");
        // 3 s for the first sixteen, then 3 s for the eight that waited for a thread.
        EXPECT_LT(d.lasted, std::chrono::seconds(12));
        close(d.fd);
    }
    EXPECT_EQ(statusOf(answer), 200) << answer;

    // A header that never ends, sent as fast as the server takes it: the server stops
    // reading and closes long before 64 MiB of it went out.
    const int fd = connectTo(s.port);
    ASSERT_GE(fd, 0);
    const timeval fiveSeconds = {5, 0};
    // A server that stops reading but keeps the connection open would block send() for good once
    // the buffers are full. With the timeout, send() fails after five seconds and the loop ends as
    // it does on a close.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &fiveSeconds, sizeof fiveSeconds);
    const std::string chunk(64 * 1024, 'a');
    size_t sent = 0;
    send(fd, "GET / HTTP/1.1\r\nX: ", 19, MSG_NOSIGNAL);
    while (sent < (64u << 20)) {
        const ssize_t n = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        // This counts what the local kernel accepted, which includes bytes still in socket
        // buffers, so the server may have read less. Without a refusal the loop would go through
        // 1024 chunks of 64 KiB.
        sent += static_cast<size_t>(n);
    }
    close(fd);
    EXPECT_LT(sent, 64u << 20) << "the server read a 64 MiB header line";
    std::cerr << "the server closed after " << sent / 1024 << " KiB of an endless header\n";
    // This request also shows that the server still answers after the endless header.
    EXPECT_EQ(getJson(s, "/api/scores")["total"], 0);
}

TEST_F(Hostile, AGigabyteBodyIsRefusedWithoutBeingRead) {
    ServerProcess s(database, FAKE_GAME);
    ASSERT_GT(s.port, 0) << s.log();
    // The blank line that ends the headers is left off, so that the first try can add an Expect
    // header and the second can close the headers as they are. The length announced is 2^30 bytes.
    const std::string head = "POST /api/scores HTTP/1.1\r\nHost: x\r\nContent-Type: "
                             "multipart/form-data; boundary=b\r\nContent-Length: 1073741824\r\n";
    // Asking first: the refusal comes before any of the body is sent.
    const std::string asked =
        rawExchange(s.port, head + "Expect: 100-continue\r\n\r\n", std::chrono::seconds(10));
    EXPECT_EQ(statusOf(asked), 413) << asked;
    EXPECT_NE(asked.find("too_large"), std::string::npos);

    // Sending it anyway: the server answers 413 and closes long before 1 GB went out.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(s.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string start = head + "\r\n";
    ASSERT_EQ(send(fd, start.data(), start.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(start.size()));
    // Set only now, so that connecting and sending the headers could still block. The loops below
    // need it: a blocking recv would hang when the server has nothing more to say, and a blocking
    // send when it stops reading.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    // The refusal comes from the headers alone, so it is read before any of the body goes
    // out: once the server has closed, bytes sent after it make its kernel reset the
    // connection, and a reset drops an answer not yet read.
    std::string answer;
    // At most 100 waits of 100 ms, so about 10 s for a silent server. The loop ends as soon as the
    // blank line after the answer's headers has arrived, which is enough to read the status.
    for (int waited = 0; waited < 100 && answer.find("\r\n\r\n") == std::string::npos; ++waited) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[4096];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            answer.append(buf, static_cast<size_t>(n));
        }
    }
    const std::string chunk(1 << 16, 'z');
    size_t sent = 0;
    bool closed = false;
    // A quarter of the announced body, or 4096 chunks of 64 KiB: far more than socket buffers
    // would be expected to swallow, without having to send the whole gigabyte.
    const size_t cap = 256u << 20; // a server reading the body would take all of it
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Of the three ways out, only the close by the server passes the checks below. Reaching the
    // cap or the 60 s leaves "closed" false.
    while (!closed && sent < cap && std::chrono::steady_clock::now() < until) {
        pollfd p = {fd, POLLIN | POLLOUT, 0};
        poll(&p, 1, 100);
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            answer.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            closed = true;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an error. Otherwise SIGPIPE would
        // end the whole test program at the very moment this loop is waiting for.
        const ssize_t w = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (w > 0) {
            sent += static_cast<size_t>(w);
        } else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            closed = true;
        }
    }
    close(fd);
    EXPECT_TRUE(closed) << "sent " << sent << " bytes and the server still took more";
    EXPECT_LT(sent, cap);
    EXPECT_EQ(statusOf(answer), 413) << answer;
    std::cerr << "the server closed after " << sent / 1024 << " KiB of the 1 GiB body\n";
    EXPECT_EQ(getJson(s, "/api/scores")["total"], 0);
}

// Two limits, each with its own server on the same database. The first server's block ends before
// the second starts. In each half the last submission is a good one, so that only the limit can be
// the reason it is refused.
TEST_F(Hostile, TooManySubmissionsFromOneAddressAndAFullQueueAreRefused) {
    {
        ServerProcess s(database, FAKE_GAME, {"--per-minute", "3"});
        ASSERT_GT(s.port, 0) << s.log();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(submit(s, "", "match 1").status, 400); // refused, but counted
        }
        const Answer a = submit(s, "ok", "match 1");
        EXPECT_EQ(a.status, 429);
        EXPECT_EQ(a.body.value("reason", ""), "too_many");
        EXPECT_EQ(getJson(s, "/api/scores")["total"], 0);
    }
    // One worker held by a game that hangs, one replay waiting: the next is refused.
    ServerProcess s(database, FAKE_GAME,
                    {"--workers", "1", "--queue", "1", "--verify-seconds", "3"});
    ASSERT_GT(s.port, 0) << s.log();
    // It asks the status every 50 ms, up to 600 times. A missing key reads as -1, which none of
    // the awaited counts equals, so it leads to a timeout and not to a false match.
    auto waitFor = [&s](const char* key, int n) {
        for (int i = 0; i < 600; ++i) {
            if (getJson(s, "/api/status").value(key, -1) == n) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    std::thread first([&] { submit(s, "a", "hang 1"); });
    EXPECT_TRUE(waitFor("checking", 1));
    // The second may be sent only once the first is being checked. Sent together, both could be in
    // the queue, which holds one, and the wrong submission would be refused.
    std::thread second([&] { submit(s, "b", "hang 2"); });
    EXPECT_TRUE(waitFor("waiting", 1));
    // This has to arrive while the first game still hangs. After its 3 s the worker takes up the
    // second, the queue is empty again and a third would be let in.
    const Answer third = submit(s, "c", "match 3");
    first.join();
    second.join();
    EXPECT_EQ(third.status, 503);
    EXPECT_EQ(third.body.value("reason", ""), "queue_full");
}

TEST_F(Hostile, ASecondServerOnTheSamePortIsRefused) {
    ServerProcess first(database, FAKE_GAME);
    ASSERT_GT(first.port, 0) << first.log();
    // With a database of its own, the second server has no reason to fail but the port.
    const std::string other = database + "-2";
    ServerProcess second(other, FAKE_GAME, {"--listen", "127.0.0.1:" + std::to_string(first.port)});
    EXPECT_EQ(second.port, 0) << "two servers share port " << first.port;
    second.kill(SIGTERM);
    EXPECT_TRUE(WIFEXITED(second.status) && WEXITSTATUS(second.status) == 1) << second.log();
    EXPECT_NE(second.log().find("cannot listen"), std::string::npos) << second.log();
}

// ---- the boards: live runs, the day's challenge and replays, each read on its own

class Boards : public FreshSqlite {};

TEST_F(Boards, EachBoardIsReadOnItsOwnByTheApiAndThePage) {
    using server::kBoardDaily, server::kBoardReplays, server::kBoardRuns;
    // The server's today is this one or, should midnight pass during the test, the next.
    const std::string today = server::utcDay(std::time(nullptr));
    // The server works out its day later than this test does, so a row is stored for both days and
    // the test accepts either.
    const std::string tomorrow = server::dayAfter(today, 1), earlier = "2026-03-01";
    std::map<std::string, std::string> dailyName = {{today, "today bird"},
                                                    {tomorrow, "tomorrow bird"}};
    {
        // The rows go straight into the store, because a submitted replay reaches only the
        // replays' board. The block closes the store before the server opens the same file.
        server::Store store(database);
        int n = 0;
        const auto add = [&](const std::string& name, int64_t score, const std::string& board,
                             const std::string& day) {
            server::NewScore row;
            row.name = name;
            row.score = score;
            row.gameVersion = "1.0.0";
            row.sha256 = "sha" + std::to_string(++n);
            row.submittedAt = 1765000000;
            row.board = board;
            row.day = day;
            // An ASSERT in a lambda leaves only the lambda, so a failed add is reported but the
            // test runs on with that row missing.
            ASSERT_TRUE(store.add(row, "r"));
        };
        // The highest score, 900, belongs to the replays. If the boards were mixed, "filer" would
        // lead the runs and shift every rank and total checked below.
        add("runner", 300, kBoardRuns, "");
        add("slow runner", 100, kBoardRuns, "");
        add("early bird", 200, kBoardDaily, earlier);
        add(dailyName[today], 250, kBoardDaily, today);
        add(dailyName[tomorrow], 260, kBoardDaily, tomorrow);
        add("filer", 900, kBoardReplays, "");
    }
    ServerProcess s(database, FAKE_GAME, {"--per-minute", "1000"});
    ASSERT_GT(s.port, 0) << s.log();

    struct Case {
        std::string query;
        std::string board, day; // board "": refused with 400; day "today": the server's today
        std::vector<std::string> names;
    };
    // Without a board the API gives the replays, unlike the page, which gives the live runs. A day
    // is refused on any board but the daily one, even when empty, and on that one it must be a
    // real date in full form: February 30 is refused. The offset is read before the whole board,
    // so an answer kept without regard to it would show in the next case.
    const Case cases[] = {
        {"", kBoardReplays, "", {"filer"}},
        {"?board=replays", kBoardReplays, "", {"filer"}},
        {"?board=runs&offset=1", kBoardRuns, "", {"slow runner"}},
        {"?board=runs", kBoardRuns, "", {"runner", "slow runner"}},
        {"?board=daily&day=" + earlier, kBoardDaily, earlier, {"early bird"}},
        {"?board=daily&day=2026-03-02", kBoardDaily, "2026-03-02", {}},
        {"?board=daily", kBoardDaily, "today", {}},
        {"?board=weekly", "", "", {}},
        {"?board=", "", "", {}},
        {"?board=RUNS", "", "", {}},
        {"?board=runs&day=" + today, "", "", {}},
        {"?board=replays&day=", "", "", {}},
        {"?day=" + today, "", "", {}},
        {"?board=daily&day=", "", "", {}},
        {"?board=daily&day=2026-02-30", "", "", {}},
        {"?board=daily&day=20260301", "", "", {}},
        {"?board=daily&day=2026-03-01%27", "", "", {}},
    };
    auto c = s.client();
    for (const Case& k : cases) {
        SCOPED_TRACE("/api/scores" + k.query);
        const auto r = c.Get(("/api/scores" + k.query).c_str());
        ASSERT_TRUE(r);
        const json body = json::parse(r->body, nullptr, false);
        if (k.board.empty()) {
            EXPECT_EQ(r->status, 400);
            EXPECT_EQ(body.value("reason", ""), "bad_request") << r->body;
            continue;
        }
        ASSERT_EQ(r->status, 200) << r->body;
        std::vector<std::string> names = k.names;
        std::string day = k.day;
        if (day == "today") {
            // The day is taken from the answer and must be one of the two that were filled. The
            // name expected then follows from it.
            day = body.value("day", "");
            ASSERT_TRUE(dailyName.count(day)) << r->body;
            names = {dailyName[day]};
        }
        EXPECT_EQ(body["board"], k.board);
        EXPECT_EQ(body["day"], day.empty() ? json(nullptr) : json(day));
        // The total covers the whole board and not just the part returned. With offset=1 the runs
        // give one name but a total of 2, hence the one added here.
        EXPECT_EQ(body["total"], names.size() + (k.query.find("offset=1") != std::string::npos));
        ASSERT_EQ(body["scores"].size(), names.size()) << r->body;
        for (size_t i = 0; i < names.size(); ++i) {
            const json& e = body["scores"][i];
            EXPECT_EQ(e["name"], names[i]);
            EXPECT_EQ(e["board"], k.board);
            EXPECT_EQ(e["day"], day.empty() ? json(nullptr) : json(day));
        }
    }
    // A submitted replay joins the replays' board at once, whatever was read before it.
    ASSERT_EQ(getJson(s, "/api/scores?board=replays")["total"], 1);
    const Answer a = submit(s, "sender", "match 7");
    ASSERT_EQ(a.status, 201) << a.body.dump();
    // The new score comes in below the 900 already on the board. The board was read just before,
    // so a total still at 1 in the next check would mean an old answer was given again.
    EXPECT_EQ(a.body["rank"], 2);
    EXPECT_EQ(getJson(s, "/api/scores?board=replays")["total"], 2);
    EXPECT_EQ(getJson(s, "/api/scores?board=runs")["total"], 2);

    // The page: the live runs first, saying what they prove, with one link to each other board.
    const auto page = [&](const std::string& path) {
        const auto r = c.Get(path.c_str());
        return r ? std::make_pair(r->status, r->body) : std::make_pair(0, std::string());
    };
    const auto [status, home] = page("/");
    ASSERT_EQ(status, 200);
    const size_t heading = home.find("<h2 id=\"board\">Live runs</h2>");
    const size_t proves = home.find("Played live: the server drew the seed and timed the game as "
                                    "it was played");
    const size_t table = home.find("<table");
    ASSERT_NE(heading, std::string::npos) << home;
    EXPECT_LT(heading, proves);
    // find() gives npos, the largest value, for a missing text. A missing statement therefore
    // fails here, and a missing table fails further down, where "runner" must come after it.
    EXPECT_LT(proves, table);
    EXPECT_LT(home.find("<a href=\"/?board=daily\">"), table);
    EXPECT_LT(home.find("<a href=\"/?board=replays\">"), table);
    // "slow runner" contains "runner". Were it listed first, the search for "runner" would hit
    // inside it, five characters later, and this check would fail as it should.
    EXPECT_LT(home.find("runner"), home.find("slow runner"));
    EXPECT_GT(home.find("runner"), table);
    EXPECT_EQ(home.find("filer"), std::string::npos);
    EXPECT_EQ(home.find("<form"), std::string::npos);
    // Each entry links its replay and shows the command that watches it, on the host asked.
    const size_t runner = home.find("runner");
    const size_t slow = home.find("slow runner");
    const std::string replay =
        "/replays/" + getJson(s, "/api/scores?board=runs")["scores"][0]["id"].dump() + ".dcr";
    const size_t link = home.find("<a href=\"" + replay + "\">replay</a>");
    const size_t command =
        home.find("<code>dodgecrater --replay http://127.0.0.1:" + std::to_string(s.port) + replay +
                  "</code>");
    EXPECT_LT(runner, link) << home;
    EXPECT_LT(link, command);
    // Lying between the two names ties the link and the command to the first entry. A command that
    // is missing altogether gives npos and fails here as well.
    EXPECT_LT(command, slow);
    EXPECT_NE(home.find("Nobody is playing"), std::string::npos);
    // The same page asked for by another name of the server names that one, or a
    // placeholder for a Host header that is not a plain host.
    for (const auto& [header, named] : std::vector<std::pair<std::string, std::string>>{
             {"scores.example.org", "scores.example.org"}, {"a\"><i>", "HOST"}}) {
        // The connection still goes to the same server, and only the header differs. The replay's
        // path must follow the name directly, so no port is added when the header has none.
        const auto other = c.Get("/", {{"Host", header}});
        ASSERT_TRUE(other);
        EXPECT_NE(other->body.find("<code>dodgecrater --replay http://" + named + replay),
                  std::string::npos)
            << header;
        EXPECT_EQ(other->body.find("<i>"), std::string::npos);
    }

    const auto [replaysStatus, replays] = page("/?board=replays");
    EXPECT_EQ(replaysStatus, 200);
    EXPECT_NE(replays.find("<h2 id=\"board\">Replays</h2>"), std::string::npos);
    EXPECT_NE(replays.find("cannot tell when or how often they were played"), std::string::npos);
    EXPECT_NE(replays.find("filer"), std::string::npos);
    EXPECT_NE(replays.find("<form"), std::string::npos);
    EXPECT_NE(replays.find("<a href=\"/\">"), std::string::npos);
    EXPECT_EQ(replays.find("runner"), std::string::npos);

    const auto [dailyStatus, daily] = page("/?board=daily&day=" + earlier);
    EXPECT_EQ(dailyStatus, 200);
    EXPECT_NE(daily.find("early bird"), std::string::npos);
    // The neighbours go across the end of a month: 2026 is not a leap year, so the day before
    // March 1 is February 28. The "&" appears as "&amp;" because the address stands in HTML.
    EXPECT_NE(daily.find("<a href=\"/?board=daily&amp;day=2026-02-28\">Day before</a>"),
              std::string::npos);
    EXPECT_NE(daily.find("<a href=\"/?board=daily&amp;day=2026-03-02\">Day after</a>"),
              std::string::npos);
    const auto [todayStatus, todays] = page("/?board=daily");
    EXPECT_EQ(todayStatus, 200);
    EXPECT_TRUE(todays.find("today bird") != std::string::npos ||
                todays.find("tomorrow bird") != std::string::npos);
    EXPECT_EQ(todays.find("Day after"), std::string::npos); // no board of a day to come

    // The page must refuse what the API refuses: an unknown board, a month 13, and a day given for
    // the live runs even though it is empty.
    for (const char* bad : {"/?board=nope", "/?board=daily&day=2026-13-01", "/?board=runs&day="}) {
        EXPECT_EQ(page(bad).first, 400) << bad;
    }
}
