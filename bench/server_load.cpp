// server_load.cpp -- a bounded load run of dodgecrater-server on loopback: concurrent readers
// of the API and the page while submitters keep the verifier queue full with real games.
// Half the submissions are whole recordings made for this run (each a distinct length of
// play, recorded by dodgecrater-bench --record-fastest), which the server must accept;
// the other half are cut-short copies of the corpus, which it must refuse after checking them.
// Readers run flat out (the server's most), then pausing 100 ms between requests.
// Prints requests a second, median and 99th-percentile latency of GET /api/scores and of the
// page (the replays' board), first with the readers alone, then while the verifiers work;
// replays checked a minute; and whether every accepted score is in the database once the
// server has stopped. One JSON line closes the report; the exit status is 1 when an accepted
// score is missing, a whole recording was refused or none was accepted.
//   dodgecrater-server-load SERVER GAME GAME_DATA CORPUS [READERS] [SECONDS] [RECORDER]
// RECORDER is dodgecrater-bench, by default the one in the folder above this program's.
// With DODGECRATER_LOAD_POSTGRES set to an empty PostgreSQL database's URL, the same run on
// two web servers (readers on the first, submitters on both) and two check workers
// (--role web, --role check) sharing that database.
#include "server/store.h"
#include "server/web.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Latencies {
    std::mutex m;
    std::vector<double> api, page;
    long failed = 0;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Readers for `seconds`: each alternates GET /api/scores and the page of the replays' board
// (the board the submitters fill), as fast as answered, or (pauseMs > 0) with that pause after
// each answer, as people reading a page would.
json readPhase(int port, int readers, double seconds, const char* label, int pauseMs = 0) {
    Latencies lat;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&, r] {
            httplib::Client c("127.0.0.1", port);
            c.set_connection_timeout(10, 0);
            c.set_read_timeout(10, 0);
            std::vector<double> api, page;
            long failed = 0;
            for (int i = r; !stop; ++i) {
                const bool isPage = i % 2 == 1;
                const auto t0 = Clock::now();
                const auto res = c.Get(isPage ? "/?board=replays" : "/api/scores?limit=20");
                const double ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                if (!res || res->status != 200) {
                    ++failed;
                    continue;
                }
                (isPage ? page : api).push_back(ms);
                if (pauseMs > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                }
            }
            std::lock_guard<std::mutex> lock(lat.m);
            lat.api.insert(lat.api.end(), api.begin(), api.end());
            lat.page.insert(lat.page.end(), page.begin(), page.end());
            lat.failed += failed;
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : threads) {
        t.join();
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    const double rps = static_cast<double>(lat.api.size() + lat.page.size()) / took;
    std::printf("%-34s %8.0f req/s  api median %6.2f ms p99 %6.2f ms  page median %6.2f ms "
                "p99 %6.2f ms  failed %ld\n",
                label, rps, percentile(lat.api, 0.5), percentile(lat.api, 0.99),
                percentile(lat.page, 0.5), percentile(lat.page, 0.99), lat.failed);
    return {{"requests_per_s", rps},
            {"api_median_ms", percentile(lat.api, 0.5)},
            {"api_p99_ms", percentile(lat.api, 0.99)},
            {"page_median_ms", percentile(lat.page, 0.5)},
            {"page_p99_ms", percentile(lat.page, 0.99)},
            {"failed", lat.failed}};
}

// Runs a program to its end with the server's environment; true when it exited 0.
bool run(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

constexpr int kRecordings = 24; // whole recordings made for the submitters

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: dodgecrater-server-load SERVER GAME GAME_DATA CORPUS "
                             "[READERS] [SECONDS] [RECORDER]\n");
        return 2;
    }
    const std::string serverPath = argv[1], game = argv[2], data = argv[3], corpus = argv[4];
    const int readers = argc > 5 ? std::max(1, std::atoi(argv[5])) : 100;
    const double seconds = argc > 6 ? std::max(2, std::atoi(argv[6])) : 20;
    std::string recorder = argc > 7 ? argv[7] : "";
    if (recorder.empty()) {
        const std::string self = argv[0];
        const size_t slash = self.rfind('/');
        recorder = (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) +
                   "/../dodgecrater-bench";
    }

    char dir[] = "/tmp/dodgecrater-load-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        return 1;
    }
    const char* postgres = std::getenv("DODGECRATER_LOAD_POSTGRES");
    const bool cluster = postgres != nullptr && *postgres != '\0';
    const std::string database = cluster ? postgres : std::string(dir) + "/scores.sqlite";
    {
        // A board of 1,000 scores to read (made here, not checked: only their reading counts).
        server::Store store(database);
        for (int i = 0; i < 1000; ++i) {
            server::NewScore s;
            s.name = "reader fixture " + std::to_string(i);
            s.score = (i * 7919) % 5000;
            s.gameFrames = s.gamePlayTimeMs = s.frames = s.playTimeMs = 1000;
            s.gameVersion = "1.0.0";
            s.sha256 = server::sha256Hex(std::to_string(i));
            s.submittedAt = 1700000000 + i;
            store.add(s, "x");
        }
    }

    // Whole recordings for the submitters, each of a different length, so each is accepted once.
    std::vector<std::string> recordings;
    for (int i = 0; i < kRecordings; ++i) {
        const std::string file = std::string(dir) + "/whole-" + std::to_string(i) + ".dcr";
        const std::string frames = std::to_string(800 + 41 * i);
        if (!run({recorder, "--record-fastest", file, frames})) {
            std::fprintf(stderr, "dodgecrater-server-load: %s --record-fastest failed\n",
                         recorder.c_str());
            return 1;
        }
        recordings.push_back(readFile(file));
    }

    // One server process with `extra` options: its pid and port (0: it did not start).
    const auto start = [&](std::vector<std::string> extra) -> std::pair<pid_t, int> {
        int err[2];
        if (pipe(err) != 0) {
            return {-1, 0};
        }
        std::vector<std::string> args = {serverPath, "--listen",     "127.0.0.1:0", "--database",
                                         database,   "--game",       game,          "--game-data",
                                         data,       "--per-minute", "1000000",     "--queue",
                                         "4",        "--threads",    "128"};
        args.insert(args.end(), extra.begin(), extra.end());
        const pid_t child = fork();
        if (child == 0) {
            dup2(err[1], 2);
            close(err[0]);
            std::vector<char*> argvv;
            for (auto& a : args) {
                argvv.push_back(a.data());
            }
            argvv.push_back(nullptr);
            execv(argvv[0], argvv.data());
            _exit(127);
        }
        close(err[1]);
        int at = 0;
        std::string text;
        char buf[512];
        ssize_t n;
        while (at == 0 && (n = read(err[0], buf, sizeof buf)) > 0) {
            text.append(buf, static_cast<size_t>(n));
            const size_t found = text.find("listening on http://127.0.0.1:");
            if (found != std::string::npos && text.find('/', found + 30) != std::string::npos) {
                at = std::atoi(text.c_str() + found + 30);
            }
        }
        std::thread([fd = err[0]] {
            char b[512];
            while (read(fd, b, sizeof b) > 0) {
            }
        }).detach();
        if (at == 0) {
            std::cerr << text;
        }
        return {child, at};
    };
    std::vector<std::pair<pid_t, int>> servers;
    if (cluster) {
        for (const char* role : {"web", "web", "check", "check"}) {
            servers.push_back(start({"--role", role, "--workers", "1"}));
        }
    } else {
        servers.push_back(start({}));
    }
    const int port = servers[0].second;
    // Submitters post to the web servers in turn.
    std::vector<int> webPorts = {port};
    if (cluster) {
        webPorts.push_back(servers[1].second);
    }
    for (const auto& [p, at] : servers) {
        if (at == 0) {
            return 1;
        }
    }
    unsigned cores = std::thread::hardware_concurrency();
    std::printf("dodgecrater-server load run: %d readers, %.0f s a phase, %u cores, loopback "
                "port %d%s\n",
                readers, seconds, cores, port,
                cluster ? "; two web servers and two check workers on PostgreSQL" : "");

    json report = {{"readers", readers}, {"seconds", seconds}, {"cluster", cluster}};
    report["readers_alone"] = readPhase(port, readers, seconds / 2, "readers alone");

    // Submitters: more than the workers and the queue hold, so the queue stays full.
    const std::string base = readFile(corpus + "/heal.dcr");
    std::atomic<bool> stop{false};
    std::atomic<long> checked{0}, accepted{0}, queueFull{0}, wholeRefused{0}, other{0};
    std::atomic<size_t> cut{base.size() / 4}, nextWhole{0}, turn{0};
    std::mutex idsMutex;
    std::vector<std::pair<long, std::string>> ids;
    std::vector<std::thread> submitters;
    const auto subStart = Clock::now();
    for (int t = 0; t < 8; ++t) {
        submitters.emplace_back([&, t] {
            httplib::Client c("127.0.0.1", webPorts[static_cast<size_t>(t) % webPorts.size()]);
            c.set_read_timeout(300, 0);
            while (!stop) {
                // Every other submission a whole recording not sent yet, while there are any.
                size_t whole = recordings.size();
                if (turn++ % 2 == 0) {
                    whole = nextWhole++;
                }
                std::string replay;
                if (whole < recordings.size()) {
                    replay = recordings[whole];
                } else {
                    const size_t len = cut++ % base.size() + 64;
                    replay = base.substr(0, std::min(len, base.size()));
                }
                httplib::MultipartFormDataItems form = {
                    {"name", "load", "", ""},
                    {"replay", replay, "r.dcr", "application/octet-stream"}};
                // A full queue (or, in the store's, this address's share taken): the same
                // replay again a little later.
                int status = 0;
                json body;
                std::string reason, answer = "no answer";
                const auto full = [&reason] { return reason == "queue_full" || reason == "busy"; };
                do {
                    if (full()) {
                        ++queueFull;
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    }
                    const auto res = c.Post("/api/scores", form);
                    status = res ? res->status : 0;
                    answer = res ? res->body : "no answer";
                    body = json::parse(answer, nullptr, false);
                    reason = body.is_object() ? body.value("reason", "") : "";
                } while (full() && !stop);
                if (full()) {
                    break;
                }
                if (status == 201 && body.is_object() &&
                    body.value("sha256", "") == server::sha256Hex(replay)) {
                    ++checked;
                    ++accepted;
                    std::lock_guard<std::mutex> lock(idsMutex);
                    ids.emplace_back(body["id"].get<long>(), body["sha256"].get<std::string>());
                } else if (whole < recordings.size()) {
                    ++wholeRefused;
                    std::fprintf(stderr, "a whole recording was not accepted: %s\n",
                                 answer.c_str());
                } else if (reason == "cut_short" || reason == "not_verified" ||
                           reason == "unusable") {
                    ++checked;
                } else {
                    ++other;
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(3)); // the queue fills
    report["while_verifying"] = readPhase(port, readers, seconds, "readers while both verify");
    report["while_verifying_paced"] =
        readPhase(port, readers, seconds, "same, each reader pausing 100 ms", 100);
    stop = true;
    for (auto& t : submitters) {
        t.join();
    }
    const double subMinutes = std::chrono::duration<double>(Clock::now() - subStart).count() / 60;
    const double perMinute = static_cast<double>(checked) / subMinutes;
    std::printf("replays checked: %ld in %.1f s = %.1f a minute (%ld accepted, %ld whole "
                "recordings refused, %ld refused for a full queue, %ld other)\n",
                checked.load(), subMinutes * 60, perMinute, accepted.load(), wholeRefused.load(),
                queueFull.load(), other.load());
    report["replays_checked_per_minute"] = perMinute;
    report["accepted"] = accepted.load();
    report["whole_recordings_refused"] = wholeRefused.load();
    report["queue_full_refusals"] = queueFull.load();

    // Every accepted score is served, and is in the database once the server has stopped.
    httplib::Client c("127.0.0.1", port);
    long lost = 0;
    for (const auto& [id, sha] : ids) {
        const auto res = c.Get(("/api/scores/" + std::to_string(id)).c_str());
        const json body = res ? json::parse(res->body, nullptr, false) : json();
        if (!body.is_object() || body.value("sha256", "") != sha) {
            ++lost;
        }
    }
    for (const auto& [p, at] : servers) {
        kill(p, SIGTERM);
        int status = 0;
        waitpid(p, &status, 0);
    }
    {
        server::Store store(database);
        for (const auto& [id, sha] : ids) {
            const auto row = store.get(id);
            if (!row || row->sha256 != sha) {
                ++lost;
            }
        }
    }
    std::printf("accepted scores lost (served, then stored): %ld of %zu\n", lost, 2 * ids.size());
    report["accepted_lost"] = lost;
    std::printf("%s\n", report.dump().c_str());
    std::filesystem::remove_all(dir); // the board, its replays and the recordings made here
    return lost == 0 && wholeRefused == 0 && !ids.empty() ? 0 : 1;
}
