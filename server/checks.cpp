// checks.cpp -- a verdict's answer to its submission, and the workers that check the replays
// queued in the store.
#include "server/checks.h"

#include "server/page.h"
#include "server/verifier.h"

#include <iostream>
#include <unistd.h>

namespace server {

namespace {

using json = nlohmann::json;

// How long a worker with nothing to do waits before it looks at the queue again.
constexpr std::chrono::milliseconds kIdleLook{500};
} // namespace

// Every key is present whatever the row holds: an empty day or a missing seed becomes null. The
// time is utcDate's text with character 10 replaced by T and the seconds added, so it relies on
// that text stopping at the minutes.
json scoreJson(const ScoreRow& s) {
    return {{"id", s.id},
            {"rank", s.rank},
            {"name", s.name},
            {"score", s.score},
            {"frames", s.gameFrames},
            {"play_time_ms", s.gamePlayTimeMs},
            {"recording_frames", s.frames},
            {"recording_play_time_ms", s.playTimeMs},
            {"game_version", s.gameVersion},
            {"sha256", s.sha256},
            {"submitted_at", utcDate(s.submittedAt).replace(10, 1, "T") + ":00Z"},
            {"board", s.board},
            {"day", s.day.empty() ? json(nullptr) : json(s.day)},
            {"seed", s.seed ? json(*s.seed) : json(nullptr)},
            {"replay", "/replays/" + std::to_string(s.id) + ".dcr"}};
}

// `checks` is used only for an other_version refusal, so callers with any other reason may pass an
// empty string.
json refusalJson(const Refusal& r, const std::string& checks) {
    json body = {{"accepted", false}, {"reason", r.reason}, {"message", r.message}};
    if (r.reason == "other_version") {
        body["checks_version"] = checks;
    }
    return body;
}

// No value means the verdict was an acceptance. A replay refused for what it is gets 422, while a
// check that did not take place falls out of the switch to the 503 at the end, so a client can
// tell the two apart.
std::optional<Refusal> refusalOf(const Verdict& v, const std::string& checks) {
    switch (v.outcome) {
    case Verdict::Outcome::Accepted:
        return std::nullopt;
    case Verdict::Outcome::NotVerified:
        return Refusal{422, "not_verified", "The replay does not verify: " + v.message};
    case Verdict::Outcome::CutShort:
        return Refusal{422, "cut_short", "The replay is cut short: " + v.message};
    case Verdict::Outcome::Unusable:
        return Refusal{422, "unusable", "The file is not a usable replay: " + v.message};
    case Verdict::Outcome::NotPlayable:
        return Refusal{422, "not_playable",
                       "The recording's clock does not advance as a played game's does: " +
                           v.message};
    case Verdict::Outcome::OtherVersion:
        return Refusal{422, "other_version",
                       "The replay was recorded with game version " + v.gameVersion +
                           " (this server checks game version " + checks + ")."};
    case Verdict::Outcome::NotChecked:
        break;
    }
    return Refusal{503, "not_checked", "The server could not check the replay: " + v.message};
}

// The score, gameFrames and gamePlayTimeMs come from the best game of the recording, while frames
// and playTimeMs cover the recording as a whole. `submittedAt` is in seconds here, though the
// queue keeps milliseconds.
NewScore scoreOf(const Verdict& v, const std::string& name, const std::string& sha256,
                 int64_t submittedAt) {
    NewScore s;
    s.name = name;
    s.score = v.bestScore;
    s.gameFrames = v.bestFrames;
    s.gamePlayTimeMs = v.bestPlayTimeMs;
    s.frames = v.frames;
    s.playTimeMs = v.playTimeMs;
    s.gameVersion = v.gameVersion;
    s.sha256 = sha256;
    s.gameId = v.gameId;
    s.submittedAt = submittedAt;
    return s;
}

// The order matters: a taken name is looked at before the missing row, since a missing row by
// itself is reported as a duplicate.
std::pair<int, json> acceptedAnswer(const Added& a) {
    if (a.nameTaken) {
        return {409,
                refusalJson(
                    {409, "name_taken", "The name looks like another already on the board."}, "")};
    }
    if (!a.row) {
        return {409, refusalJson({409, "duplicate", "This game was submitted already."}, "")};
    }
    json body = scoreJson(*a.row);
    body["accepted"] = true;
    return {201, body};
}

// The address's own limit is tested first, so a client that has reached it gets 429 even when the
// whole queue is full too. Limits are inclusive: with perAddress 3, three pending checks refuse a
// fourth.
std::optional<Refusal> roomInQueue(Store& store, const std::string& address, int64_t perAddress,
                                   int64_t total) {
    const auto [pending, fromAddress] = store.checksPending(address);
    if (fromAddress >= perAddress) {
        return Refusal{429, "busy", ""};
    }
    if (pending >= total) {
        return Refusal{503, "queue_full",
                       "Too many replays are waiting to be checked; try again in a minute."};
    }
    return std::nullopt;
}

// Puts the replay in the store's queue, then either answers 202 at once with the address to poll,
// or holds the calling thread and looks at the store every `look` until a worker has written the
// verdict.
std::pair<int, json> queueCheck(Store& store, const std::string& replay, const std::string& sha256,
                                const std::string& name, const std::string& address, bool async,
                                std::chrono::milliseconds look, const std::function<bool()>& gone) {
    const int64_t id = store.enqueueCheck(replay, sha256, name, address, unixMs());
    const std::string poll = "/api/checks/" + std::to_string(id);
    if (async) {
        return {202, {{"check", id}, {"poll", poll}}};
    }
    for (;;) {
        std::this_thread::sleep_for(look);
        // The verdict is looked for before `gone`, so one that is ready is returned even if the
        // client has just left.
        const auto state = store.checkState(id);
        if (state && state->state == "done") {
            return {static_cast<int>(state->status), json::parse(state->answer)};
        }
        if (gone()) {
            return {503, refusalJson({503, "gone",
                                      "The client left before its verdict; it is still checked "
                                      "and its answer will be at " +
                                          poll + "."},
                                     "")};
        }
    }
}

// The stored state "leased" is shown as "checking"; other states pass through under their own
// names. The parse is told not to throw, so a stored answer that is not JSON raises no exception
// here.
json checkJson(int64_t id, const CheckState& state) {
    json body = {{"check", id}, {"state", state.state == "leased" ? "checking" : state.state}};
    if (state.state == "done") {
        body["status"] = state.status;
        body["answer"] = json::parse(state.answer, nullptr, false);
    }
    return body;
}

CheckWorkers::CheckWorkers(Store& store, const Verifier& verifier, unsigned count,
                           std::chrono::seconds lease)
    : m_store(store), m_verifier(verifier), m_lease(lease) {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    // Host and process id keep apart the workers of several servers on one store; work() adds the
    // thread's index, as in "host:4321:0".
    m_owner = std::string(host) + ":" + std::to_string(getpid());
    for (unsigned i = 0; i < count; ++i) {
        m_threads.emplace_back([this, i] { work(i); });
    }
    // One thread beyond `count` does nothing but extend leases, so a long verification does not
    // lose its check while its worker is busy.
    m_threads.emplace_back([this] { renew(); });
}

CheckWorkers::~CheckWorkers() {
    stop();
}

// Raises the stop flag and the `lost` flag of each check in hand, wakes the sleepers, then joins.
// The joins come after the lock is released because workers need m_mutex to finish. A later call
// finds no threads left and returns.
void CheckWorkers::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping && m_threads.empty()) {
            return;
        }
        m_stopping = true;
        for (auto& [id, held] : m_held) {
            held.lost->store(true);
        }
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) {
        t.join();
    }
    m_threads.clear();
}

// True when the whole time passed, false once stopping, which is how the loops in work() and
// renew() learn to end. The predicate also covers spurious wake-ups and a stop that came before
// the wait.
bool CheckWorkers::sleep(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_wake.wait_for(lock, d, [this] { return m_stopping; });
}

void CheckWorkers::work(unsigned index) {
    const std::string owner = m_owner + ":" + std::to_string(index);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping) {
                return;
            }
        }
        std::optional<LeasedCheck> l;
        try {
            const int64_t now = unixMs();
            // The lease is in seconds and the store's times in milliseconds: a 60 s lease ends at
            // now + 60000.
            l = m_store.leaseCheck(owner, now, now + m_lease.count() * 1000);
        } catch (const StoreError& e) {
            std::cerr << "dodgecrater-server: cannot take a check: " << e.what() << "\n";
        }
        // An empty queue and a store error both end here, so a failing store is asked again only
        // after kIdleLook. After a finished check there is no pause, and a backlog is worked
        // through without waiting.
        if (!l) {
            if (!sleep(kIdleLook)) {
                return;
            }
            continue;
        }
        try {
            checkOne(*l, owner);
        } catch (const StoreError& e) {
            // Nothing was written: the lease expires and the check is taken again.
            std::cerr << "dodgecrater-server: a check's verdict could not be stored: " << e.what()
                      << "\n";
        }
    }
}

void CheckWorkers::checkOne(const LeasedCheck& l, const std::string& owner) {
    // Shared, because renew() works on a copy of m_held and may still set the flag after this
    // method has returned.
    auto lost = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held[l.id] = {owner, lost};
    }
    Verdict v;
    // Stops a replay whose check never ends, say because it brings the process down, from being
    // leased forever. Were the limit 3, a lease showing 4 attempts would get only this message,
    // without running the verifier.
    if (l.attempts > kMaxCheckAttempts) {
        v.message =
            "its check was started " + std::to_string(kMaxCheckAttempts) + " times and never ended";
    } else {
        v = m_verifier.verify(l.replay, lost.get());
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // From here stop() no longer marks this check as lost, so a verdict not already dropped by
        // the test below goes on to be stored.
        m_held.erase(l.id);
    }
    if (lost->load()) {
        return; // stopping, or another worker has it now
    }
    const auto refusal = refusalOf(v, m_verifier.version());
    if (refusal && refusal->reason == "not_checked") {
        std::cerr << "dodgecrater-server: a check failed: " << v.message << "\n";
    }
    std::optional<NewScore> score;
    if (!refusal) {
        // From milliseconds to whole seconds: 1700000000123 becomes 1700000000.
        score = scoreOf(v, l.name, l.sha256, l.submittedAt / 1000);
    }
    const std::string version = m_verifier.version();
    // The answer is built in a callback because it depends on what adding the score gave: a row, a
    // duplicate or a taken name. For a refusal `score` is empty and the callback ignores `a`. The
    // text dumped here is what queueCheck and checkJson parse later.
    m_store.finishCheck(l.id, owner, score, l.replay, [&](const Added& a) {
        if (refusal) {
            return std::make_pair(refusal->status, refusalJson(*refusal, version).dump());
        }
        const auto [status, body] = acceptedAnswer(a);
        return std::make_pair(status, body.dump());
    });
}

void CheckWorkers::renew() {
    // A third of the lease between renewals: two may fail before it runs out.
    const auto every = std::chrono::duration_cast<std::chrono::milliseconds>(m_lease) / 3;
    while (sleep(every)) {
        std::map<int64_t, Held> held;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Copied so that the store is called without m_mutex, which workers and stop() need
            // meanwhile.
            held = m_held;
        }
        for (const auto& [id, h] : held) {
            try {
                // A false answer means the lease is no longer this worker's, and the flag makes
                // checkOne drop its verdict. An exception leaves the flag alone, and the next
                // round tries again.
                if (!m_store.renewCheck(id, h.owner, unixMs() + m_lease.count() * 1000)) {
                    h.lost->store(true);
                }
            } catch (const StoreError& e) {
                std::cerr << "dodgecrater-server: cannot renew a check's lease: " << e.what()
                          << "\n";
            }
        }
    }
}

} // namespace server
