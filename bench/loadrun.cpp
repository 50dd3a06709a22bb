// loadrun.cpp -- dodgecrater-load: N online runs played at once against one or more
// leaderboard servers, each sent as a player's game sends it (its recording in slices at
// the pace it was played, a chunk every interval, then the whole with its end), while R
// readers read the page once a second. Every run and every reader comes from a loopback
// address of its own (127.0.0.2 on, at most 4 runs an address), so that the server's bound
// on the runs of one address is not what is measured. Prints the latency of the chunks and
// of the page reads, each run's time from its last chunk's answer to its verdict, and the
// verdicts; with --json as one JSON object.
//   dodgecrater-load --server URL [--server URL...] --recording FILE [--runs N]
//                    [--readers R] [--interval-ms MS] [--names PREFIX] [--json]
//                    [--verdict-seconds S]
// The exit status is 0 only if every run reached a verdict and no request failed.
#include "game/replayfile.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

namespace {

constexpr int kRunsPerAddress = 4;        // the server's bound on one address's open runs
constexpr long kRequestTimeoutMs = 30000; // a request unanswered this long has failed
constexpr auto kPollEvery = std::chrono::milliseconds(100);
constexpr auto kReadEvery = std::chrono::seconds(1);
constexpr size_t kMaxAnswerBytes = 1 << 20; // the page is the largest answer
constexpr int kMostFailuresShown = 20;      // failed requests told on stderr, the rest counted

struct Options {
    std::vector<std::string> servers;
    std::string recording;
    int runs = 10;
    int readers = 10;
    long intervalMs = 2000; // the game sends what it recorded at least this often
    std::string names = "load";
    bool json = false;
    long verdictSeconds = 600;
};

// One slice of the recording: sent `atMs` after the run's creation, it makes the bytes
// received so far `upTo`.
struct Slice {
    long atMs;
    size_t upTo;
};

struct Reply {
    bool answered = false;
    long status = 0;
    std::string body;
    double ms = 0;
    std::string error; // curl's, when no answer came
};

size_t keep(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    if (body->size() + size * count > kMaxAnswerBytes) {
        return 0;
    }
    body->append(data, size * count);
    return size * count;
}

// One request from the local address `from`. `body` null: a GET.
Reply request(CURL* c, const std::string& url, const std::string& from, const std::string* body,
              const char* contentType, const std::string& token) {
    Reply r;
    curl_easy_reset(c);
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    if (contentType) {
        headers = curl_slist_append(headers, (std::string("Content-Type: ") + contentType).c_str());
    }
    if (!token.empty()) {
        headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
    }
    const std::string local = "host!" + from;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_INTERFACE, local.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kRequestTimeoutMs);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    if (body) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    const auto begun = Clock::now();
    const CURLcode code = curl_easy_perform(c);
    r.ms = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
    curl_slist_free_all(headers);
    if (code == CURLE_OK) {
        r.answered = true;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    } else {
        r.error = curl_easy_strerror(code);
    }
    return r;
}

// The loopback address number `k` (from 0): 127.0.0.2, 127.0.0.3, ... 127.0.0.254, then
// 127.0.1.1 and on, never a last byte of 0 or 255.
std::string loopbackAddress(int k) {
    constexpr int kUsable = 254; // last bytes 1 to 254
    const int m = k + 1;         // 127.0.0.1 is the servers' own
    const int block = m / kUsable;
    return "127." + std::to_string((block >> 8) & 255) + "." + std::to_string(block & 255) + "." +
           std::to_string(m % kUsable + 1);
}

// What a start of the recording holds, read as the server reads the bytes of a run so far.
struct Prefix {
    bool read = false;
    uint64_t playMs = 0; // the frames' play and the pauses that ended, as the pace rule counts
    uint64_t frames = 0;
    size_t records = 0; // digests and pause lengths
};

Prefix readPrefix(const std::vector<uint8_t>& all, size_t n) {
    replayfile::Replay r;
    std::string why;
    Prefix p;
    if (r.read(std::vector<uint8_t>(all.begin(), all.begin() + static_cast<long>(n)), why, true)) {
        p = {true, r.recordedPlayMs() + r.pauseMs(), r.frameCount(),
             r.checkpoints().size() + r.pauses().size()};
    }
    return p;
}

// The longest start of `all` that ends on a record and holds at most `t` ms of play.
size_t cutAt(const std::vector<uint8_t>& all, uint64_t t) {
    // Play only grows with the bytes; before the start's digest nothing reads, which is no play.
    size_t lo = 0, hi = all.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo + 1) / 2;
        const Prefix p = readPrefix(all, mid);
        if (!p.read || p.playMs <= t) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    // Then back to the end of its last whole record: the shortest start that reads the same.
    const Prefix whole = readPrefix(all, lo);
    if (!whole.read) {
        return 0;
    }
    size_t a = 0, b = lo;
    while (a < b) {
        const size_t mid = a + (b - a) / 2;
        const Prefix p = readPrefix(all, mid);
        if (p.read && p.frames == whole.frames && p.records == whole.records) {
            b = mid;
        } else {
            a = mid + 1;
        }
    }
    return a;
}

// The recording cut once for every run: a slice at each interval while the game is played,
// then the whole file at the moment its game ended.
std::vector<Slice> slicesOf(const std::vector<uint8_t>& all, uint64_t playMs, long intervalMs) {
    std::vector<Slice> slices;
    for (long t = 0; static_cast<uint64_t>(t) < playMs; t += intervalMs) {
        slices.push_back({t, cutAt(all, static_cast<uint64_t>(t))});
    }
    slices.push_back({static_cast<long>(playMs), all.size()});
    return slices;
}

struct Summary {
    std::mutex m;
    std::vector<double> chunkMs, pageMs, lagMs;
    long ranked = 0, duplicate = 0, refused = 0, noVerdict = 0, failed = 0;
    std::map<std::string, long> reasons; // of the refusals other than duplicates
    void fail(const std::string& what) {
        std::lock_guard<std::mutex> lock(m);
        if (++failed <= kMostFailuresShown) {
            std::cerr << "dodgecrater-load: " << what << "\n";
        }
    }
};

struct Shared {
    Options o;
    std::vector<uint8_t> recording;
    uint32_t seed = 0;
    std::vector<Slice> slices;
    Summary sum;
    std::atomic<bool> stop{false}; // a run's seed is not the recording's: nothing is measured
    std::mutex seedMutex;
    std::string seedProblem;
    std::atomic<int> runsLeft{0};
    std::mutex doneMutex;
    std::condition_variable done;
};

// A string field of an answer, empty when it is missing or not a string.
std::string text(const json& j, const char* key) {
    const auto it = j.is_object() ? j.find(key) : j.end();
    return j.is_object() && it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

std::string describe(const Reply& r) {
    return r.answered ? "status " + std::to_string(r.status) + " " + r.body.substr(0, 200)
                      : "no answer (" + r.error + ")";
}

void playRun(Shared& s, int i) {
    const Options& o = s.o;
    const size_t servers = o.servers.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(o.intervalMs * i / o.runs));
    CURL* c = curl_easy_init();
    const std::string from = loopbackAddress(i / kRunsPerAddress);
    const std::string ask =
        json{{"name", o.names + "-" + std::to_string(i + 1)}, {"daily", true}}.dump();
    bool verdict = false;
    if (!s.stop) {
        const Reply made =
            request(c, o.servers[i % servers] + "/api/runs", from, &ask, "application/json", "");
        const json answer = json::parse(made.body, nullptr, false);
        const auto created = Clock::now();
        if (!made.answered || made.status != 201 || !answer.is_object() ||
            text(answer, "run").empty() || !answer.value("seed", json()).is_number_unsigned()) {
            s.sum.fail("run " + std::to_string(i + 1) + " not created: " + describe(made));
        } else if (answer["seed"].get<uint64_t>() != s.seed) {
            std::lock_guard<std::mutex> lock(s.seedMutex);
            if (!s.stop.exchange(true)) {
                s.seedProblem = "the recording was made for seed " + std::to_string(s.seed) +
                                " but the server's run has seed " +
                                std::to_string(answer["seed"].get<uint64_t>()) +
                                ": record one for the day's seed";
            }
        } else {
            const std::string id = text(answer, "run"), token = text(answer, "token");
            size_t received = 0;
            bool over = false; // the server took no more: the run was refused on the way
            Clock::time_point lastAnswer = created;
            for (size_t k = 0; k < s.slices.size() && !over && !s.stop; ++k) {
                std::this_thread::sleep_until(created +
                                              std::chrono::milliseconds(s.slices[k].atMs));
                const std::string chunk(s.recording.begin() + static_cast<long>(received),
                                        s.recording.begin() + static_cast<long>(s.slices[k].upTo));
                const Reply r = request(c,
                                        o.servers[k % servers] + "/api/runs/" + id +
                                            "/frames?offset=" + std::to_string(received),
                                        from, &chunk, "application/octet-stream", token);
                lastAnswer = Clock::now();
                if (r.answered) {
                    std::lock_guard<std::mutex> lock(s.sum.m);
                    s.sum.chunkMs.push_back(r.ms);
                }
                const json a = json::parse(r.body, nullptr, false);
                if (r.answered && r.status == 200 && a.is_object() &&
                    a.value("received", json()).is_number_unsigned()) {
                    received = std::min(s.recording.size(), a["received"].get<size_t>());
                } else if (r.answered && r.status == 410) {
                    over = true;
                } else {
                    s.sum.fail("run " + std::to_string(i + 1) + " chunk " + std::to_string(k + 1) +
                               ": " + describe(r));
                }
            }
            // The verdict, asked for as the game asks (here ten times as often, for the lag).
            const auto giveUp = lastAnswer + std::chrono::seconds(o.verdictSeconds);
            for (size_t k = 0; !s.stop && Clock::now() < giveUp; ++k) {
                const Reply r = request(c, o.servers[k % servers] + "/api/runs/" + id, from,
                                        nullptr, nullptr, "");
                const json a = json::parse(r.body, nullptr, false);
                const std::string state = text(a, "state");
                if (!r.answered || r.status != 200) {
                    s.sum.fail("run " + std::to_string(i + 1) + " poll: " + describe(r));
                } else if (state == "ranked" || state == "refused" || state == "expired") {
                    const double lag =
                        std::chrono::duration<double, std::milli>(Clock::now() - lastAnswer)
                            .count();
                    const std::string reason = state == "expired"          ? "expired"
                                               : text(a, "reason").empty() ? "no reason"
                                                                           : text(a, "reason");
                    std::lock_guard<std::mutex> lock(s.sum.m);
                    s.sum.lagMs.push_back(lag);
                    if (state == "ranked") {
                        ++s.sum.ranked;
                    } else if (reason.compare(0, 9, "duplicate") == 0) {
                        ++s.sum.duplicate;
                    } else {
                        ++s.sum.refused;
                        ++s.sum.reasons[reason];
                    }
                    verdict = true;
                    break;
                }
                std::this_thread::sleep_for(kPollEvery);
            }
        }
    }
    curl_easy_cleanup(c);
    if (!verdict && !s.stop) {
        std::lock_guard<std::mutex> lock(s.sum.m);
        ++s.sum.noVerdict;
    }
    if (--s.runsLeft == 0) {
        std::lock_guard<std::mutex> lock(s.doneMutex);
        s.done.notify_all();
    }
}

void readPage(Shared& s, int j) {
    CURL* c = curl_easy_init();
    const std::string from =
        loopbackAddress((s.o.runs + kRunsPerAddress - 1) / kRunsPerAddress + j);
    for (size_t k = static_cast<size_t>(j);; ++k) {
        const Reply r =
            request(c, s.o.servers[k % s.o.servers.size()] + "/", from, nullptr, nullptr, "");
        if (r.answered && r.status == 200) {
            std::lock_guard<std::mutex> lock(s.sum.m);
            s.sum.pageMs.push_back(r.ms);
        } else {
            s.sum.fail("reader " + std::to_string(j + 1) + ": " + describe(r));
        }
        std::unique_lock<std::mutex> lock(s.doneMutex);
        if (s.done.wait_for(lock, kReadEvery, [&s] { return s.runsLeft == 0; })) {
            break;
        }
    }
    curl_easy_cleanup(c);
}

// The nearest-rank percentile, 0 of nothing.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())));
    return v[std::max<size_t>(rank, 1) - 1];
}

json spread(const std::vector<double>& v) {
    const auto round = [](double x) { return std::round(x * 10) / 10; };
    return {{"median", round(percentile(v, 0.5))},
            {"p99", round(percentile(v, 0.99))},
            {"max", round(percentile(v, 1.0))},
            {"count", v.size()}};
}

int usage() {
    std::fprintf(stderr,
                 "usage: dodgecrater-load --server URL [--server URL...] --recording FILE\n"
                 "       [--runs N] [--readers R] [--interval-ms MS] [--names PREFIX] [--json]\n"
                 "       [--verdict-seconds S]\n");
    return 2;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        const auto number = [&](long lowest, long highest, long& out) {
            char* end = nullptr;
            out = std::strtol(argv[++i], &end, 10);
            return *end == '\0' && out >= lowest && out <= highest;
        };
        long n = 0;
        if (a == "--json") {
            o.json = true;
        } else if (!hasValue) {
            return false;
        } else if (a == "--server") {
            std::string url = argv[++i];
            while (!url.empty() && url.back() == '/') {
                url.pop_back();
            }
            o.servers.push_back(url);
        } else if (a == "--recording") {
            o.recording = argv[++i];
        } else if (a == "--names") {
            o.names = argv[++i];
        } else if (a == "--runs" && number(1, 100000, n)) {
            o.runs = static_cast<int>(n);
        } else if (a == "--readers" && number(0, 100000, n)) {
            o.readers = static_cast<int>(n);
        } else if (a == "--interval-ms" && number(1, 60000, n)) {
            o.intervalMs = n;
        } else if (a == "--verdict-seconds" && number(1, 86400, n)) {
            o.verdictSeconds = n;
        } else {
            return false;
        }
    }
    return !o.servers.empty() && !o.recording.empty();
}

} // namespace

int main(int argc, char** argv) {
    Shared s;
    if (!parse(argc, argv, s.o)) {
        return usage();
    }
    const Options& o = s.o;
    std::ifstream in(o.recording, std::ios::binary);
    s.recording.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    replayfile::Replay whole;
    std::string why;
    if (!in || !whole.read(s.recording, why)) {
        std::fprintf(stderr, "dodgecrater-load: %s is no whole recording: %s\n",
                     o.recording.c_str(), in ? why.c_str() : "cannot read it");
        return 2;
    }
    s.seed = whole.header().seed;
    const uint64_t playMs = whole.recordedPlayMs() + whole.pauseMs();
    s.slices = slicesOf(s.recording, playMs, o.intervalMs);

    curl_global_init(CURL_GLOBAL_DEFAULT);
    s.runsLeft = o.runs;
    std::vector<std::thread> threads;
    for (int j = 0; j < o.readers; ++j) {
        threads.emplace_back(readPage, std::ref(s), j);
    }
    for (int i = 0; i < o.runs; ++i) {
        threads.emplace_back(playRun, std::ref(s), i);
    }
    for (auto& t : threads) {
        t.join();
    }
    curl_global_cleanup();
    if (s.stop) {
        std::fprintf(stderr, "dodgecrater-load: %s\n", s.seedProblem.c_str());
        return 2;
    }

    Summary& m = s.sum;
    const bool ok = m.noVerdict == 0 && m.failed == 0;
    json reasons = json::object();
    for (const auto& [reason, count] : m.reasons) {
        reasons[reason] = count;
    }
    const json out = {{"runs", o.runs},
                      {"readers", o.readers},
                      {"servers", o.servers.size()},
                      {"interval_ms", o.intervalMs},
                      {"play_ms", playMs},
                      {"chunk_ms", spread(m.chunkMs)},
                      {"page_ms", spread(m.pageMs)},
                      {"check_lag_ms", spread(m.lagMs)},
                      {"ranked", m.ranked},
                      {"duplicate", m.duplicate},
                      {"refused", m.refused},
                      {"refusals", reasons},
                      {"no_verdict", m.noVerdict},
                      {"failed_requests", m.failed},
                      {"ok", ok}};
    if (o.json) {
        std::cout << out.dump() << "\n";
        return ok ? 0 : 1;
    }
    const auto line = [](const char* what, const json& j) {
        std::printf("%-13s median %8.1f  p99 %8.1f  max %8.1f  (%zu)\n", what,
                    j["median"].get<double>(), j["p99"].get<double>(), j["max"].get<double>(),
                    j["count"].get<size_t>());
    };
    std::printf("%d runs of %.1f s of play, %zu slices each, %d readers, %zu servers\n", o.runs,
                static_cast<double>(playMs) / 1000, s.slices.size(), o.readers, o.servers.size());
    line("chunk ms", out["chunk_ms"]);
    line("page ms", out["page_ms"]);
    line("check lag ms", out["check_lag_ms"]);
    std::printf("verdicts: %ld ranked, %ld duplicate, %ld refused otherwise, %ld none\n", m.ranked,
                m.duplicate, m.refused, m.noVerdict);
    for (const auto& [reason, count] : m.reasons) {
        std::printf("  refused (%ld): %s\n", count, reason.c_str());
    }
    std::printf("failed requests: %ld\n", m.failed);
    if (ok) {
        std::printf("load run: ok\n");
    } else {
        std::printf("load run: FAILED (%ld runs without a verdict, %ld requests failed)\n",
                    m.noVerdict, m.failed);
    }
    return ok ? 0 : 1;
}
