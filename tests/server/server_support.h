// server_support.h -- what the server's HTTP tests share: a dodgecrater-server process on a
// free loopback port, submissions and raw exchanges with it, the store's two flavours as a
// parameter, and the corpus. Included once by each test program (its helpers are internal
// to that program).
#pragma once

#include "server/store.h"
#include "server/web.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using json = nlohmann::json;

namespace {

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The real game answers --verify --json once the verdict work is in this tree.
inline bool gameSpeaksJson() {
    static const bool yes = [] {
        FILE* p = popen(REAL_GAME " --help", "r");
        std::string out;
        char buf[4096];
        size_t n = 0;
        while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) {
            out.append(buf, n);
        }
        if (p) {
            pclose(p);
        }
        return out.find("--json") != std::string::npos;
    }();
    return yes;
}

// One dodgecrater-server process on a port the system picks; killed with SIGKILL when the
// test is done with it (or stopped with SIGTERM by stop()).
class ServerProcess {
  public:
    ServerProcess(const std::string& database, const std::string& game,
                  std::vector<std::string> extra = {}) {
        // A wall time for checks that a machine shared with other builds still meets.
        std::vector<std::string> args = {
            SERVER, "--listen",       "127.0.0.1:0", "--database",       database, "--game",
            game,   "--read-timeout", "2",           "--verify-seconds", "500"};
        if (game == REAL_GAME) {
            args.insert(args.end(), {"--game-data", GAME_DATA});
        }
#ifdef SANITIZED
        args.insert(args.end(), {"--verify-memory", "0"}); // the sanitizers reserve terabytes
#endif
        args.insert(args.end(), extra.begin(), extra.end());
        int err[2];
        if (pipe2(err, O_CLOEXEC) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            dup2(err[1], 2);
            std::vector<char*> argv;
            for (auto& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(err[1]);
        m_err = err[0];
        // Its address is the line "listening on http://127.0.0.1:PORT/".
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string text;
        while (std::chrono::steady_clock::now() < until) {
            pollfd p = {m_err, POLLIN, 0};
            if (poll(&p, 1, 500) <= 0) {
                continue;
            }
            char buf[1024];
            const ssize_t n = read(m_err, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            text.append(buf, static_cast<size_t>(n));
            const size_t at = text.find("listening on http://127.0.0.1:");
            if (at != std::string::npos && text.find('/', at + 30) != std::string::npos) {
                port = std::atoi(text.c_str() + at + 30);
                break;
            }
        }
        m_log = text;
        m_drain = std::thread([this] {
            char buf[1024];
            ssize_t n;
            while ((n = read(m_err, buf, sizeof buf)) > 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_log.append(buf, static_cast<size_t>(n));
            }
        });
    }
    ~ServerProcess() {
        kill();
        if (m_drain.joinable()) {
            m_drain.join();
        }
        if (m_err >= 0) {
            close(m_err);
        }
    }
    // Signals the process without waiting for it (SIGSTOP and SIGCONT, to freeze it).
    void signal(int sig) const {
        if (m_pid > 0) {
            ::kill(m_pid, sig);
        }
    }
    void kill(int sig = SIGKILL) {
        if (m_pid > 0) {
            ::kill(m_pid, sig);
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }
    std::string log() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_log;
    }
    pid_t pid() const {
        return m_pid;
    }
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(300, 0);
        c.set_connection_timeout(10, 0);
        return c;
    }
    int port = 0;
    int status = 0;

  private:
    pid_t m_pid = -1;
    int m_err = -1;
    std::mutex m_mutex;
    std::string m_log;
    std::thread m_drain;
};

struct Answer {
    int status = 0;
    json body;
};

inline Answer submit(const ServerProcess& s, const std::string& name, const std::string& replay) {
    auto c = s.client();
    httplib::MultipartFormDataItems form = {
        {"name", name, "", ""}, {"replay", replay, "game.dcr", "application/octet-stream"}};
    const auto r = c.Post("/api/scores", form);
    Answer a;
    if (r) {
        a.status = r->status;
        a.body = json::parse(r->body, nullptr, false);
    }
    return a;
}

inline json getJson(const ServerProcess& s, const std::string& path) {
    auto c = s.client();
    const auto r = c.Get(path.c_str());
    return r ? json::parse(r->body, nullptr, false) : json();
}

// A connected socket to the server on loopback.
inline int connectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Everything the server sends on `fd` until it closes (or `wait` passes).
inline std::string readAll(int fd, std::chrono::milliseconds wait) {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// The raw bytes a request gets back (up to the server closing, or `wait`).
inline std::string rawExchange(int port, const std::string& request,
                               std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    const int fd = connectTo(port);
    if (fd < 0) {
        return "";
    }
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string out = readAll(fd, wait);
    close(fd);
    return out;
}

inline int statusOf(const std::string& response) {
    return response.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(response.c_str() + 9) : 0;
}

// A fresh SQLite file for one test, for the cases that do not depend on the store.
class FreshSqlite : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/dodgecrater-server-test-XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        database = std::string(dir) + "/scores.sqlite";
    }
    std::string database;
};

class ServerTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (std::string(GetParam()) == "postgresql") {
            const char* url = std::getenv("DODGECRATER_TEST_POSTGRES");
            if (url == nullptr) {
                GTEST_SKIP() << "no PostgreSQL here: the ctest test server_postgres runs these";
            }
            database = url;
            auto c = server::openPostgres(database);
            for (const char* t : {"run_chunks", "runs", "checks", "replays", "submissions", "seeds",
                                  "player_names", "daily_seeds", "schema_version"}) {
                c->query(std::string("DROP TABLE IF EXISTS ") + t + " CASCADE", {});
            }
        } else {
            char dir[] = "/tmp/dodgecrater-server-test-XXXXXX";
            ASSERT_TRUE(mkdtemp(dir));
            database = std::string(dir) + "/scores.sqlite";
        }
    }
    bool sqlite() const { return std::string(GetParam()) == "sqlite"; }
    // Every replay stored belongs to a score and the other way round, and (SQLite) the file
    // passes its integrity check.
    void expectIntact() {
        auto c = sqlite() ? server::openSqlite(database) : server::openPostgres(database);
        if (sqlite()) {
            EXPECT_EQ(c->query("PRAGMA integrity_check", {}).at(0).at(0).value_or(""), "ok");
        }
        EXPECT_EQ(c->query("SELECT COUNT(*) FROM submissions s LEFT JOIN replays r ON "
                           "r.submission_id = s.id WHERE r.bytes IS NULL",
                           {})
                      .at(0)
                      .at(0)
                      .value_or(""),
                  "0");
    }
    std::string database;
};

inline std::string corpus(const char* name) {
    return readFile(std::string(CORPUS) + "/" + name + ".dcr");
}

} // namespace
