// runs.cpp -- online runs on the web side: creating them, taking their recordings chunk by
// chunk (each chunk at its byte offset, so that a client may send one again after a lost
// answer, or send it to another server), the checks at each chunk, what a run's state and
// recording are, and the sweeper that expires silent runs and forgets ended ones.
#include "server/runs.h"

#include "server/names.h"
#include "server/store.h"
#include "server/verifier.h"
#include "server/web.h"

#include "game/replayfile.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <ctime>
#include <iostream>
#include <stdexcept>

namespace server {

namespace {

using json = nlohmann::json;

constexpr size_t kIdBytes = 16;    // 128 random bits
constexpr size_t kTokenBytes = 32; // 256 random bits
// How often the sweeper looks for runs gone silent and ended runs to forget.
constexpr std::chrono::milliseconds kSweepInterval{200};
// Times a chunk is tried again when another server wrote one of the same run meanwhile.
constexpr int kAppendTries = 8;
// The bytes a run may send: a played game records under 2 KiB a second (frames and
// digests), so this is far above any, and bounds how often a run has its bytes read again.
constexpr uint64_t kFreeBytes = uint64_t{1} << 20;
constexpr uint64_t kMaxBytesPerSecond = 64 * 1024;

std::string hex(const unsigned char* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

void randomBytes(unsigned char* out, size_t n) {
    if (RAND_bytes(out, static_cast<int>(n)) != 1) {
        throw std::runtime_error("the system's random generator failed");
    }
}

std::string randomHex(size_t bytes) {
    std::vector<unsigned char> b(bytes);
    randomBytes(b.data(), bytes);
    return hex(b.data(), bytes);
}

bool isHex(const std::string& s, size_t length) {
    return s.size() == length && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

RunAnswer error(int status, const std::string& code, const std::string& reason) {
    return {status, {{"error", code}, {"reason", reason}}};
}

// Whether a reading that failed only lacks bytes still to come: the header or the start's
// digest not all there yet.
bool wantsMore(const std::string& why) {
    return why.rfind("truncated", 0) == 0 || why == "an empty file" ||
           why == "not a Dodgecrater replay (too short)";
}

} // namespace

std::string runRefusalOf(const Verdict& v, const std::string& version) {
    switch (v.outcome) {
    case Verdict::Outcome::Accepted:
        break;
    case Verdict::Outcome::NotVerified:
        return "differs: the replay of the game left its recording (" + v.message + ")";
    case Verdict::Outcome::CutShort:
    case Verdict::Outcome::Unusable:
        return "unusable: " + v.message;
    case Verdict::Outcome::NotPlayable:
        return "not_playable: " + v.message;
    case Verdict::Outcome::OtherVersion:
        return "version: recorded with game version " + v.gameVersion + ", where this server " +
               "checks " + version;
    case Verdict::Outcome::NotChecked:
        return "not_checked: " + v.message;
    }
    return "";
}

const char* stateName(RunState s) {
    switch (s) {
    case RunState::Playing:
        return "playing";
    case RunState::Checking:
        return "checking";
    case RunState::Ranked:
        return "ranked";
    case RunState::Refused:
        return "refused";
    case RunState::Expired:
        return "expired";
    }
    return "?";
}

RunState stateNamed(const std::string& name) {
    for (RunState s : {RunState::Playing, RunState::Checking, RunState::Ranked, RunState::Refused,
                       RunState::Expired}) {
        if (name == stateName(s)) {
            return s;
        }
    }
    return RunState::Refused;
}

namespace {

void finish(RunRow& run, const char* state, const std::string& reason, int64_t nowMs) {
    run.state = state;
    run.reason = reason;
    run.endedMs = nowMs;
}

bool isOpen(const std::string& state) {
    return state == "playing" || state == "checking";
}

RunAnswer notFound() {
    return error(404, "not_found", "There is no run with that id.");
}

RunAnswer runOver(const RunRow& run) {
    RunAnswer a = error(410, "run_over", "This run is over.");
    a.body["state"] = run.state;
    return a;
}

// The answer to a chunk taken: the run as it stands after it.
RunAnswer taken(const RunRow& run) {
    RunAnswer a{200, {{"received", run.received}, {"state", run.state}}};
    if (!run.reason.empty()) {
        a.body["reason"] = run.reason;
    }
    return a;
}

} // namespace

Runs::Runs(Store& store, Verifier& verifier, const RunOptions& options)
    : m_store(store), m_verifier(verifier), m_options(options) {
    m_sweeper = std::thread([this] { sweep(); });
}

Runs::~Runs() {
    stop();
}

void Runs::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_sweeper.joinable()) {
        m_sweeper.join();
    }
}

RunAnswer Runs::create(const std::string& given, bool daily, const std::string& address) {
    const std::string name = normalName(given);
    if (const auto why = nameProblem(name)) {
        return error(400, "bad_name", *why);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) {
            return error(503, "busy", "The server is stopping; try again in a minute.");
        }
    }
    try {
        if (m_store.nameTaken(name)) {
            return error(409, "name_taken", "The name looks like another already on the board.");
        }
        RunRow run;
        run.id = randomHex(kIdBytes);
        const std::string token = randomHex(kTokenBytes);
        run.tokenHash = sha256Hex(token);
        run.name = name;
        run.address = address;
        const time_t now = std::time(nullptr);
        if (daily) {
            run.day = utcDay(static_cast<int64_t>(now));
            run.seed = m_store.dailySeed(run.day);
        } else {
            unsigned char seed[4];
            randomBytes(seed, sizeof seed);
            run.seed = static_cast<uint32_t>(seed[0]) | static_cast<uint32_t>(seed[1]) << 8 |
                       static_cast<uint32_t>(seed[2]) << 16 | static_cast<uint32_t>(seed[3]) << 24;
        }
        run.createdMs = run.lastBytesMs = unixMs();
        const Store::RunRoom room = m_store.createRun(run, m_options.maxRuns, m_options.perAddress);
        if (!room.added) {
            return error(503, "busy",
                         room.fromAddress >= m_options.perAddress
                             ? "Your address has " + std::to_string(room.fromAddress) +
                                   " runs under way already."
                             : "Too many runs are under way; try again in a minute.");
        }
        const auto expiry = m_options.expiry.count();
        return {201,
                {{"run", run.id},
                 {"seed", run.seed},
                 {"token", token},
                 {"deadline", static_cast<int64_t>(now) + expiry},
                 {"expires_after", expiry},
                 {"version", m_verifier.version()},
                 {"day", daily ? json(run.day) : json(nullptr)}}};
    } catch (const StoreError& e) {
        std::cerr << "dodgecrater-server: cannot add a run: " << e.what() << "\n";
        return error(503, "busy", "The server cannot keep a new run right now.");
    }
}

std::shared_ptr<Runs::Copy> Runs::copyOf(const std::string& id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& copy = m_copies[id];
    if (!copy) {
        copy = std::make_shared<Copy>();
    }
    copy->usedMs = unixMs();
    return copy;
}

bool Runs::catchUp(const std::string& id, Copy& copy, uint64_t received) {
    if (copy.bytes.size() > received) {
        copy.bytes.clear(); // cannot be: what was committed only grows; read it all again
    }
    if (copy.bytes.size() == received) {
        return true;
    }
    // Only the chunks this process has not seen: chunks of one run alternate between servers.
    for (const auto& [offset, bytes] : m_store.runChunks(id, copy.bytes.size())) {
        if (offset != copy.bytes.size()) {
            break;
        }
        copy.bytes += bytes;
    }
    if (copy.bytes.size() > received) {
        copy.bytes.resize(static_cast<size_t>(received)); // chunks committed after the row read
    }
    return copy.bytes.size() == received;
}

RunAnswer Runs::append(const std::string& id, const std::string& token, uint64_t offset,
                       const std::string& bytes) {
    if (!isHex(id, 2 * kIdBytes)) {
        return notFound();
    }
    const std::string hash = sha256Hex(token);
    const auto copy = copyOf(id);
    std::lock_guard<std::mutex> copyLock(copy->mutex);
    try {
        for (int attempt = 0; attempt < kAppendTries; ++attempt) {
            const auto found = m_store.run(id);
            if (!found) {
                return notFound();
            }
            const RunRow& run = *found;
            if (run.tokenHash.size() != hash.size() ||
                CRYPTO_memcmp(hash.data(), run.tokenHash.data(), hash.size()) != 0) {
                return error(403, "bad_token", "That is not this run's token.");
            }
            if (run.state != "playing") {
                return runOver(run);
            }
            if (offset > run.received) {
                RunAnswer a = error(409, "gap", "The chunk starts past the bytes received.");
                a.body["received"] = run.received;
                return a;
            }
            if (offset + bytes.size() > m_options.maxBytes) {
                return error(413, "too_large",
                             "A run's recording is at most " +
                                 std::to_string(m_options.maxBytes >> 20) + " MiB.");
            }
            if (!catchUp(id, *copy, run.received)) {
                continue; // ended meanwhile, its chunks let go: read its row again
            }
            // What was received already must be sent the same; only what follows it is new.
            const size_t repeated =
                static_cast<size_t>(std::min<uint64_t>(bytes.size(), run.received - offset));
            if (copy->bytes.compare(static_cast<size_t>(offset), repeated, bytes, 0, repeated) !=
                0) {
                RunAnswer a = error(409, "overlap", "The chunk differs from the bytes received.");
                a.body["received"] = run.received;
                return a;
            }
            const int64_t now = unixMs();
            RunRow after = run;
            if (repeated == bytes.size()) {
                // Any chunk keeps the run alive, an empty one too (a client in a pause has
                // nothing new to send); and the pace is looked at again, the clock having
                // moved on.
                m_store.touchRun(id, now);
                checkPace(after, now);
                if (after.state != "playing" &&
                    !m_store.endRun(id, run.received, after.state, after.reason, now)) {
                    continue;
                }
                return taken(after);
            }
            const std::string fresh = bytes.substr(repeated);
            const std::string all = copy->bytes + fresh;
            after.received = all.size();
            after.lastBytesMs = now;
            // Each chunk has the whole recording read again: a run sending far more bytes than
            // play makes (frames that take no time) is refused before that costs much.
            const int64_t elapsed = std::max<int64_t>(0, now - run.createdMs);
            if (after.received >
                kFreeBytes + kMaxBytesPerSecond * static_cast<uint64_t>(elapsed) / 1000) {
                finish(after, "refused",
                       "pace: " + std::to_string(after.received) + " bytes after " +
                           std::to_string(elapsed / 1000) + " s, far more than a game records",
                       now);
            } else {
                examine(after, all, now);
            }
            // The chunk and what it makes of the run go in together: the chunk that holds the
            // game over and the state `checking` are never seen apart.
            if (m_store.appendRun(after, run.received, fresh)) {
                copy->bytes = all;
                return taken(after);
            }
            // Another server took a chunk of this run first: look again at what it wrote.
        }
        return error(503, "busy", "The run's chunks keep crossing; send this one again.");
    } catch (const StoreError& e) {
        std::cerr << "dodgecrater-server: cannot keep a run's chunk: " << e.what() << "\n";
        return error(503, "busy", "The server cannot keep the run's bytes right now.");
    }
}

void Runs::examine(RunRow& run, const std::string& all, int64_t nowMs) const {
    replayfile::Replay r;
    std::string why;
    const bool read = r.read(std::vector<uint8_t>(all.begin(), all.end()), why, true);
    if (!r.headerRead()) {
        if (!read && !wantsMore(why)) {
            finish(run, "refused", "unusable: " + why, nowMs);
        }
        return;
    }
    if (!run.headerChecked) {
        const replayfile::Header& h = r.header();
        if (h.gameVersion != m_verifier.version()) {
            finish(run, "refused",
                   "version: recorded with game version " + h.gameVersion +
                       ", where this server checks " + m_verifier.version(),
                   nowMs);
            return;
        }
        if (h.seed != run.seed) {
            finish(run, "refused",
                   "seed: the recording's seed " + std::to_string(h.seed) + " is not the run's " +
                       std::to_string(run.seed),
                   nowMs);
            return;
        }
        if (h.formatVersion != replayfile::kFormatVersion) {
            finish(run, "refused",
                   "unusable: a run is recorded in replay format " +
                       std::to_string(replayfile::kFormatVersion) + ", not " +
                       std::to_string(h.formatVersion),
                   nowMs);
            return;
        }
        // From now on a check worker may take the run and follow it.
        run.headerChecked = true;
    }
    if (!read) {
        if (!wantsMore(why)) {
            finish(run, "refused", "unusable: " + why, nowMs);
        }
        return;
    }
    run.playMs = r.recordedPlayMs();
    run.pauseMs = r.pauseMs();
    run.pauseOpen = r.pauseOpen();
    run.timed = true;
    if (!r.checkpoints().empty()) {
        run.liveScore = r.checkpoints().back().digest.score;
    }
    checkPace(run, nowMs);
    if (run.state != "playing" || r.cutShort()) {
        return;
    }
    if (r.ending() != replayfile::Ending::GameOver) {
        finish(run, "refused",
               std::string("ended: the game was not played to its game over (it ended by ") +
                   replayfile::endingName(r.ending()) + ")",
               nowMs);
        return;
    }
    // The whole game is in: its check's verdict decides.
    run.state = "checking";
}

void Runs::checkPace(RunRow& run, int64_t nowMs) const {
    if (!run.timed || run.state != "playing") {
        return;
    }
    const PaceFacts facts{run.playMs, run.pauseMs, run.pauseOpen};
    const std::string problem = paceProblem(
        facts, static_cast<uint64_t>(std::max<int64_t>(0, nowMs - run.createdMs)), m_options.pace);
    if (!problem.empty()) {
        finish(run, "refused", "pace: " + problem, nowMs);
    }
}

RunAnswer Runs::get(const std::string& id) {
    if (!isHex(id, 2 * kIdBytes)) {
        return notFound();
    }
    std::optional<RunRow> found;
    try {
        found = m_store.run(id);
    } catch (const StoreError& e) {
        return error(503, "busy", "The server cannot read the run right now.");
    }
    if (!found) {
        return notFound();
    }
    const RunRow& run = *found;
    const bool ranked = run.state == "ranked";
    return {200,
            {{"run", run.id},
             {"name", run.name},
             {"seed", run.seed},
             {"state", run.state},
             {"reason", run.reason.empty() ? json(nullptr) : json(run.reason)},
             {"score", ranked ? json(run.score) : json(nullptr)},
             {"rank", ranked ? json(run.rank) : json(nullptr)},
             {"of", ranked ? json(run.of) : json(nullptr)},
             {"best", ranked ? json(run.best) : json(nullptr)},
             {"played_ms", run.playMs},
             {"day", run.day.empty() ? json(nullptr) : json(run.day)},
             {"replay", run.scoreId ? json("/replays/" + std::to_string(run.scoreId) + ".dcr")
                                    : json(nullptr)}}};
}

RunBytes Runs::recording(const std::string& id, uint64_t from) {
    RunBytes out;
    if (!isHex(id, 2 * kIdBytes)) {
        out.error = notFound();
        return out;
    }
    try {
        const auto found = m_store.run(id);
        if (!found) {
            out.error = notFound();
            return out;
        }
        out.state = stateNamed(found->state);
        if (isOpen(found->state)) {
            const auto copy = copyOf(id);
            std::lock_guard<std::mutex> lock(copy->mutex);
            if (catchUp(id, *copy, found->received)) {
                out.total = found->received;
                if (from < out.total) {
                    out.bytes = copy->bytes.substr(static_cast<size_t>(from));
                }
                return out;
            }
        }
        // Ranked, its chunks let go: the scores hold the same bytes.
        const auto replay = found->scoreId ? m_store.replay(found->scoreId) : std::nullopt;
        if (!replay) {
            out.error = error(410, "gone", "The run has ended and its recording is not kept.");
            return out;
        }
        out.state = RunState::Ranked;
        out.total = replay->size();
        if (from < out.total) {
            out.bytes = replay->substr(static_cast<size_t>(from));
        }
    } catch (const StoreError& e) {
        out.error = error(503, "busy", "The server cannot read the run back right now.");
    }
    return out;
}

std::vector<RunInProgress> Runs::playing() {
    std::vector<RunInProgress> out;
    try {
        for (const RunRow& run : m_store.playingRuns()) {
            out.push_back({run.id, run.name, run.day.empty() ? kBoardRuns : kBoardDaily,
                           run.liveScore, run.playMs});
        }
    } catch (const StoreError& e) {
        std::cerr << "dodgecrater-server: cannot list the runs: " << e.what() << "\n";
    }
    std::sort(out.begin(), out.end(), [](const RunInProgress& a, const RunInProgress& b) {
        return a.score != b.score ? a.score > b.score : a.playedMs > b.playedMs;
    });
    return out;
}

void Runs::sweep() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_wake.wait_for(lock, kSweepInterval, [this] { return m_stopping; })) {
        lock.unlock();
        const int64_t now = unixMs();
        const int64_t expiry = std::chrono::milliseconds(m_options.expiry).count();
        try {
            // A run gone silent expires; one that goes on sending nothing new falls behind the
            // clock, and is refused for its pace as soon as it does, not at its next chunk.
            m_store.sweepRuns(
                now, now - expiry, now - std::chrono::milliseconds(m_options.keep).count(),
                "expired: nothing came for " + std::to_string(m_options.expiry.count()) + " s");
            for (RunRow& run : m_store.playingRuns()) {
                const uint64_t received = run.received;
                checkPace(run, now);
                if (run.state != "playing") {
                    m_store.endRun(run.id, received, run.state, run.reason, now);
                }
            }
        } catch (const StoreError& e) {
            std::cerr << "dodgecrater-server: cannot sweep the runs: " << e.what() << "\n";
        }
        lock.lock();
        // Copies of recordings this process has not been asked about for a while go: the
        // store has them, should another chunk or watcher come.
        for (auto it = m_copies.begin(); it != m_copies.end();) {
            const bool idle = now - it->second->usedMs > expiry && it->second.use_count() == 1;
            it = idle ? m_copies.erase(it) : std::next(it);
        }
    }
}

} // namespace server
