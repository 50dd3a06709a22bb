// server_watch.cpp -- `dodgecrater --watch` against the real server on loopback, run under an
// X server of its own: a real run sent at its real pace while the game watches it, and a
// server that stops answering in the middle of a run.
#include "server_support.h"

#include "game/replayfile.h"

#include <cstdlib>
#include <libgen.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A run as its player's client holds it.
struct OpenRun {
    std::string id, token;
    uint32_t seed = 0;
};

OpenRun createRun(const ServerProcess& s, const std::string& name) {
    auto c = s.client();
    const auto r =
        c.Post("/api/runs", json({{"name", name}, {"daily", false}}).dump(), "application/json");
    OpenRun run;
    EXPECT_TRUE(r && r->status == 201) << (r ? r->body : "no answer");
    if (r && r->status == 201) {
        const json j = json::parse(r->body);
        run.id = j.at("run").get<std::string>();
        run.token = j.at("token").get<std::string>();
        run.seed = j.at("seed").get<uint32_t>();
    }
    return run;
}

// A recording made by the game's own recorder on the run's seed, the crate idle until its
// game over; and its recorded play time.
std::string recordRun(const OpenRun& run, const std::string& dir, double& playMs) {
    const std::string file = dir + "/run.dcr";
    const std::string record = std::string(BENCH) + " --record-run " + file + " " +
                               std::to_string(run.seed) + " > /dev/null";
    EXPECT_EQ(std::system(record.c_str()), 0);
    const std::string bytes = readFile(file);
    replayfile::Replay r;
    std::string why;
    EXPECT_TRUE(r.read(std::vector<uint8_t>(bytes.begin(), bytes.end()), why)) << why;
    playMs = static_cast<double>(r.recordedPlayMs());
    return bytes;
}

// Sends `bytes` in proportion to the time gone by since `begun`, as a client playing it
// would, up to the share `upToShare` of them.
void sendAtPace(const ServerProcess& s, const OpenRun& run, const std::string& bytes, double playMs,
                double upToShare = 1.0) {
    auto c = s.client();
    const httplib::Headers auth = {{"Authorization", "Bearer " + run.token}};
    const size_t last = static_cast<size_t>(bytes.size() * upToShare);
    const auto begun = Clock::now();
    for (size_t sent = 0; sent < last;) {
        std::this_thread::sleep_for(500ms);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
        const size_t upTo = std::min(last, static_cast<size_t>(bytes.size() * ms / playMs));
        const auto r =
            c.Post(("/api/runs/" + run.id + "/frames?offset=" + std::to_string(sent)).c_str(), auth,
                   bytes.substr(sent, upTo - sent), "application/octet-stream");
        ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
        sent = upTo;
    }
}

// The game watching a run, with its overlay's lines and its stderr in files.
class WatchingGame {
  public:
    WatchingGame(const std::string& url, const std::string& dir, const std::string& tag = "watch")
        : m_hud(dir + "/" + tag + ".hud"), m_err(dir + "/" + tag + ".err") {
        std::string data = GAME_DATA;
        const std::string folder = dirname(data.data()); // where data/ is
        m_pid = fork();
        if (m_pid == 0) {
            setenv("DODGECRATER_HUD_LOG", m_hud.c_str(), 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            const int err = open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int null = open("/dev/null", O_WRONLY);
            if (err < 0 || null < 0 || chdir(folder.c_str()) != 0) {
                _exit(127);
            }
            dup2(err, 2);
            dup2(null, 1);
            execl(REAL_GAME, REAL_GAME, "--watch", url.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~WatchingGame() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // Whether the overlay showed `line` within `wait`.
    bool showed(const std::string& line, std::chrono::seconds wait) {
        for (const auto until = Clock::now() + wait; Clock::now() < until;) {
            if (("\n" + readFile(m_hud)).find("\n" + line + "\n") != std::string::npos) {
                return true;
            }
            if (!running()) {
                return false;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    bool running() { return m_pid > 0 && waitpid(m_pid, &m_status, WNOHANG) == 0; }
    // Escape in its window; its exit status, or -1 if it is still there after `wait`.
    int escape(std::chrono::seconds wait = 15s) {
        std::system("xdotool search --name '^Dodgecrater$' key Escape > /dev/null 2>&1");
        for (const auto until = Clock::now() + wait; Clock::now() < until;) {
            if (waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
            }
            std::this_thread::sleep_for(100ms);
        }
        return -1;
    }
    std::string stderrText() const { return readFile(m_err); }
    std::string hudText() const { return readFile(m_hud); }

  private:
    pid_t m_pid = -1;
    int m_status = 0;
    std::string m_hud, m_err;
};

class WatchTest : public FreshSqlite {
  protected:
    std::string dir() const { return database.substr(0, database.rfind('/')); }
    std::string urlOf(const ServerProcess& s, const OpenRun& run) const {
        return "http://127.0.0.1:" + std::to_string(s.port) + "/api/runs/" + run.id;
    }
};

TEST_F(WatchTest, ARunWatchedWhilePlayedShowsLiveMatchesItsDigestsAndEndsWithItsRank) {
    ServerProcess s(database, REAL_GAME);
    ASSERT_GT(s.port, 0) << s.log();
    // The idle crate's game lasts as long as the server's seed lets it (about 8 to 21 s of
    // play): a run under 8 s is left to expire and another is asked for, at most three in
    // all, within the four runs an address may hold open.
    OpenRun run;
    double playMs = 0;
    std::string bytes;
    for (int attempt = 0; attempt < 3 && playMs <= 8000; ++attempt) {
        run = createRun(s, "Ann");
        bytes = recordRun(run, dir(), playMs);
    }
    ASSERT_GT(playMs, 8000);
    std::thread player([&] { sendAtPace(s, run, bytes, playMs); });
    std::this_thread::sleep_for(1500ms);
    WatchingGame game(urlOf(s, run), dir());
    const bool live = game.showed("Live", 30s);
    const bool ranked = game.showed("End of run: rank 1, Esc to quit", 180s);
    player.join();
    EXPECT_TRUE(live) << game.hudText() << game.stderrText();
    EXPECT_TRUE(ranked) << game.hudText() << game.stderrText() << s.log();
    EXPECT_EQ(game.escape(), 0) << game.stderrText();
    EXPECT_EQ(game.stderrText().find("differs"), std::string::npos) << game.stderrText();

    // Once it has ended, the same address plays it as a replay does.
    WatchingGame again(urlOf(s, run), dir(), "again");
    EXPECT_TRUE(again.showed("End of replay: Esc to quit", 90s)) << again.hudText();
    EXPECT_NE(again.hudText().find("Replay\n"), std::string::npos) << again.hudText();
    EXPECT_EQ(again.hudText().find("Live"), std::string::npos) << again.hudText();
    EXPECT_EQ(again.escape(), 0) << again.stderrText();
}

TEST_F(WatchTest, AServerThatStopsAnsweringIsWaitedForAndEscapeStillQuits) {
    ServerProcess s(database, REAL_GAME);
    ASSERT_GT(s.port, 0) << s.log();
    const OpenRun run = createRun(s, "Bob");
    double playMs = 0;
    const std::string bytes = recordRun(run, dir(), playMs);
    ASSERT_GT(playMs, 8000);
    // Six seconds of play or so: enough for the game to show some of it, three behind.
    const double share = 6000 / playMs;
    std::thread player([&] { sendAtPace(s, run, bytes, playMs, share); });
    std::this_thread::sleep_for(1500ms);
    WatchingGame game(urlOf(s, run), dir());
    player.join();
    EXPECT_TRUE(game.showed("Live", 30s)) << game.hudText() << game.stderrText();
    s.signal(SIGSTOP); // it accepts connections and answers none
    std::this_thread::sleep_for(5s);
    EXPECT_TRUE(game.running()) << game.stderrText();
    EXPECT_EQ(game.escape(), 0) << game.stderrText();
    s.signal(SIGCONT);
}

} // namespace
