// online_bench.cpp -- what playing online costs a frame: the same scene played offline and
// online, the online game sending to a leaderboard on loopback that takes its run and then
// sits on every chunk without answering. Blocks of frames alternate between the two games
// so that the machine's noise falls on both alike; the figure is their ratio in one run.
#include "game/onlineplay.h"
#include "game/replay.h"
#include "game/startup.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFramesPerBlock = 100;
constexpr int kTickStepMs = 33; // the game clock's step a frame: about a paced frame

// Takes runs, and holds every chunk until the benchmark ends.
class StallingLeaderboard {
  public:
    StallingLeaderboard() {
        m_http.Post("/api/runs", [](const httplib::Request&, httplib::Response& res) {
            res.status = 201;
            res.set_content(
                R"({"run":"0123456789abcdef0123456789abcdef","seed":77,)"
                R"("token":"abababababababababababababababababababababababababababababababab",)"
                R"("deadline":0,"expires_after":30,"version":"1.0.0","day":null})",
                "application/json");
        });
        m_http.Post(R"(/api/runs/[0-9a-f]+/frames)",
                    [this](const httplib::Request&, httplib::Response& res) {
                        std::unique_lock<std::mutex> lock(m_mutex);
                        ++m_stalled;
                        m_over.wait(lock, [this] { return m_done; });
                        res.status = 503;
                    });
        m_port = m_http.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_http.listen_after_bind(); });
        while (!m_http.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~StallingLeaderboard() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_over.notify_all();
        m_http.stop();
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int stalled() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stalled;
    }

  private:
    httplib::Server m_http;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_over;
    bool m_done = false;
    int m_stalled = 0;
    int m_port = 0;
};

Uint32 benchClock(void* context) {
    return *static_cast<Uint32*>(context);
}

struct Game {
    Uint32 clock = 1000;
    std::unique_ptr<GameState> s = std::make_unique<GameState>();
    std::vector<double> ms;
};

void setUp(Game& g) {
    g.s->ticks = benchClock;
    g.s->ticksContext = &g.clock;
    g.s->pacing = false;
    g.s->silent = true;
    g.s->display = DisplayChoice::Window;
}

// One frame, timed; the crate kept in its grace period so that the game goes on.
void timedFrame(Game& g) {
    g.clock += kTickStepMs;
    g.s->tempsPrecedent2 = g.s->tempsActuel2;
    const Clock::time_point start = Clock::now();
    runFrame(*g.s);
    g.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
}

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

} // namespace

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    StallingLeaderboard server;
    Game offline, online;
    setUp(offline);
    setUp(online);
    ReplaySession r;
    OnlineSession o;
    std::string why;
    if (!beginOnline(*online.s, o, r, server.url(), "Bench", false, why)) {
        std::fprintf(stderr, "dodgecrater-online-bench: %s\n", why.c_str());
        return 1;
    }
    if (!openDisplay(*offline.s)) {
        return 1;
    }
    online.s->ecran = offline.s->ecran;
    prepareGame(*offline.s);
    awaitFirstRun(*online.s);
    if (!o.run) {
        std::fprintf(stderr, "dodgecrater-online-bench: the stand-in server gave no run\n");
        return 1;
    }
    prepareGame(*online.s);
    startFirstRun(*online.s);
    for (int b = 0; b < blocks; ++b) {
        for (Game* g : {&offline, &online}) {
            for (int i = 0; i < kFramesPerBlock; ++i) {
                timedFrame(*g);
            }
        }
    }
    const double offMedian = percentile(offline.ms, 0.5), onMedian = percentile(online.ms, 0.5);
    const double offP99 = percentile(offline.ms, 0.99), onP99 = percentile(online.ms, 0.99);
    std::printf("Online frame cost (%d frames each, the server sitting on %d chunk(s) meanwhile)\n",
                blocks * kFramesPerBlock, server.stalled());
    std::printf("  %-26s %10s %10s\n", "game", "median ms", "p99 ms");
    std::printf("  %-26s %10.3f %10.3f\n", "offline", offMedian, offP99);
    std::printf("  %-26s %10.3f %10.3f\n", "online, server stalled", onMedian, onP99);
    std::printf("  ratio online / offline: median %.2f, p99 %.2f\n", onMedian / offMedian,
                onP99 / offP99);
    // Leaving: the end record gets its bounded wait, which the stalled server runs out.
    online.s->continuer = 0;
    finishReplay(*online.s);
    finishOnline(*online.s);
    online.s->iFont.reset();
    online.s->hintFont.reset();
    online.s->ecran = nullptr;
    shutDown(*offline.s);
    return 0;
}
