// fake_leaderboard.h -- a leaderboard on 127.0.0.1 that keeps a run's chunks as the real one
// does (appends at "received", a gap or a differing overlap refused) and can fail, forget,
// or hold its answers, for the online client's tests.
#ifndef DODGECRATER_TESTS_ONLINE_FAKE_LEADERBOARD_H
#define DODGECRATER_TESTS_ONLINE_FAKE_LEADERBOARD_H

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeLeaderboard {
  public:
    // Run n (from 0) is called runId(n).
    static std::string runId(size_t n) {
        char id[33];
        std::snprintf(id, sizeof id, "%032zx", n + 0xabc0);
        return id;
    }
    static constexpr const char* kToken =
        "feedfacefeedfacefeedfacefeedfacefeedfacefeedfacefeedfacefeedface";
    static constexpr unsigned kSeed = 4000000123u; // above 2^31: read as unsigned

    struct Chunk {
        uint64_t offset;
        size_t size;
        int status;
    };

    // What the fake does; set before or during a test, under `mutex`.
    std::mutex mutex;
    int failNextChunks = 0;           // answer 500 to this many chunks
    bool forgetAtSecondChunk = false; // lose what it holds when the second chunk comes
    bool holdRuns = false;            // POST /api/runs waits until released
    bool holdChunks = false;          // chunks wait until released
    std::string verdict = R"({"state":"ranked","rank":4,"of":120,"best":87,"score":50})";

    // What it saw.
    std::vector<std::string> runs;              // each run's recording as it holds it
    std::string& bytes() { return runs.at(0); } // the first run's
    std::vector<Chunk> chunks;
    int runsAsked = 0;
    int heldNow = 0; // requests waiting on a hold
    std::string lastRunBody;

    FakeLeaderboard() {
        http.Post("/api/runs", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock<std::mutex> lock(mutex);
            ++runsAsked;
            lastRunBody = req.body;
            hold(lock, holdRuns);
            runs.emplace_back();
            nlohmann::json j = {{"run", runId(runs.size() - 1)},
                                {"seed", kSeed},
                                {"token", kToken},
                                {"deadline", 0},
                                {"expires_after", 30},
                                {"version", "1.0.0"},
                                {"day", nullptr}};
            res.status = 201;
            res.set_content(j.dump(), "application/json");
        });
        http.Post(R"(/api/runs/([0-9a-f]+)/frames)",
                  [this](const httplib::Request& req, httplib::Response& res) {
                      std::unique_lock<std::mutex> lock(mutex);
                      hold(lock, holdChunks);
                      takeChunk(req, res, std::stoul(req.matches[1].str(), nullptr, 16) - 0xabc0);
                  });
        http.Get(R"(/api/runs/([0-9a-f]+))",
                 [this](const httplib::Request&, httplib::Response& res) {
                     std::lock_guard<std::mutex> lock(mutex);
                     res.set_content(verdict, "application/json");
                 });
        port = http.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    ~FakeLeaderboard() {
        release();
        http.stop();
        thread.join();
    }

    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            holdRuns = holdChunks = false;
        }
        released.notify_all();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }

    int port = 0;

  private:
    void hold(std::unique_lock<std::mutex>& lock, bool& flag) {
        ++heldNow;
        released.wait(lock, [&flag] { return !flag; });
        --heldNow;
    }

    void answer(httplib::Response& res, int status, nlohmann::json j, uint64_t offset,
                size_t size) {
        res.status = status;
        res.set_content(j.dump(), "application/json");
        chunks.push_back({offset, size, status});
    }

    void takeChunk(const httplib::Request& req, httplib::Response& res, size_t run) {
        if (run >= runs.size()) {
            res.status = 404;
            return;
        }
        std::string& bytes = runs[run];
        const uint64_t offset = std::stoull(req.get_param_value("offset"));
        const size_t size = req.body.size();
        if (req.get_header_value("Authorization") != std::string("Bearer ") + kToken) {
            return answer(res, 403, {{"error", "bad_token"}}, offset, size);
        }
        if (failNextChunks > 0) {
            --failNextChunks;
            return answer(res, 500, {{"error", "internal"}}, offset, size);
        }
        if (forgetAtSecondChunk && chunks.size() == 1) {
            bytes.clear();
        }
        if (offset > bytes.size()) {
            return answer(res, 409, {{"error", "gap"}, {"received", bytes.size()}}, offset, size);
        }
        const size_t overlap = std::min<size_t>(size, bytes.size() - offset);
        if (bytes.compare(offset, overlap, req.body, 0, overlap) != 0) {
            return answer(res, 409, {{"error", "overlap"}, {"received", bytes.size()}}, offset,
                          size);
        }
        bytes.append(req.body, overlap, std::string::npos);
        answer(res, 200, {{"received", bytes.size()}, {"state", "playing"}}, offset, size);
    }

    httplib::Server http;
    std::thread thread;
    std::condition_variable released;
};

#endif
