// server_flood.cpp -- the real dodgecrater-server and its verifier under pressure, with the
// stand-in game made slow: two addresses flooding it with large replays while a player
// submits his game, clients that leave while their check waits or runs, SIGTERM with checks
// queued, SIGKILL with checks running, and a store whose COMMIT fails.
#include "tests/server/server_support.h"

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <map>
#include <set>

namespace {

using Clock = std::chrono::steady_clock;

// A connected socket to the server from a loopback address of our choice (127.0.0.2...), so
// that one test plays several clients the server tells apart.
int connectFrom(const std::string& from, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string submission(const std::string& name, const std::string& replay) {
    const std::string b = "flood-boundary";
    const std::string body =
        "--" + b + "\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\n" + name + "\r\n--" +
        b +
        "\r\nContent-Disposition: form-data; name=\"replay\"; "
        "filename=\"g.dcr\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
        replay + "\r\n--" + b + "--\r\n";
    return "POST /api/scores HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=" +
           b + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool sendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// A submission from `from`; its answer's status (0: none) and JSON body.
Answer submitFrom(const std::string& from, int port, const std::string& name,
                  const std::string& replay) {
    Answer a;
    const int fd = connectFrom(from, port);
    if (fd < 0) {
        return a;
    }
    if (sendAll(fd, submission(name, replay))) {
        const std::string answer = readAll(fd, std::chrono::seconds(300));
        a.status = statusOf(answer);
        const size_t body = answer.find("\r\n\r\n");
        if (body != std::string::npos) {
            a.body = json::parse(answer.substr(body + 4), nullptr, false);
        }
    }
    close(fd);
    return a;
}

// A replay for the stand-in game (its first words) made `bytes` long.
std::string padded(const std::string& words, size_t bytes) {
    std::string r = words + " ";
    r.resize(std::max(bytes, r.size()), 'p');
    return r;
}

// The processes running a check of the server under test: each runs in a folder of its own
// under the TMPDIR the test gives the server.
std::vector<pid_t> checksUnder(const std::string& folder) {
    std::vector<pid_t> found;
    DIR* d = opendir("/proc");
    while (d != nullptr) {
        const dirent* e = readdir(d);
        if (e == nullptr) {
            break;
        }
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) {
            continue;
        }
        // A check runs in a folder of its own under `folder`, its replay named from there.
        const std::string proc = "/proc/" + std::string(e->d_name);
        std::string cmdline = readFile(proc + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        std::error_code ec;
        const std::string cwd = std::filesystem::read_symlink(proc + "/cwd", ec).string();
        if (!ec && cwd.rfind(folder + "/", 0) == 0 &&
            cmdline.find(" --replay ") != std::string::npos) {
            found.push_back(pid);
        }
    }
    if (d != nullptr) {
        closedir(d);
    }
    return found;
}

// The dodgecrater-server this test started (its only child of that program).
pid_t serverPid() {
    char* full = realpath(SERVER, nullptr);
    const std::string server = full ? full : SERVER;
    std::free(full);
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const pid_t pid = std::atoi(e.path().filename().c_str());
        const std::string stat = pid > 0 ? readFile(e.path().string() + "/stat") : "";
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        int ppid = 0;
        char state = 0;
        std::error_code ec;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == getpid() && std::filesystem::read_symlink(e.path() / "exe", ec) == server) {
            return pid;
        }
    }
    return -1;
}

template <typename Pred> bool waitUntil(Pred done, std::chrono::seconds most) {
    const auto until = Clock::now() + most;
    while (Clock::now() < until) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Each test with a fresh database and a TMPDIR of its own for the server's checks.
class Flood : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/dodgecrater-flood-XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        root = dir;
        database = root + "/scores.sqlite";
        checks = root + "/tmp";
        ASSERT_EQ(mkdir(checks.c_str(), 0700), 0);
        const char* old = std::getenv("TMPDIR");
        oldTmp = old ? old : "";
        setenv("TMPDIR", checks.c_str(), 1); // the servers started below inherit it
    }
    void TearDown() override {
        // Whatever a failed case left running goes (by its pid), and the folder with it.
        for (const pid_t pid : checksUnder(checks)) {
            kill(pid, SIGKILL);
        }
        oldTmp.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", oldTmp.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    int64_t stored() {
        return std::stoll(server::openSqlite(database)
                              ->query("SELECT COUNT(*) FROM submissions", {})
                              .at(0)
                              .at(0)
                              .value_or("-1"));
    }
    std::string root, database, checks, oldTmp;
};

int statusField(const ServerProcess& s, const char* key) {
    return getJson(s, "/api/status").value(key, -1);
}

} // namespace

TEST_F(Flood, APlayersGameIsCheckedSoonWhileTwoAddressesFloodTheVerifier) {
    constexpr int kFloodMs = 5000;           // one flooding check
    constexpr size_t kFloodBytes = 1u << 20; // one flooding replay: seven fit an address's share
    constexpr int kClientsPerAddress = 8;    // submissions each address keeps going
    ServerProcess s(database, FAKE_GAME,
                    {"--workers", "2", "--queue", "16", "--per-minute", "100000"});
    ASSERT_GT(s.port, 0) << s.log();
    std::atomic<bool> stop{false};
    std::atomic<int> next{0}, floodChecked{0};
    std::vector<std::thread> flooders;
    for (const char* from : {"127.0.0.2", "127.0.0.3"}) {
        for (int i = 0; i < kClientsPerAddress; ++i) {
            flooders.emplace_back([&, from] {
                while (!stop) {
                    const std::string replay =
                        padded("sleep " + std::to_string(kFloodMs) + " " + std::to_string(next++),
                               kFloodBytes);
                    const Answer a = submitFrom(from, s.port, "flood", replay);
                    if (a.status == 201) {
                        ++floodChecked;
                    } else if (!stop) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    }
                }
            });
        }
    }
    // The flood holds both workers and has checks waiting.
    EXPECT_TRUE(
        waitUntil([&] { return statusField(s, "checking") == 2 && statusField(s, "waiting") >= 8; },
                  std::chrono::seconds(60)))
        << getJson(s, "/api/status").dump();
    const json before = getJson(s, "/api/status");
    const int checkedBefore = floodChecked;
    const auto start = Clock::now();
    const Answer player = submitFrom("127.0.0.1", s.port, "player", "match 42");
    const double waited = secondsSince(start);
    const int checkedMeanwhile = floodChecked - checkedBefore;
    stop = true;
    s.kill(SIGTERM); // the flood's checks abandoned, its clients answered
    for (auto& t : flooders) {
        t.join();
    }
    EXPECT_EQ(player.status, 201) << player.body.dump();
    // Fair order: the player's check is next once a worker comes free, so the checks running
    // when it came (one a worker) end before it, and one more only if a worker took it as the
    // player's check, at the lowest priority, waited for a CPU for a whole flooding check;
    // a queue in order of arrival would run all that waited (eight or more) first.
    EXPECT_LE(checkedMeanwhile, 2 + 2) << "flood checks that ended while the player waited";
    EXPECT_LT(waited, 120.0);
    std::cerr << "the player's verdict came after " << waited << " s, " << checkedMeanwhile
              << " flooding checks (" << kFloodMs / 1000.0 << " s each) ending meanwhile; the queue"
              << " held " << before.dump() << " when he sent it\n";
}

TEST_F(Flood, ACheckWhoseClientHasGoneIsDroppedAndNotStored) {
    // (A wall time longer than the waits below: only the client's leaving ends the check.)
    ServerProcess s(database, FAKE_GAME,
                    {"--workers", "1", "--per-minute", "100000", "--verify-seconds", "60"});
    ASSERT_GT(s.port, 0) << s.log();
    // One client's check runs, another's waits; both clients leave.
    const int running = connectFrom("127.0.0.1", s.port);
    ASSERT_TRUE(sendAll(running, submission("a", "hang 1")));
    ASSERT_TRUE(
        waitUntil([&] { return statusField(s, "checking") == 1; }, std::chrono::seconds(30)));
    const int waiting = connectFrom("127.0.0.2", s.port);
    ASSERT_TRUE(sendAll(waiting, submission("b", "match 2")));
    ASSERT_TRUE(
        waitUntil([&] { return statusField(s, "waiting") == 1; }, std::chrono::seconds(30)));
    close(waiting);
    EXPECT_TRUE(waitUntil([&] { return statusField(s, "waiting") == 0; }, std::chrono::seconds(30)))
        << "a check waits for a client that has gone";
    EXPECT_EQ(checksUnder(checks).size(), 1u);
    close(running);
    EXPECT_TRUE(
        waitUntil([&] { return statusField(s, "checking") == 0; }, std::chrono::seconds(30)))
        << "a check runs for a client that has gone";
    EXPECT_TRUE(waitUntil([&] { return checksUnder(checks).empty(); }, std::chrono::seconds(30)));

    // A client that leaves as soon as it has sent: its game is not stored behind its back
    // (it would hear "submitted already" when it tried again).
    const int leaving = connectFrom("127.0.0.3", s.port);
    ASSERT_TRUE(sendAll(leaving, submission("c", "sleep 1000 3")));
    shutdown(leaving, SHUT_WR);
    close(leaving);
    EXPECT_TRUE(
        waitUntil([&] { return statusField(s, "waiting") == 0 && statusField(s, "checking") == 0; },
                  std::chrono::seconds(30)));
    // One whose check ends at once, likely before the server sees the client has gone: the
    // verdict comes, and the score is still not stored.
    const int quick = connectFrom("127.0.0.4", s.port);
    ASSERT_TRUE(sendAll(quick, submission("e", "match 5")));
    shutdown(quick, SHUT_WR);
    close(quick);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(
        waitUntil([&] { return statusField(s, "waiting") == 0 && statusField(s, "checking") == 0; },
                  std::chrono::seconds(30)));
    EXPECT_EQ(stored(), 0);
    // And the server goes on serving those who stay.
    EXPECT_EQ(submit(s, "d", "match 4").status, 201);
    EXPECT_EQ(stored(), 1);
}

TEST_F(Flood, SigtermWithChecksQueuedEndsTheServerAtOnce) {
    ServerProcess s(database, FAKE_GAME, {"--workers", "1", "--per-minute", "100000"});
    ASSERT_GT(s.port, 0) << s.log();
    constexpr int kClients = 6;
    std::vector<std::thread> clients;
    std::vector<int> statuses(kClients, -1);
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            statuses[static_cast<size_t>(i)] =
                submitFrom("127.0.0.1", s.port, "q", "hang " + std::to_string(i)).status;
        });
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            return statusField(s, "checking") == 1 && statusField(s, "waiting") == kClients - 1;
        },
        std::chrono::seconds(30)))
        << getJson(s, "/api/status").dump();
    const pid_t pid = serverPid();
    ASSERT_GT(pid, 0);
    const auto start = Clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    bool exited = false;
    while (!exited && secondsSince(start) < 60) {
        exited = waitpid(pid, &status, WNOHANG) == pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double took = secondsSince(start);
    if (!exited) {
        kill(pid, SIGKILL);
    }
    for (auto& t : clients) {
        t.join();
    }
    std::cerr << "the server ended " << took << " s after SIGTERM, with " << kClients
              << " checks queued or running\n";
    ASSERT_TRUE(exited) << "still running a minute after SIGTERM";
    EXPECT_LT(took, 30.0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.log();
    // Every client heard that its game was not checked (or saw the connection close).
    for (int st : statuses) {
        EXPECT_TRUE(st == 503 || st == 0) << st;
    }
    EXPECT_TRUE(waitUntil([&] { return checksUnder(checks).empty(); }, std::chrono::seconds(10)))
        << "a check outlived its server";
    EXPECT_EQ(stored(), 0);
}

TEST_F(Flood, AKilledServerLeavesNoCheckRunning) {
    ServerProcess s(database, FAKE_GAME, {"--workers", "2", "--per-minute", "100000"});
    ASSERT_GT(s.port, 0) << s.log();
    std::vector<std::thread> clients;
    for (int i = 0; i < 2; ++i) {
        clients.emplace_back(
            [&, i] { submitFrom("127.0.0.1", s.port, "k", "hang " + std::to_string(i)); });
    }
    ASSERT_TRUE(
        waitUntil([&] { return checksUnder(checks).size() == 2; }, std::chrono::seconds(30)));
    s.kill(SIGKILL);
    for (auto& t : clients) {
        t.join();
    }
    EXPECT_TRUE(waitUntil([&] { return checksUnder(checks).empty(); }, std::chrono::seconds(10)))
        << checksUnder(checks).size() << " checks run on without their server";
}

TEST_F(Flood, AFailedCommitIsNotAnsweredAsAccepted) {
    {
        // The store's schema, then a constraint checked only at COMMIT that every new score
        // breaks: its COMMIT fails after every statement before it succeeded.
        server::Store made(database);
        auto c = server::openSqlite(database);
        c->query("CREATE TABLE nowhere (id INTEGER PRIMARY KEY)", {});
        c->query("CREATE TABLE audit (sid INTEGER REFERENCES nowhere (id) DEFERRABLE "
                 "INITIALLY DEFERRED)",
                 {});
        c->query("CREATE TRIGGER audited AFTER INSERT ON submissions BEGIN INSERT INTO audit "
                 "(sid) VALUES (NEW.id); END",
                 {});
    }
    ServerProcess s(database, FAKE_GAME, {"--per-minute", "100000"});
    ASSERT_GT(s.port, 0) << s.log();
    const Answer a = submit(s, "lost", "match 9");
    EXPECT_EQ(a.status, 503) << a.body.dump();
    EXPECT_EQ(a.body.value("accepted", true), false) << a.body.dump();
    EXPECT_FALSE(a.body.contains("id")) << a.body.dump();
    EXPECT_EQ(getJson(s, "/api/scores")["total"], 0);
    EXPECT_EQ(stored(), 0);
    // The form says the same in its page.
    auto c = s.client();
    httplib::MultipartFormDataItems form = {{"name", "lost", "", ""},
                                            {"replay", "match 10", "g.dcr", ""}};
    const auto page = c.Post("/submit", form);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 503);
    EXPECT_EQ(page->body.find("Accepted"), std::string::npos);
    EXPECT_EQ(stored(), 0);
}
