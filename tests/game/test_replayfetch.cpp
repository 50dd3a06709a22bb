// A replay given by its address: which names are addresses and how messages show them, what
// a fetch refuses from a stand-in board on the loopback (and how much of a body too large it
// lets the server send), and the real game checking a recording through its address, in a
// folder it leaves as it was.
#include "game/replayfetch.h"
#include "game/verify.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kHugeBytes = size_t{100} << 20; // what the hostile answers offer
constexpr size_t kChunkBytes = 64 * 1024;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string& corpusGame() {
    static const std::string bytes = readFile(DODGECRATER_CORPUS "/hits.dcr");
    return bytes;
}

// The loopback is never reached through a proxy the environment names.
void noProxies() {
    for (const char* v :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
        unsetenv(v);
    }
}

TEST(ReplayUrl, OnlyWebAddressesAndShownWithoutSecrets) {
    const struct {
        const char* name;
        const char* shown; // null: a file name
    } cases[] = {
        {"http://127.0.0.1:8080/replays/7.dcr", "http://127.0.0.1:8080/replays/7.dcr"},
        {"HTTPS://example.org/replays/7.dcr", "https://example.org/replays/7.dcr"},
        {"hTtP://example.org", "http://example.org/"},
        {"http://ann:secret@example.org:81/r/7.dcr?secret=1#secret",
         "http://example.org:81/r/7.dcr"},
        {"https://ann@[::1]:8443/7.dcr?k=secret", "https://[::1]:8443/7.dcr"},
        // Not an address libcurl reads: still nothing after the '@' of its host, nor its query.
        {"http://ann:se cret@exa mple.org/7.dcr?secret", "http://exa mple.org/7.dcr"},
        {"file:///etc/passwd", nullptr},
        {"ftp://example.org/7.dcr", nullptr},
        {"http:/example.org/7.dcr", nullptr},
        {"httpx://example.org/", nullptr},
        {"game.dcr", nullptr},
        {"http", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isReplayUrl(c.name), c.shown != nullptr);
        if (c.shown) {
            const std::string shown = shownReplayUrl(c.name);
            EXPECT_EQ(shown, c.shown);
            EXPECT_EQ(shown.find("secret"), std::string::npos);
        }
    }
}

// A stand-in leaderboard on a loopback port of the system's choice, counting what each of
// its long answers managed to send; stopped, its handlers done, when it goes.
class StandInBoard {
  public:
    StandInBoard() {
        m_server.Get("/replays/7.dcr", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(corpusGame(), "application/octet-stream");
        });
        m_server.Get("/error", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content(corpusGame(), "application/octet-stream");
        });
        m_server.Get("/empty",
                     [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
        // Redirects: three in a row still reach the replay, a fourth is one too many.
        for (int i = 1; i <= 4; ++i) {
            m_server.Get(
                "/hop" + std::to_string(i), [i](const httplib::Request&, httplib::Response& res) {
                    res.set_redirect(i == 1 ? "/replays/7.dcr" : "/hop" + std::to_string(i - 1));
                });
        }
        m_server.Get("/passwd", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        m_server.Get("/huge-claimed", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(kHugeBytes, "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         return sendChunk(m_claimedSent, offset, sink);
                                     });
        });
        m_server.Get("/huge-chunked", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [this](size_t offset, httplib::DataSink& sink) {
                                                 return sendChunk(m_chunkedSent, offset, sink);
                                             });
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0) {
            ADD_FAILURE() << "no loopback port for the board";
            return;
        }
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Stopped before it runs, it would never stop.
        while (!m_server.is_running()) {
            std::this_thread::yield();
        }
    }
    ~StandInBoard() { stop(); }
    void stop() {
        if (m_thread.joinable()) {
            m_server.stop();
            m_thread.join();
        }
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    size_t claimedSent() const { return m_claimedSent; }
    size_t chunkedSent() const { return m_chunkedSent; }

  private:
    // Up to 100 MB in chunks, for as long as the client reads.
    static bool sendChunk(std::atomic<size_t>& sent, size_t offset, httplib::DataSink& sink) {
        static const std::string chunk(kChunkBytes, 'D');
        if (offset >= kHugeBytes) {
            sink.done();
            return true;
        }
        const size_t n = std::min(kChunkBytes, kHugeBytes - offset);
        if (!sink.write(chunk.data(), n)) {
            return false;
        }
        sent += n;
        return true;
    }

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<size_t> m_claimedSent{0};
    std::atomic<size_t> m_chunkedSent{0};
};

// A server whose answer is written by hand, byte for byte, for what no well-behaved server
// sends: one connection, its answer in one piece, then (`hold`) no more until the client
// leaves, or the end of the connection.
class RawAnswer {
  public:
    RawAnswer(std::string answer, bool hold) : m_answer(std::move(answer)), m_hold(hold) {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
            listen(m_listener, 1) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
            ADD_FAILURE() << "no loopback port: " << std::strerror(errno);
        }
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~RawAnswer() {
        shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        close(m_listener);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/7.dcr"; }

  private:
    void serve() {
        pollfd p{m_listener, POLLIN, 0};
        if (poll(&p, 1, 30000) != 1) {
            return;
        }
        const int c = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            return;
        }
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            request.append(buf, static_cast<size_t>(n));
        }
        send(c, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
        if (m_hold) {
            // Silent until the client hangs up (or the test has long failed).
            pollfd h{c, POLLIN, 0};
            while (poll(&h, 1, 30000) == 1 && recv(c, buf, sizeof buf, 0) > 0) {
            }
        }
        close(c);
    }

    std::string m_answer;
    bool m_hold;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

std::string header(size_t contentLength) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(contentLength) + "\r\n\r\n";
}

TEST(ReplayFetch, TakesTheReplayThroughUpToThreeRedirects) {
    noProxies();
    StandInBoard board;
    for (const char* path : {"/replays/7.dcr", "/hop3"}) {
        SCOPED_TRACE(path);
        std::vector<unsigned char> bytes;
        std::string why;
        ASSERT_TRUE(fetchReplay(board.url(path), FetchLimits(), bytes, why)) << why;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), corpusGame());
    }
}

TEST(ReplayFetch, RefusesWhatIsNotTheWholeReplay) {
    noProxies();
    constexpr size_t kMB = size_t{1} << 20;
    const struct {
        const char* path;
        const char* says;    // a part of the reason
        size_t mostSent = 0; // for the long answers: what the board may have sent
    } cases[] = {
        {"/nothing-here", "HTTP 404"},
        {"/error", "HTTP 500"},
        {"/empty", "HTTP 204"},
        {"/hop4", "redirects"},
        {"/passwd", "\"file\""},
        // Refused at its header: no more than the connection's buffers took.
        {"/huge-claimed", "larger than 64 MB", 16 * kMB},
        // Refused as the body passes the limit, not once all of it is there.
        {"/huge-chunked", "larger than 64 MB", 90 * kMB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        StandInBoard board;
        std::vector<unsigned char> bytes;
        std::string why;
        EXPECT_FALSE(fetchReplay(board.url(c.path), FetchLimits(), bytes, why));
        EXPECT_TRUE(bytes.empty());
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
        EXPECT_EQ(why.find("root:"), std::string::npos) << why;
        board.stop(); // its handlers done, what they sent is all counted
        if (c.mostSent) {
            const size_t sent = board.claimedSent() + board.chunkedSent();
            EXPECT_LT(sent, c.mostSent) << sent / kMB << " MB sent";
        }
    }
}

TEST(ReplayFetch, RefusesABodyThatBreaksItsContentLengthOrStalls) {
    noProxies();
    const std::string body = corpusGame().substr(0, 1000);
    const struct {
        const char* what;
        std::string answer;
        bool hold;        // the connection stays open after the answer
        const char* says; // a part of the reason, or null: fetched
    } cases[] = {
        {"as announced", header(1000) + body, true, nullptr},
        {"short, then closed", header(5000) + body, false, "sent 1000 of the 5000 bytes"},
        {"longer, then closed", header(400) + body, false, "more than the 400 bytes"},
        {"longer, kept open", header(400) + body, true, "more than the 400 bytes"},
        {"stalled after the headers", header(1000), true, "no byte came for 1 s"},
        {"stalled mid-way", header(5000) + body, true, "no byte came for 1 s"},
    };
    FetchLimits quick;
    quick.stallSeconds = 1; // the stalls are refused in a second, not in the game's ten
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawAnswer server(c.answer, c.hold);
        std::vector<unsigned char> bytes;
        std::string why;
        const bool fetched = fetchReplay(server.url(), quick, bytes, why);
        if (!c.says) {
            EXPECT_TRUE(fetched) << why;
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), body);
            continue;
        }
        EXPECT_FALSE(fetched);
        EXPECT_TRUE(bytes.empty());
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
}

// The real game, run in `folder` with no display and no proxy, its output kept elsewhere.
struct GameRun {
    int status = -1;
    std::string out, err;
};

GameRun runGame(const std::vector<std::string>& args, const std::string& folder) {
    char scratch[] = "/tmp/dodgecrater-urlrun-XXXXXX";
    GameRun run;
    if (!mkdtemp(scratch)) {
        ADD_FAILURE() << "no scratch folder";
        return run;
    }
    const std::string outPath = std::string(scratch) + "/out",
                      errPath = std::string(scratch) + "/err";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        const std::string name = v.substr(0, v.find('='));
        if (name != "DISPLAY" && name.find("proxy") == std::string::npos &&
            name.find("PROXY") == std::string::npos) {
            env.push_back(v);
        }
    }
    std::vector<char*> argv{const_cast<char*>(REAL_GAME)}, envp;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    for (std::string& v : env) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || chdir(folder.c_str()) != 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0) {
            _exit(127);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // Bounded: a game that hangs is killed, and the test fails on its status.
    int status = 0;
    for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited) {
        if (waited == 1200) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    rmdir(scratch);
    return run;
}

// A folder to run the game in, which must hold nothing afterwards.
class EmptyFolder {
  public:
    EmptyFolder() {
        char name[] = "/tmp/dodgecrater-urlcwd-XXXXXX";
        if (mkdtemp(name)) {
            m_path = name;
        }
    }
    ~EmptyFolder() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    const std::string& path() const { return m_path; }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(m_path.c_str())) {
            while (dirent* e = readdir(d)) {
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") {
                    names.push_back(e->d_name);
                }
            }
            closedir(d);
        }
        return names;
    }

  private:
    std::string m_path;
};

TEST(ReplayUrlGame, ChecksARecordingThroughItsAddressAndWritesNothing) {
    noProxies();
    StandInBoard board;
    EmptyFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string address = board.url("/replays/7.dcr");
    const std::string withSecrets =
        "http://ann:secret@" + address.substr(7) + "?token=secret#secret";
    const GameRun run = runGame({"--replay", withSecrets, "--verify", "--json"}, folder.path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("\"verdict\":\"matched\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"file\":\"" + address + "\""), std::string::npos) << run.out;
    const std::vector<unsigned char> game(corpusGame().begin(), corpusGame().end());
    EXPECT_NE(run.out.find("\"sha256\":\"" + sha256Hex(game) + "\""), std::string::npos) << run.out;
    EXPECT_EQ((run.out + run.err).find("secret"), std::string::npos) << run.out << run.err;
    EXPECT_TRUE(folder.entries().empty()) << folder.entries().front();
}

TEST(ReplayUrlGame, ARefusedAddressIsOneLineAndStatusTwoBeforeAnyWindow) {
    noProxies();
    StandInBoard board;
    const std::string port = board.url("").substr(std::string("http://127.0.0.1:").size());
    const struct {
        std::vector<std::string> args;
        const char* says; // on stderr, the whole line
    } cases[] = {
        // Without a display, a window tried first would end the game with status 1.
        {{"--replay", "http://ann:secret@127.0.0.1:" + port + "/nothing?secret"},
         "the server answered HTTP 404, not a replay"},
        {{"--replay", "HTTP://127.0.0.1:" + port + "/passwd", "--verify"}, "\"file\""},
        {{"--replay", "http://127.0.0.1:" + port + "/huge-claimed", "--verify"},
         "larger than 64 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        EmptyFolder folder;
        const GameRun run = runGame(c.args, folder.path());
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_EQ(run.err.rfind("dodgecrater: cannot replay http://127.0.0.1:" + port + "/", 0), 0u)
            << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_EQ(run.err.find("secret"), std::string::npos) << run.err;
        EXPECT_TRUE(folder.entries().empty());
    }
}

} // namespace
