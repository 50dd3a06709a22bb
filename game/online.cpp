// online.cpp -- the network thread of online runs: one libcurl easy handle, requests with
// short timeouts, and the run's state kept under its own mutex so the frame never waits.
#include "game/online.h"

#include "game/submit.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>

#ifndef DODGECRATER_VERSION
#error "the build defines DODGECRATER_VERSION from the project's version"
#endif

namespace online {

namespace {

// Plays runs against a server over HTTP from one background thread, so that the game's calls only
// touch memory. ask() queues a run; the thread obtains its id, token and seed, sends the appended
// bytes in chunks from the offset the server last reported, and after end() polls for the verdict.
// A run's mutex guards its bytes and state, the client's guards the list of runs and the stop
// flags, and neither is held during a request. Where both are held, the client's is taken first.
// finish() gives the last bytes a bounded time, then stops the thread.
constexpr size_t kMaxChunkBytes = 1 << 20;    // the server takes at most 1 MiB a chunk
constexpr size_t kMaxAnswerBytes = 64 * 1024; // an answer is a line of JSON
constexpr size_t kMaxReasonChars = 60;        // a reason fits under "Game over"
constexpr Millis kLoopTick{50};               // the thread looks for work this often
constexpr Millis kGiveUpAfterSilence{35000};  // the server expires a run silent for 30 s

// Set while the client stops: a transfer under way is cut off at its next progress call.
int abortTransfer(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // Any value but 0 makes libcurl end the transfer, which request() then returns as unanswered.
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

size_t keepAnswer(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const size_t bytes = size * count;
    if (body->size() + bytes > kMaxAnswerBytes) {
        // Taking fewer bytes than offered makes libcurl fail the transfer: an answer past 64 KiB
        // counts as no answer at all.
        return 0;
    }
    body->append(data, bytes);
    return bytes;
}

// The defaults stand for a failed request: no answer, status 0 and a null JSON value, from which
// textOr and integerOr give their fallbacks.
struct Reply {
    bool answered = false; // an HTTP answer came (any status)
    long status = 0;
    nlohmann::json json; // the body, or a discarded value when it is not JSON
};

bool hexOfLength(const std::string& s, size_t n) {
    return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// The fallback covers a body that is no object, a missing key and a value of another type: "12" in
// quotes or 1.5 is not taken as a number.
long integerOr(const nlohmann::json& j, const char* key, long fallback) {
    if (!j.is_object()) {
        return fallback;
    }
    const auto it = j.find(key);
    return it != j.end() && it->is_number_integer() ? it->get<long>() : fallback;
}

std::string textOr(const nlohmann::json& j, const char* key) {
    if (!j.is_object()) {
        return std::string();
    }
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

std::string printable(const std::string& text, size_t limit) {
    std::string s;
    for (char c : text) {
        if (s.size() == limit) {
            break;
        }
        s.push_back(c >= 0x20 && c < 0x7f ? c : '?');
    }
    return s;
}

// The code ends at the first character that is neither a lowercase letter nor '_': "pace: too
// fast" gives "pace" and its words from the table. "paced" matches no entry, since whole codes are
// compared, and is shown as the server wrote it, cut to 60 characters.
std::string reasonText(const std::string& serverReason) {
    // The code is the reason's first word; the rest is the server's own text.
    size_t end = 0;
    while (end < serverReason.size() &&
           ((serverReason[end] >= 'a' && serverReason[end] <= 'z') || serverReason[end] == '_')) {
        ++end;
    }
    const std::string code = serverReason.substr(0, end);
    static const struct {
        const char* code;
        const char* words;
    } kKnown[] = {
        {"pace", "the game's pace did not match the clock"},
        {"version", "the server checks another version"},
        {"seed", "not the server's seed"},
        {"differs", "the replay differs from the game"},
        {"ended", "the game was left before its end"},
        {"unusable", "the recording could not be read"},
        {"duplicate", "this game was sent before"},
        {"expired", "the server heard nothing for too long"},
        {"not_playable", "the server cannot play it"},
        {"network", "the network"},
    };
    for (const auto& k : kKnown) {
        if (code == k.code) {
            return k.words;
        }
    }
    const std::string shown = printable(serverReason, kMaxReasonChars);
    return shown.empty() ? "no reason given" : shown;
}

// An empty string means there is nothing to show. Rank 4 of 120 with a best of 900 gives "Rank 4
// of 120, best 900".
std::string verdictLine(const Verdict& v) {
    switch (v.state) {
    case Verdict::State::Asking:
    case Verdict::State::Offline:
        return std::string();
    case Verdict::State::Playing:
    case Verdict::State::Checking:
        return "Checking...";
    case Verdict::State::Ranked:
        return "Rank " + std::to_string(v.rank) + " of " + std::to_string(v.of) + ", best " +
               std::to_string(v.best);
    case Verdict::State::NotRanked:
        return "Not ranked: " + printable(v.reason, kMaxReasonChars);
    }
    return std::string();
}

// Bytes stay here after they are sent, because the server may ask for them again from an earlier
// offset. The insertion can move the storage, so it needs the same lock under which sendBytes
// copies its chunk.
void Run::append(const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bytes.insert(m_bytes.end(), data, data + size);
}

// A run still Asking or already Offline keeps its state. The time noted here starts both the limit
// on the server's silence and the one on polling.
void Run::end() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
    m_endedAt = Clock::now();
    if (m_verdict.state == Verdict::State::Playing) {
        m_verdict.state = Verdict::State::Checking;
    }
}

// Has an effect only while the run is Asking. This and askRun both test the state under the run's
// mutex, so the first to change it wins, and an answer that comes after the give-up is dropped.
void Run::giveUp() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_verdict.state == Verdict::State::Asking) {
        m_verdict.state = Verdict::State::Offline;
        m_verdict.reason = "no answer in time";
    }
}

// A copy made under the lock, so the state, the reason and the rank all belong to the same moment.
Verdict Run::verdict() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_verdict;
}

uint32_t Run::seed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seed;
}

std::string Run::id() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_id;
}

uint64_t Run::received() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

uint64_t Run::total() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes.size();
}

namespace {

// One request on the thread's handle. `body` null: a GET.
Reply request(CURL* c, std::atomic<bool>& abort, const std::string& url, const std::string* body,
              const char* contentType, const std::string& token, Millis timeout) {
    Reply reply;
    // Without a handle each request is unanswered, so a new run goes Offline with "no answer".
    if (!c) {
        return reply;
    }
    // Clears the previous request's options, its POST body and headers included, while libcurl
    // keeps its open connections for reuse.
    curl_easy_reset(c);
    std::string answer;
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
    // A header name with nothing after the colon removes that header: libcurl could otherwise
    // announce a large body and wait for the server's go-ahead before sending it.
    headers = curl_slist_append(headers, "Expect:");
    if (contentType) {
        headers = curl_slist_append(headers, (std::string("Content-Type: ") + contentType).c_str());
    }
    if (!token.empty()) {
        headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
    }
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "dodgecrater/" DODGECRATER_VERSION);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts, which do not go with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keepAnswer);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    // The progress callback, and with it the abort flag, is only consulted when this is 0.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, abortTransfer);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &abort);
    if (body) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl keeps the pointer without copying, so the body must outlive the transfer. The
        // size is given apart because a chunk may hold zero bytes or be empty; an empty chunk is
        // still a POST, as only a null `body` makes a GET.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    const CURLcode code = curl_easy_perform(c);
    curl_slist_free_all(headers);
    // This tells that the exchange was completed, not that the server agreed: a 404 or a 500
    // arrives here too, and the callers judge the status.
    if (code == CURLE_OK) {
        reply.answered = true;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
        // Exceptions are off: one thrown on a malformed answer would leave the thread's function
        // and end the program.
        reply.json = nlohmann::json::parse(answer, nullptr, false);
    }
    return reply;
}

} // namespace

Client::Client(std::string server, std::string name, bool daily, Timing timing)
    : m_server(std::move(server)), m_name(std::move(name)), m_daily(daily), m_timing(timing) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_curl = curl_easy_init();
    m_abort.store(false);
    // Started last, as loop() may use the handle and the flags at once.
    m_thread = std::thread([this] { loop(); });
}

Client::~Client() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_abort.store(true);
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // Only after the join, since the thread is the handle's user. After finish() the thread is
    // already joined and the join above is skipped.
    curl_easy_cleanup(static_cast<CURL*>(m_curl));
    curl_global_cleanup();
}

std::shared_ptr<Run> Client::ask() {
    auto run = std::make_shared<Run>();
    // Set before the run enters the list, while no other thread can see it. The caller shares
    // ownership, so its run outlives the removal in loop().
    run->m_askedAt = Clock::now();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_runs.push_back(run);
    }
    m_wake.notify_all();
    return run;
}

// Tells whether finish() has nothing left to wait for. A run being played or checked is settled
// when the server takes no more of it, or when it has ended and all its bytes are held: with 5000
// bytes made and 4096 received it is not. The verdict itself is not waited for.
bool Client::settled(const Run& run) const {
    std::lock_guard<std::mutex> lock(run.m_mutex);
    const Verdict::State s = run.m_verdict.state;
    if (s != Verdict::State::Playing && s != Verdict::State::Checking) {
        return true;
    }
    return !run.m_sending || (run.m_ended && run.m_received == run.m_bytes.size());
}

// A run still being played never counts as settled while it is sending, so it can use up the whole
// wait. A run still Asking does not delay the finish: service() turns it Offline.
void Client::finish(Millis wait) {
    const Clock::time_point deadline = Clock::now() + wait;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_finishing = true;
    m_wake.notify_all();
    while (Clock::now() < deadline) {
        const bool allSent = std::all_of(m_runs.begin(), m_runs.end(),
                                         [this](const auto& r) { return settled(*r); });
        if (allSent) {
            break;
        }
        // The wait releases the mutex, without which the thread could not go on with its rounds.
        // The 20 ms cap has the runs looked at again even when no wake-up comes.
        m_wake.wait_until(lock, std::min(deadline, Clock::now() + Millis(20)));
    }
    m_stop = true;
    lock.unlock();
    // Raised after the wait, as it cuts off the transfer under way and makes later ones fail.
    m_abort.store(true);
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void Client::loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        // The shared pointers are copied so that requests run without the client's mutex: ask()
        // can add a run meanwhile, and the next round picks it up.
        const std::vector<std::shared_ptr<Run>> runs = m_runs;
        lock.unlock();
        for (const auto& run : runs) {
            service(*run);
        }
        lock.lock();
        // A run with its verdict, or played offline, needs nothing more.
        m_runs.erase(std::remove_if(m_runs.begin(), m_runs.end(),
                                    [](const std::shared_ptr<Run>& r) {
                                        // verdict() locks the run while the client's mutex is
                                        // held. Code that holds a run's mutex must therefore not
                                        // take the client's, or the two could block each other.
                                        const Verdict::State s = r->verdict().state;
                                        return s == Verdict::State::Offline ||
                                               s == Verdict::State::Ranked ||
                                               s == Verdict::State::NotRanked;
                                    }),
                     m_runs.end());
        // finish() waits on the same variable for runs to settle.
        m_wake.notify_all();
        if (!m_stop) {
            m_wake.wait_for(lock, kLoopTick);
        }
    }
}

// One turn of a run, with at most one request. The decision is made from a snapshot under the
// locks, which are released before the network is used, so the methods called lock the run again
// and must not trust the old state.
void Client::service(Run& run) {
    Verdict::State state;
    bool due = false, poll = false, finishing;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        finishing = m_finishing;
    }
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard<std::mutex> lock(run.m_mutex);
        state = run.m_verdict.state;
        const bool unsent = run.m_received < run.m_bytes.size();
        // A paused game makes no bytes, and the server drops a run that sends nothing for
        // 30 s: an empty chunk at what it holds tells it the run is still there.
        const bool quiet = !unsent && !run.m_ended && now - run.m_lastSend >= m_timing.keepAlive;
        // New bytes wait until `sendEvery` has passed since the last accepted send, which gathers
        // several frames in one request; an ended run or a finishing client sends them without
        // that delay. After a failure, m_retryAt holds back both kinds of send.
        due =
            run.m_sending && now >= run.m_retryAt &&
            ((unsent && (run.m_ended || finishing || now - run.m_lastSend >= m_timing.sendEvery)) ||
             quiet);
        // Polling begins once the game has ended and nothing more can be sent: the server holds it
        // all, or takes no more.
        poll = run.m_ended && (!run.m_sending || !unsent) && now >= run.m_nextPoll;
        // A server that has not answered since the game ended, for longer than it keeps a
        // silent run, has lost it.
        if (run.m_ended && (state == Verdict::State::Checking) &&
            now - std::max(run.m_endedAt, run.m_lastSend) > kGiveUpAfterSilence) {
            // With the end at 10 s and the last accepted send or answered poll at 12 s, this is
            // reached after 47 s.
            run.m_verdict.state = Verdict::State::NotRanked;
            run.m_verdict.reason = "the network";
            return;
        }
    }
    if (state == Verdict::State::Asking) {
        if (!finishing) {
            askRun(run);
        } else {
            // The program is closing, so no new run is asked for. giveUp() takes the run's mutex
            // itself, which is why it is called outside the block above.
            run.giveUp();
        }
    } else if (state == Verdict::State::Playing || state == Verdict::State::Checking) {
        if (due) {
            sendBytes(run);
        } else if (poll && !finishing) {
            pollVerdict(run);
        }
    }
}

void Client::askRun(Run& run) {
    std::string url, why;
    Reply reply;
    // When no URL can be made, the reply keeps its defaults and the run goes Offline below, with
    // `why` as its reason.
    if (serverUrl(m_server, "api/runs", std::string(), url, why)) {
        const std::string body = nlohmann::json{{"name", m_name}, {"daily", m_daily}}.dump();
        reply = request(static_cast<CURL*>(m_curl), m_abort, url, &body, "application/json",
                        std::string(), m_timing.askWait);
    }
    const std::string id = textOr(reply.json, "run");
    const std::string token = textOr(reply.json, "token");
    // -1 marks a missing or unsuitable seed. The test below then keeps the value within 32 bits:
    // 4294967295 is taken, 4294967296 is not.
    const long long seed = reply.json.is_object() && reply.json.contains("seed") &&
                                   reply.json["seed"].is_number_unsigned()
                               ? reply.json["seed"].get<long long>()
                               : -1;
    std::lock_guard<std::mutex> lock(run.m_mutex);
    if (run.m_verdict.state != Verdict::State::Asking) {
        return; // the game gave up waiting: it plays offline
    }
    // The id becomes part of later URLs and the token part of a header line, so only hexadecimal
    // digits of the exact length are accepted. One wrong field refuses the whole answer.
    if (reply.status == 201 && hexOfLength(id, 32) && hexOfLength(token, 64) && seed >= 0 &&
        seed <= 0xffffffffLL) {
        run.m_id = id;
        run.m_token = token;
        run.m_seed = static_cast<uint32_t>(seed);
        run.m_verdict.state = Verdict::State::Playing;
        // Starts the intervals for sending and for the keep-alive from the moment the run exists.
        run.m_lastSend = Clock::now();
        return;
    }
    run.m_verdict.state = Verdict::State::Offline;
    // From the nearest cause to the farthest: no usable URL, no answer, a 201 whose fields failed
    // the test above, and last the server's own error and reason.
    run.m_verdict.reason =
        !why.empty()      ? why
        : !reply.answered ? std::string("no answer")
        : reply.status == 201
            ? std::string("an answer that is no run")
            : printable(textOr(reply.json, "error") + " " + textOr(reply.json, "reason"),
                        kMaxReasonChars);
}

void Client::sendBytes(Run& run) {
    std::string chunk, id, token;
    uint64_t offset;
    {
        std::lock_guard<std::mutex> lock(run.m_mutex);
        offset = run.m_received;
        // With 2.5 MiB unsent, three turns send 1, 1 and 0.5 MiB. When nothing is unsent n is 0,
        // and the empty chunk is the keep-alive. The subtraction relies on m_received never
        // passing the size.
        const size_t n = static_cast<size_t>(
            std::min<uint64_t>(kMaxChunkBytes, run.m_bytes.size() - run.m_received));
        // Copied under the lock, because append() may move the bytes while the transfer is under
        // way.
        chunk.assign(reinterpret_cast<const char*>(run.m_bytes.data()) + offset, n);
        id = run.m_id;
        token = run.m_token;
    }
    std::string url, why;
    Reply reply;
    if (serverUrl(m_server, "api/runs/" + id + "/frames", "offset=" + std::to_string(offset), url,
                  why)) {
        reply = request(static_cast<CURL*>(m_curl), m_abort, url, &chunk,
                        "application/octet-stream", token, m_timing.transfer);
    }
    std::lock_guard<std::mutex> lock(run.m_mutex);
    const Clock::time_point now = Clock::now();
    const long received = integerOr(reply.json, "received", -1);
    // A count beyond the bytes made would wrap the subtraction in the next call. The size may have
    // grown during the transfer, which does no harm as bytes are only added.
    const bool plausible = received >= 0 && static_cast<uint64_t>(received) <= run.m_bytes.size();
    if (reply.answered &&
        (reply.status == 200 || (reply.status == 409 && textOr(reply.json, "error") == "gap")) &&
        plausible) {
        // What the server holds: the next chunk starts there, whatever was sent before.
        run.m_received = static_cast<uint64_t>(received);
        run.m_lastSend = now;
        return;
    }
    if (reply.answered && reply.status >= 400 && reply.status < 500 && reply.status != 408 &&
        reply.status != 429) {
        // The server will take no more of this run (over, unknown, refused token, bytes that
        // differ from what it holds): its verdict says the rest.
        run.m_sending = false;
        run.m_lastSend = now;
        const char* why = reply.status == 404   ? "the server lost the run"
                          : reply.status == 403 ? "the server refused the run's key"
                          : reply.status == 409 ? "the server holds other bytes"
                                                : nullptr;
        // Otherwise (410, the run over) the server's verdict says why.
        if (why) {
            run.m_verdict.state = Verdict::State::NotRanked;
            run.m_verdict.reason = why;
        }
        return;
    }
    // Reached with no answer, a 408, a 429, a server error or a count that makes no sense.
    // m_received is unchanged, so the next try starts at the same offset, perhaps with more bytes.
    run.m_retryAt = now + m_timing.retryAfter;
}

void Client::pollVerdict(Run& run) {
    std::string id;
    {
        std::lock_guard<std::mutex> lock(run.m_mutex);
        id = run.m_id;
        // Set before the request, so that polls keep their distance whether this one succeeds or
        // not.
        run.m_nextPoll = Clock::now() + m_timing.pollEvery;
    }
    std::string url, why;
    Reply reply;
    if (serverUrl(m_server, "api/runs/" + id, std::string(), url, why)) {
        reply = request(static_cast<CURL*>(m_curl), m_abort, url, nullptr, nullptr, std::string(),
                        m_timing.transfer);
    }
    std::lock_guard<std::mutex> lock(run.m_mutex);
    const Clock::time_point now = Clock::now();
    const std::string state = textOr(reply.json, "state");
    if (reply.answered && reply.status == 200) {
        // This also puts off the give-up in service(), which counts from the last sign of the
        // server.
        run.m_lastSend = now; // the server is there
        if (state == "ranked") {
            run.m_verdict.state = Verdict::State::Ranked;
            run.m_verdict.rank = integerOr(reply.json, "rank", 0);
            run.m_verdict.of = integerOr(reply.json, "of", 0);
            run.m_verdict.best = integerOr(reply.json, "best", 0);
            return;
        }
        if (state == "refused" || state == "expired") {
            run.m_verdict.state = Verdict::State::NotRanked;
            run.m_verdict.reason = reasonText(textOr(reply.json, "reason"));
            return;
        }
    } else if (reply.answered && reply.status == 404) {
        run.m_verdict.state = Verdict::State::NotRanked;
        run.m_verdict.reason = "the server lost the run";
        return;
    }
    // Still no verdict: another state, a failed request or an unexpected status. The run is polled
    // again until `pollFor` has passed since the game's end, however often the server answers.
    if (now - run.m_endedAt > m_timing.pollFor) {
        run.m_verdict.state = Verdict::State::NotRanked;
        run.m_verdict.reason = "no verdict came";
    }
}

} // namespace online
