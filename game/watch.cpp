// watch.cpp -- `--watch URL`: a thread fetches what a run's recording gained (HTTP Range,
// about every second) and its rank once it ends; the game plays the frames a few seconds
// behind the newest, as a replay of a growing recording, checking its digests as it goes.
#include "game/watch.h"

#include "game/curlhandles.h"
#include "game/frame.h"
#include "game/playback.h"
#include "game/replay.h"
#include "game/replayfetch.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <strings.h>
#include <thread>

namespace {

// How far behind the newest frame fetched the run is shown, in recorded milliseconds: room
// for the next chunks to arrive before they are needed.
constexpr uint64_t kBehindMs = 3000;
// How often the run is asked for what it gained.
constexpr auto kFetchEvery = std::chrono::milliseconds(1000);
// Before the window opens, the run is given this long to have recorded its first frames.
constexpr auto kFirstBytesWait = std::chrono::seconds(10);
// While waiting for more, the window's events are read this often.
constexpr Uint32 kWaitStepMs = 30;
constexpr size_t kRunIdDigits = 32;

// One answer of the server to a request for the recording from some byte on.
struct Answer {
    long status = 0; // 0: no answer (the network), with `why`
    std::string body, runState, why;
};

struct Transfer {
    Answer* answer;
    size_t maxBytes;
    const std::atomic<bool>* stop;
    bool tooLarge = false;
};

size_t keepBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (n > t->maxBytes - std::min(t->maxBytes, t->answer->body.size())) {
        t->tooLarge = true;
        return 0;
    }
    t->answer->body.append(data, n);
    return n;
}

size_t keepHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    static constexpr char kName[] = "x-run-state:";
    if (n >= sizeof kName - 1 && strncasecmp(data, kName, sizeof kName - 1) == 0) {
        std::string value(data + sizeof kName - 1, n - (sizeof kName - 1));
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) {
            value.pop_back();
        }
        t->answer->runState = value.substr(value.find_first_not_of(' ') == std::string::npos
                                               ? value.size()
                                               : value.find_first_not_of(' '));
    }
    return n;
}

// Quitting the game does not wait for a server that answers nothing.
int stopWhenAsked(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->stop->load() ? 1 : 0;
}

// GET `url`, from byte `from` on when it is not 0, under the limits of a replay's fetch.
Answer get(const std::string& url, uint64_t from, size_t maxBytes, const std::atomic<bool>& stop) {
    Answer a;
    CurlEasy curl(curl_easy_init());
    if (!curl) {
        a.why = "the network library cannot start";
        return a;
    }
    const FetchLimits limits;
    Transfer t{&a, maxBytes, &stop};
    CURL* c = curl.get();
    char error[CURL_ERROR_SIZE] = "";
    const std::string range = std::to_string(from) + "-";
    applyFetchLimits(c, url, limits);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, stopWhenAsked);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keepBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, keepHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    if (from > 0) {
        curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
    }
    const CURLcode code = curl_easy_perform(c);
    if (t.tooLarge) {
        a.why = "larger than " + std::to_string(maxBytes >> 20) + " MB";
    } else if (code != CURLE_OK) {
        a.why = error[0] ? error : curl_easy_strerror(code);
    } else {
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
    }
    return a;
}

bool runEnded(const std::string& state) {
    return state == "ranked" || state == "refused" || state == "expired";
}

} // namespace

// What the thread has fetched, handed to the game under its lock.
class RunWatcher {
  public:
    explicit RunWatcher(const std::string& url) : m_url(url) {}
    ~RunWatcher() { stop(); }

    // One fetch of what is new; false when the run cannot be watched at all (`why`).
    bool fetchOnce(std::string& why) {
        const uint64_t from = have();
        const size_t room = replayfile::kMaxFileBytes - static_cast<size_t>(from);
        Answer a = get(m_url + "/recording", from, room, m_stop);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (a.status == 200 || a.status == 206 || a.status == 416) {
            // 200: the whole (a server that ignores ranges); 416: nothing past `from`.
            if (a.status == 200) {
                m_bytes.assign(a.body.begin(), a.body.end());
            } else if (a.status == 206) {
                m_bytes.insert(m_bytes.end(), a.body.begin(), a.body.end());
            }
            m_state = a.runState;
            return true;
        }
        if (a.status == 404 && !m_bytes.empty()) {
            m_state = "gone"; // forgotten by the server since: nothing more will come
            return true;
        }
        why = a.status ? "the server answered HTTP " + std::to_string(a.status) : a.why;
        return a.status == 0 || a.status >= 500; // the network, or a passing trouble
    }

    // The run's place, once it has ended, from GET of the run itself.
    void fetchEnd() {
        Answer a = get(m_url, 0, kMaxStatusBytes, m_stop);
        const nlohmann::json j = nlohmann::json::parse(a.body, nullptr, false);
        std::string notice = "End of run: not ranked, Esc to quit";
        if (a.status == 200 && j.is_object() && j.value("state", "") == "ranked" &&
            j.contains("rank") && j["rank"].is_number_integer()) {
            notice =
                "End of run: rank " + std::to_string(j["rank"].get<long long>()) + ", Esc to quit";
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notice = notice;
    }

    void start() {
        m_thread = std::thread([this] {
            std::string why;
            while (!m_stop) {
                fetchOnce(why);
                if (runEnded(state()) || state() == "gone") {
                    fetchEnd();
                    return;
                }
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait_for(lock, kFetchEvery, [this] { return m_stop.load(); });
            }
        });
    }

    void stop() {
        {
            // Under the lock: the thread cannot be between its look at the flag and its wait.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    uint64_t have() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes.size();
    }
    std::string state() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_state;
    }
    // The bytes when more came than `known`; the run's state, and its end's notice if known.
    bool news(size_t known, std::vector<uint8_t>& bytes, bool& ended, std::string& notice) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ended = runEnded(m_state) || m_state == "gone";
        notice = m_notice;
        if (m_bytes.size() == known) {
            return false;
        }
        bytes = m_bytes;
        return true;
    }

  private:
    static constexpr size_t kMaxStatusBytes = 64 * 1024;
    const std::string m_url;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_stop{false};
    std::vector<uint8_t> m_bytes;
    std::string m_state, m_notice;
    std::thread m_thread;
};

bool isWatchUrl(const std::string& url) {
    if (!isReplayUrl(url)) {
        return false;
    }
    static const std::string tail = "/api/runs/";
    const size_t host = url.find("://") + 3;
    const size_t slash = url.find('/', host);
    if (slash == std::string::npos || url.size() < tail.size() + kRunIdDigits ||
        url.find_first_of("?#") != std::string::npos) {
        return false;
    }
    const size_t id = url.size() - kRunIdDigits;
    return id >= slash + tail.size() - 1 && url.compare(id - tail.size(), tail.size(), tail) == 0 &&
           url.find_first_not_of("0123456789abcdef", id) == std::string::npos;
}

WatcherPtr beginWatching(ReplaySession& r, const std::string& url, std::string& why) {
    r.mode = ReplayMode::Watch;
    r.path = shownReplayUrl(url);
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        why = r.path + ": the network library cannot start";
        return nullptr;
    }
    WatcherPtr w(new RunWatcher(url));
    const auto until = std::chrono::steady_clock::now() + kFirstBytesWait;
    for (;;) {
        std::string reason;
        // Before the window opens, a server that cannot be reached is said at once.
        if (!w->fetchOnce(reason) || !reason.empty()) {
            why = r.path + ": " + reason;
            return nullptr;
        }
        std::vector<uint8_t> bytes;
        bool ended = false;
        std::string notice;
        w->news(0, bytes, ended, notice);
        if (r.file.read(bytes, reason, true)) {
            break;
        }
        // Not even the start's digest yet: a run just created has a few to send.
        if (!r.file.endedEarly() || ended || std::chrono::steady_clock::now() >= until) {
            why = r.path + ": " + (reason.empty() ? "nothing recorded yet" : reason);
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // A run whose end is in already is a replay like any other; one under way is live.
    r.live = r.file.cutShort();
    r.frames.emplace(r.file);
    w->start();
    return w;
}

namespace {

// The frames that end at least kBehindMs before the newest: those shown while more comes.
uint64_t framesToShow(const replayfile::Replay& file) {
    const uint64_t newest = file.recordedPlayMs();
    if (newest < kBehindMs) {
        return 0;
    }
    replayfile::Replay::Frames frames(file);
    replayfile::Frame f;
    uint64_t count = 0, played = 0;
    bool first = true;
    uint32_t last = 0;
    while (frames.next(f) && f.tickCount > 0) {
        if (first) {
            last = f.ticks[0];
            first = false;
        }
        played += static_cast<uint32_t>(f.ticks[f.tickCount - 1] - last);
        last = f.ticks[f.tickCount - 1];
        if (played + kBehindMs > newest) {
            break;
        }
        ++count;
    }
    return count;
}

// While nothing can be played: the window's close and Escape still quit.
void waitForMore(GameState& s) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE)) {
            s.continuer = 0;
        }
    }
    SDL_Delay(kWaitStepMs);
}

} // namespace

void playWatched(GameState& s, RunWatcher& w) {
    ReplaySession& r = *s.replay;
    startReplay(s);
    std::vector<uint8_t> bytes;
    bool ended = !r.live, broken = false;
    std::string notice;
    uint64_t shown = r.live ? framesToShow(r.file) : r.file.frameCount();
    while (s.continuer) {
        bool runOver = false, grew = false;
        if (!broken && w.news(bytes.size(), bytes, runOver, notice)) {
            grew = true;
            replayfile::Replay more;
            std::string why;
            if (!more.read(bytes, why, true)) {
                // What arrived can no longer be played: what came before still is.
                std::fprintf(stderr, "dodgecrater: %s: %s\n", r.path.c_str(), why.c_str());
                broken = true;
            } else {
                // The same object the frames read from: they go on in bytes that only grew.
                r.file = std::move(more);
                checkArrivedDigests(s);
            }
        }
        ended = ended || runOver || broken || !r.file.cutShort();
        if (!r.file.cutShort()) {
            shown = r.file.frameCount(); // its end is in: nothing more to wait for
        } else if (!ended && grew) {
            // Looked for again only when the recording grew: it reads every frame.
            shown = std::max(shown, framesToShow(r.file));
        } else if (ended) {
            shown = r.file.frameCount(); // over, cut short: all there is
        }
        if (r.frame < shown) {
            runFrame(s);
        } else if (ended) {
            break;
        } else {
            waitForMore(s);
        }
    }
    if (!s.continuer) {
        return;
    }
    if (r.live) {
        const size_t known = bytes.size();
        r.endText = [&w, known] {
            std::vector<uint8_t> more;
            bool over = false;
            std::string notice;
            w.news(known, more, over, notice);
            return notice.empty() ? std::string("End of run: checking, Esc to quit") : notice;
        };
    }
    holdLastPicture(s);
}

void EndWatching::operator()(RunWatcher* w) const {
    delete w;
    curl_global_cleanup();
}
