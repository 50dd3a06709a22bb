// run_support.h -- what the tests of online runs share: recordings made by the replay file's
// writer as the game makes them, and a client that creates runs and sends their chunks, at
// their real pace, to one server or to several. Included once by each test program.
#pragma once

#include "server_support.h"

#include "game/replayfile.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ---- a run's recording, made as the game makes one ----

constexpr uint32_t kFrameMs = 16;      // one frame's ticks
constexpr uint32_t kDiffers = 0xD1FFu; // a digest the stand-in game takes as a difference

class Recording {
  public:
    Recording(uint32_t seed, const std::string& version = "1.0.0",
              unsigned format = replayfile::kFormatVersion) {
        replayfile::Header h;
        h.formatVersion = format;
        h.gameVersion = version;
        h.seed = seed;
        m_w.header(h);
        m_w.checkpoint(m_digest);
    }
    // Frames covering `ms` of play; with `pauseAtEnd`, the last of them begins a pause.
    void play(uint64_t ms, bool pauseAtEnd = false) {
        for (uint64_t done = 0; done < ms; done += kFrameMs) {
            replayfile::Frame f;
            f.tickCount = 3;
            m_tick += kFrameMs;
            f.ticks[0] = f.ticks[1] = f.ticks[2] = m_tick;
            if (pauseAtEnd && done + kFrameMs >= ms) {
                f.input = static_cast<uint16_t>(replayfile::PauseCause::Key)
                          << replayfile::kPauseShift;
            }
            m_w.frame(f);
            if (m_w.checkpointDue()) {
                ++m_digest.score;
                m_w.checkpoint(m_digest);
            }
        }
    }
    void pause(uint64_t ms) { m_w.pause(ms); }
    // Frames that take no time at all.
    void stand(int frames) {
        for (int i = 0; i < frames; ++i) {
            replayfile::Frame f;
            f.tickCount = 3;
            f.ticks[0] = f.ticks[1] = f.ticks[2] = m_tick;
            m_w.frame(f);
            if (m_w.checkpointDue()) {
                m_w.checkpoint(m_digest);
            }
        }
    }
    // The next digest is one the replayed game does not reach.
    void differ() { m_digest.clocks = kDiffers; }
    void end(replayfile::Ending how, int32_t finalScore) {
        m_digest.finalScore = finalScore;
        m_w.end(m_digest, how);
    }
    // The bytes made since the last call.
    std::string take() {
        std::string out(m_w.bytes().begin(), m_w.bytes().end());
        m_w.bytes().clear();
        return out;
    }

  private:
    replayfile::Writer m_w;
    replayfile::Digest m_digest;
    uint32_t m_tick = 1000;
};

// ---- a test client ----

Answer exchange(const httplib::Result& r) {
    Answer a;
    if (r) {
        a.status = r->status;
        a.body = json::parse(r->body, nullptr, false);
    }
    return a;
}

Answer createRun(const ServerProcess& s, const std::string& name, bool daily = false) {
    auto c = s.client();
    return exchange(
        c.Post("/api/runs", json({{"name", name}, {"daily", daily}}).dump(), "application/json"));
}

Answer sendChunk(const ServerProcess& s, const std::string& id, const std::string& token,
                 uint64_t offset, const std::string& bytes) {
    auto c = s.client();
    const httplib::Headers h = {{"Authorization", "Bearer " + token}};
    return exchange(c.Post(("/api/runs/" + id + "/frames?offset=" + std::to_string(offset)).c_str(),
                           h, bytes, "application/octet-stream"));
}

// One run as a client plays it: its id, token, seed and the bytes sent so far.
struct Player {
    explicit Player(const ServerProcess& s) : server(s) {}
    const ServerProcess& server;
    std::string id, token;
    uint32_t seed = 0;
    uint64_t sent = 0;
    std::string all; // what was sent
    // The servers its chunks go to in turn, one chunk each; none: the one that created it.
    std::vector<const ServerProcess*> via;
    size_t chunks = 0;

    static Player start(const ServerProcess& s, const std::string& name) {
        const Answer a = createRun(s, name);
        EXPECT_EQ(a.status, 201) << a.body.dump();
        Player r(s);
        if (a.status == 201) {
            r.id = a.body.at("run").get<std::string>();
            r.token = a.body.at("token").get<std::string>();
            r.seed = a.body.at("seed").get<uint32_t>();
        }
        return r;
    }
    Answer send(const std::string& bytes) {
        const ServerProcess& to = via.empty() ? server : *via[chunks++ % via.size()];
        const Answer a = sendChunk(to, id, token, sent, bytes);
        if (a.status == 200) {
            sent += bytes.size();
            all += bytes;
        }
        return a;
    }
    json status() const {
        const json j = getJson(server, "/api/runs/" + id);
        return j.is_object() ? j : json::object();
    }
    // The state once it is no longer `from`, within `wait`.
    json settled(const std::string& from, std::chrono::seconds wait = 60s) const {
        json j = status();
        for (const auto until = Clock::now() + wait;
             j.value("state", "") == from && Clock::now() < until;) {
            std::this_thread::sleep_for(100ms);
            j = status();
        }
        return j;
    }
};

// Plays `r` for `ms` at the real pace, sending what was made every `every`.
void playAtPace(Player& run, Recording& r, uint64_t ms, std::chrono::milliseconds every = 250ms,
                double pace = 1.0) {
    const auto begun = Clock::now();
    uint64_t played = 0;
    while (played < ms) {
        const uint64_t step = std::min<uint64_t>(ms - played, every.count() * pace);
        r.play(step);
        played += step;
        std::this_thread::sleep_until(
            begun + std::chrono::milliseconds(static_cast<int64_t>(played / pace)));
        const Answer a = run.send(r.take());
        if (a.status == 410) {
            return; // ended meanwhile, by its check
        }
        ASSERT_EQ(a.status, 200) << a.body.dump();
        if (a.body.value("state", "") != "playing") {
            return;
        }
    }
}

// The code before the reason's text ("pace" of "pace: ..."); "" with no reason.
inline std::string reasonCode(const json& j) {
    const auto it = j.is_object() ? j.find("reason") : j.end();
    const std::string reason = it != j.end() && it->is_string() ? it->get<std::string>() : "";
    return reason.substr(0, reason.find(':'));
}

} // namespace
