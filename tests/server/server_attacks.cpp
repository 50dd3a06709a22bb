// server_attacks.cpp -- dodgecrater-server under hostile clients on loopback, with the stand-in
// game as its verifier: bodies sent where none is taken (the server's memory must stay flat
// and the body unread), malformed lengths and long lines, slow clients holding connections
// while readers are answered, the per-minute limit counting each submission once by its
// peer, the score coming from the check alone, and the board's answers fresh after a 201.
#include "tests/server/server_support.h"

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;

// A line of /proc/PID/status in KiB ("VmRSS", "VmHWM"), or -1.
long statusKiB(pid_t pid, const char* key) {
    std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(std::string(key) + ":", 0) == 0) {
            return std::atol(line.c_str() + std::strlen(key) + 1);
        }
    }
    return -1;
}

// Headers first, and a moment for an answer that needs no body (read before the body goes
// out, since a server that closes with bytes unread resets the connection, which can drop an
// answer still in flight); then up to `cap` bytes of `piece`, repeated, for as long as the
// server takes them, as an attacker would send them.
struct BodyOutcome {
    std::string answer;
    size_t sent = 0;
    bool closed = false;
};

BodyOutcome pushBody(int port, const std::string& head, const std::string& piece, size_t cap) {
    BodyOutcome o;
    const int fd = connectTo(port);
    if (fd < 0) {
        return o;
    }
    send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    for (int waited = 0; waited < 3 && o.answer.find("\r\n\r\n") == std::string::npos; ++waited) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[4096];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                o.closed = true;
                break;
            }
            o.answer.append(buf, static_cast<size_t>(n));
        }
    }
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (!o.closed && o.sent < cap && Clock::now() < until) {
        pollfd p = {fd, POLLIN | POLLOUT, 0};
        poll(&p, 1, 100);
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            o.answer.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            o.closed = true;
        }
        const size_t at = o.sent % piece.size(); // a partial send goes on where it stopped
        const ssize_t w = send(fd, piece.data() + at, piece.size() - at, MSG_NOSIGNAL);
        if (w > 0) {
            o.sent += static_cast<size_t>(w);
        } else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            o.closed = true;
        }
    }
    close(fd);
    return o;
}

class Attack : public FreshSqlite {};

const std::string kMiB(1u << 20, 'z');
const std::string kChunk = "100000\r\n" + kMiB + "\r\n"; // one chunk of 1 MiB

TEST_F(Attack, BodiesWhereNoneIsTakenAreRefusedUnreadAndMemoryStaysFlat) {
    ServerProcess s(database, FAKE_GAME, {"--per-minute", "1000"});
    ASSERT_GT(s.port, 0) << s.log();
    ASSERT_EQ(getJson(s, "/api/scores")["total"], 0);
    const long rssBefore = statusKiB(s.pid(), "VmRSS");
    const std::string tib = "Content-Length: 1099511627776\r\n";
    const std::string chunked = "Transfer-Encoding: chunked\r\n";
    const std::string form = "Content-Type: multipart/form-data; boundary=b\r\n";
    struct Case {
        const char* what;
        std::string head; // request line and headers, without the blank line
        const std::string* piece;
        size_t cap; // bytes of body offered
        int status;
        const char* allow; // the Allow header of a 405
    };
    const size_t big = 600u << 20;
    const Case cases[] = {
        {"chunked PUT /api/scores", "PUT /api/scores HTTP/1.1\r\nHost: x\r\n" + chunked, &kChunk,
         big, 405, "GET, HEAD, POST"},
        {"length-less POST /api/scores/1", "POST /api/scores/1 HTTP/1.1\r\nHost: x\r\n", &kMiB, big,
         405, "GET, HEAD"},
        {"chunked POST /x", "POST /x HTTP/1.1\r\nHost: x\r\n" + chunked, &kChunk, big, 404, ""},
        {"1 TiB declared to PUT /api/scores", "PUT /api/scores HTTP/1.1\r\nHost: x\r\n" + tib,
         &kMiB, big, 405, "GET, HEAD, POST"},
        {"DELETE a score", "DELETE /api/scores/1 HTTP/1.1\r\nHost: x\r\n", &kMiB, 64u << 20, 405,
         "GET, HEAD"},
        {"PATCH the page", "PATCH / HTTP/1.1\r\nHost: x\r\n" + chunked, &kChunk, 64u << 20, 405,
         "GET, HEAD"},
        {"GET with a chunked body", "GET /api/scores HTTP/1.1\r\nHost: x\r\n" + chunked, &kChunk,
         64u << 20, 400, ""},
        {"chunked submission", "POST /api/scores HTTP/1.1\r\nHost: x\r\n" + form + chunked, &kChunk,
         64u << 20, 411, ""},
        {"chunked form", "POST /submit HTTP/1.1\r\nHost: x\r\n" + form + chunked, &kChunk,
         64u << 20, 411, ""},
        {"length-less form", "POST /submit HTTP/1.1\r\nHost: x\r\n" + form, &kMiB, 64u << 20, 411,
         ""},
        {"1 TiB declared to the form", "POST /submit HTTP/1.1\r\nHost: x\r\n" + form + tib, &kMiB,
         64u << 20, 413, ""},
        {"20-digit length",
         "POST /api/scores HTTP/1.1\r\nHost: x\r\n" + form +
             "Content-Length: " + std::string(20, '9') + "\r\n",
         &kMiB, 64u << 20, 400, ""},
        {"length -1", "POST /api/scores HTTP/1.1\r\nHost: x\r\n" + form + "Content-Length: -1\r\n",
         &kMiB, 64u << 20, 400, ""},
        {"length 12abc",
         "POST /submit HTTP/1.1\r\nHost: x\r\n" + form + "Content-Length: 12abc\r\n", &kMiB,
         64u << 20, 400, ""},
        {"two lengths",
         "POST /api/scores HTTP/1.1\r\nHost: x\r\n" + form +
             "Content-Length: 5\r\nContent-Length: 900000000\r\n",
         &kMiB, 64u << 20, 400, ""},
    };
    for (const Case& c : cases) {
        const auto started = Clock::now();
        const BodyOutcome o = pushBody(s.port, c.head + "\r\n", *c.piece, c.cap);
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        EXPECT_EQ(statusOf(o.answer), c.status) << c.what << ":\n" << o.answer.substr(0, 300);
        EXPECT_TRUE(o.closed) << c.what << ": the server took all " << (o.sent >> 20) << " MiB";
        if (c.status == 405) {
            const size_t at = o.answer.find("\r\nAllow: ");
            EXPECT_EQ(at == std::string::npos ? "" : o.answer.substr(at + 9, std::strlen(c.allow)),
                      c.allow)
                << c.what << ":\n"
                << o.answer.substr(0, 300);
        }
        std::cerr << c.what << ": " << c.status << " after " << (o.sent >> 10) << " KiB in "
                  << seconds << " s; server RSS " << statusKiB(s.pid(), "VmRSS") << " KiB\n";
    }
    // Four such bodies at once.
    std::vector<std::thread> four;
    std::atomic<int> refusedAtOnce{0};
    for (int i = 0; i < 4; ++i) {
        four.emplace_back([&] {
            const BodyOutcome o = pushBody(
                s.port, "PUT /api/scores HTTP/1.1\r\nHost: x\r\n" + chunked + "\r\n", kChunk, big);
            refusedAtOnce += o.closed && statusOf(o.answer) == 405;
        });
    }
    for (auto& t : four) {
        t.join();
    }
    EXPECT_EQ(refusedAtOnce, 4);
    std::cerr << "four at once: server RSS " << statusKiB(s.pid(), "VmRSS") << " KiB\n";
    // A URL of 100,000 bytes gets a status line too.
    const std::string longUrl =
        rawExchange(s.port, "GET /" + std::string(100000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(statusOf(longUrl), 414) << longUrl.substr(0, 300);

    // Still serving, nothing stored, and at no time did the server hold a body in memory.
    EXPECT_EQ(getJson(s, "/api/scores")["total"], 0);
    const long peak = statusKiB(s.pid(), "VmHWM");
    std::cerr << "server memory: " << rssBefore << " KiB before the attacks, peak " << peak
              << " KiB, now " << statusKiB(s.pid(), "VmRSS") << " KiB\n";
    EXPECT_LT(peak, rssBefore + 48 * 1024) << "the server's memory grew with a body it read";
}

// Seventy clients hold connections: half dribble their headers a byte every 3 s, the others
// declare a body of 1 TiB to a route that takes none, or a small submission, and send it a
// byte every 3 s. Each reconnects as soon as the server drops it. Readers meanwhile must all
// be answered; how long they waited is printed, not asserted.
TEST_F(Attack, ReadersAreAnsweredWhileSeventySlowClientsHoldConnections) {
    // The default read timeout: a byte every 3 s is never silent for long enough.
    ServerProcess s(database, FAKE_GAME, {"--per-minute", "100000", "--read-timeout", "5"});
    ASSERT_GT(s.port, 0) << s.log();
    constexpr int kSlow = 70;
    constexpr auto kAttack = std::chrono::seconds(20);
    // Far beyond a reader's usual wait of milliseconds, far below the attack's hold.
    constexpr auto kGenerous = std::chrono::seconds(5);
    const std::string starts[] = {
        "GET / HTTP/1.1\r\nX: ",
        "PUT /api/scores HTTP/1.1\r\nHost: x\r\nContent-Length: 1099511627776\r\n\r\n",
        "POST /api/scores HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; "
        "boundary=b\r\nContent-Length: 4000\r\n\r\n",
    };
    std::atomic<bool> stop{false};
    std::atomic<int> held{0}, reconnects{0};
    std::vector<std::thread> slow;
    for (int i = 0; i < kSlow; ++i) {
        const std::string& start = starts[i < kSlow / 2 ? 0 : i < kSlow - 10 ? 1 : 2];
        slow.emplace_back([&, start] {
            int fd = -1;
            auto lastByte = Clock::now() - std::chrono::seconds(10);
            while (!stop) {
                if (fd < 0) {
                    fd = connectTo(s.port);
                    if (fd < 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        continue;
                    }
                    ++held;
                    send(fd, start.data(), start.size(), MSG_NOSIGNAL);
                    lastByte = Clock::now();
                }
                pollfd p = {fd, POLLIN, 0};
                char buf[512];
                bool gone = poll(&p, 1, 100) == 1 && recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0;
                if (!gone && Clock::now() - lastByte >= std::chrono::seconds(3)) {
                    gone = send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1;
                    lastByte = Clock::now();
                }
                if (gone) {
                    close(fd);
                    fd = -1;
                    --held;
                    ++reconnects;
                }
            }
            if (fd >= 0) {
                close(fd);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(2)); // let them take their places
    std::vector<double> waits;
    std::mutex m;
    int unanswered = 0;
    std::vector<std::thread> readers;
    const auto until = Clock::now() + kAttack;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&, r] {
            while (Clock::now() < until) {
                const auto started = Clock::now();
                const std::string path = r % 2 ? "/api/scores" : "/";
                const std::string answer =
                    rawExchange(s.port, "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n", kGenerous);
                const double waited = std::chrono::duration<double>(Clock::now() - started).count();
                std::lock_guard<std::mutex> lock(m);
                if (statusOf(answer) == 200) {
                    waits.push_back(waited);
                } else {
                    ++unanswered;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    for (auto& t : readers) {
        t.join();
    }
    const int stillHeld = held;
    stop = true;
    for (auto& t : slow) {
        t.join();
    }
    std::sort(waits.begin(), waits.end());
    const double p99 =
        waits.empty() ? 0 : waits[std::min(waits.size() - 1, waits.size() * 99 / 100)];
    std::cerr << "readers: " << waits.size() << " answered, " << unanswered
              << " not answered within 5 s; p50 "
              << (waits.empty() ? 0 : waits[waits.size() / 2]) * 1000 << " ms, p99 " << p99 * 1000
              << " ms, slowest " << (waits.empty() ? 0 : waits.back()) * 1000 << " ms; "
              << stillHeld << " slow connections held at the end, " << reconnects
              << " reconnections\n";
    EXPECT_EQ(unanswered, 0);
    EXPECT_GT(waits.size(), 20u);
    EXPECT_GE(stillHeld, kSlow / 2) << "the attack did not hold its connections";
    EXPECT_EQ(getJson(s, "/api/scores")["total"], 0);
}

// One address opening connections without end: past its share the server closes them at
// once (they would use up its file descriptors), and another address is still answered.
TEST_F(Attack, OneAddressCannotHoldEveryConnection) {
    ServerProcess s(database, FAKE_GAME);
    ASSERT_GT(s.port, 0) << s.log();
    constexpr int kOpened = 300;
    std::vector<int> held;
    for (int i = 0; i < kOpened; ++i) {
        const int fd = connectTo(s.port);
        ASSERT_GE(fd, 0);
        send(fd, "GET / HTTP/1.1\r\nX: ", 19, MSG_NOSIGNAL);
        held.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int refused = 0;
    for (int fd : held) {
        pollfd p = {fd, POLLIN, 0};
        char byte;
        refused += poll(&p, 1, 0) == 1 && recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
    }
    // A reader from 127.0.0.2.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    a.sin_port = htons(static_cast<uint16_t>(s.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string request = "GET /api/scores HTTP/1.1\r\nHost: x\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    const std::string answer = readAll(fd, std::chrono::seconds(10));
    close(fd);
    for (int h : held) {
        close(h);
    }
    std::cerr << refused << " of " << kOpened << " connections from one address closed at once\n";
    EXPECT_GE(refused, kOpened - 256);
    EXPECT_LE(refused, kOpened - 200) << "the server closed connections it had room for";
    EXPECT_EQ(statusOf(answer), 200) << answer;
}

// A multipart submission sent over a raw socket: the form's fields, and headers of its own.
std::string submission(const std::string& path, const std::string& extraHeaders,
                       const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        body += "--b\r\nContent-Disposition: form-data; name=\"" + name + "\"" +
                (name == "replay" ? "; filename=\"game.dcr\"" : "") + "\r\n\r\n" + value + "\r\n";
    }
    body += "--b--\r\n";
    return "POST " + path +
           " HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n" +
           extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The same, asking first: the body goes out only after the server's 100 Continue.
int submitAskingFirst(int port, const std::string& request) {
    const size_t split = request.find("\r\n\r\n") + 4;
    const std::string head = request.substr(0, split - 2) + "Expect: 100-continue\r\n\r\n";
    const int fd = connectTo(port);
    if (fd < 0) {
        return 0;
    }
    send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    std::string answer;
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 10000) == 1) {
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        answer.assign(buf, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    }
    if (statusOf(answer) != 100) {
        close(fd);
        return statusOf(answer);
    }
    send(fd, request.data() + split, request.size() - split, MSG_NOSIGNAL);
    answer = readAll(fd, std::chrono::seconds(10));
    close(fd);
    return statusOf(answer);
}

TEST_F(Attack, ThePerMinuteLimitCountsEachSubmissionOnceByItsPeerOnEitherRoute) {
    ServerProcess s(database, FAKE_GAME, {"--per-minute", "3"});
    ASSERT_GT(s.port, 0) << s.log();
    auto fields = [](int score) {
        return std::vector<std::pair<std::string, std::string>>{
            {"name", "p"}, {"replay", "match " + std::to_string(score)}};
    };
    auto from = [](const char* address) {
        return std::string("X-Forwarded-For: ") + address + "\r\nX-Real-IP: " + address + "\r\n";
    };
    // Three submissions, each from "another address" by its headers: one asking first, one
    // through the form, one plain. All count against the one peer, each once.
    EXPECT_EQ(submitAskingFirst(s.port, submission("/api/scores", from("10.0.0.1"), fields(1))),
              201);
    EXPECT_EQ(statusOf(rawExchange(s.port, submission("/submit", from("10.0.0.2"), fields(2)))),
              201);
    EXPECT_EQ(statusOf(rawExchange(s.port, submission("/api/scores", from("10.0.0.3"), fields(3)))),
              201);
    // The fourth within the minute is refused on either route, before its body is read.
    EXPECT_EQ(statusOf(rawExchange(s.port, submission("/submit", from("10.0.0.4"), fields(4)))),
              429);
    EXPECT_EQ(submitAskingFirst(s.port, submission("/api/scores", from("10.0.0.5"), fields(5))),
              429);
    EXPECT_EQ(getJson(s, "/api/scores")["total"], 3);
}

TEST_F(Attack, TheScoreRankedIsTheChecksWhateverTheFormSays) {
    ServerProcess s(database, FAKE_GAME, {"--per-minute", "1000"});
    ASSERT_GT(s.port, 0) << s.log();
    const std::pair<const char*, int> routes[] = {{"/api/scores", 5}, {"/submit", 6}};
    for (const auto& [path, score] : routes) {
        const std::string answer =
            rawExchange(s.port, submission(path, "",
                                           {{"score", "999999"},
                                            {"name", "claims"},
                                            {"replay", "match " + std::to_string(score)},
                                            {"best_score", "999999"}}));
        EXPECT_EQ(statusOf(answer), 201) << path << ":\n" << answer;
    }
    const json list = getJson(s, "/api/scores");
    ASSERT_EQ(list["total"], 2) << list.dump();
    EXPECT_EQ(list["scores"][0]["score"], 6) << list.dump();
    EXPECT_EQ(list["scores"][1]["score"], 5) << list.dump();
}

// Readers poll the board while submissions go in: a total read after a 201 counts at least
// every score whose 201 came before the read was sent, and the last total counts them all.
TEST_F(Attack, TheBoardReadAfterAnAcceptedScoreIsNeverStale) {
    ServerProcess s(database, FAKE_GAME, {"--per-minute", "100000"});
    ASSERT_GT(s.port, 0) << s.log();
    constexpr int kSubmissions = 40;
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0}, stale{0}, next{0}, reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 6; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                getJson(s, "/api/scores");
                ++reads;
            }
        });
    }
    std::vector<std::thread> submitters;
    for (int t = 0; t < 4; ++t) {
        submitters.emplace_back([&] {
            for (int i; (i = next++) < kSubmissions;) {
                if (submit(s, "n", "match " + std::to_string(1000 + i)).status != 201) {
                    continue;
                }
                const int known = ++accepted;
                const json list = getJson(s, "/api/scores");
                if (list.value("total", -1) < known) {
                    ++stale;
                }
            }
        });
    }
    for (auto& t : submitters) {
        t.join();
    }
    stop = true;
    for (auto& t : readers) {
        t.join();
    }
    std::cerr << reads << " reads beside " << accepted << " accepted scores\n";
    EXPECT_EQ(accepted, kSubmissions);
    EXPECT_EQ(stale, 0) << "totals read right after a 201 missed a score";
    EXPECT_EQ(getJson(s, "/api/scores")["total"], kSubmissions);
}

} // namespace
