// runs.cpp -- the registry of online runs: creating them, taking their recordings chunk by
// chunk (each chunk at its byte offset, so that a client may send one again after a lost
// answer), the checks at each chunk, the check that follows each run's file, expiry, and
// storing a ranked run with the scores.
#include "server/runs.h"

#include "server/names.h"
#include "server/store.h"
#include "server/verifier.h"
#include "server/web.h"

#include "game/replayfile.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace server {

namespace {

using json = nlohmann::json;

constexpr size_t kIdBytes = 16;    // 128 random bits
constexpr size_t kTokenBytes = 32; // 256 random bits
// How often the sweeper looks for runs gone silent and ended runs to forget.
constexpr std::chrono::milliseconds kSweepInterval{200};
constexpr const char* kFileName = "run.dcr";
// The bytes a run may send: a played game records under 2 KiB a second (frames and
// digests), so this is far above any, and bounds how often a run has its bytes read again.
constexpr uint64_t kFreeBytes = uint64_t{1} << 20;
constexpr uint64_t kMaxBytesPerSecond = 64 * 1024;
// Ended runs answered for at most, whatever their age.
constexpr size_t kMaxEndedRuns = 10000;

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

bool readAt(int fd, uint64_t offset, std::string& out, size_t n) {
    out.resize(n);
    size_t done = 0;
    while (done < n) {
        const ssize_t got = pread(fd, &out[done], n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

bool writeAt(int fd, uint64_t offset, const char* bytes, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t put = pwrite(fd, bytes + done, n - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// The refusal a check's verdict gives a run, as "code: text".
std::string refusalOf(const Verdict& v, const std::string& version) {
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

} // namespace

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

struct Runs::Run {
    std::string id, tokenHash, name, address, day; // day: empty unless a daily run
    uint32_t seed = 0;
    Clock::time_point created;
    std::atomic<RunState> state{RunState::Playing};
    std::atomic<Clock::rep> lastBytes{0}, ended{0}; // times since the clock's epoch
    std::atomic<bool> cancel{false};                // calls its check off

    std::mutex mutex;                // everything below
    std::unique_ptr<PrivateDir> dir; // holding the recording, until the run has ended
    int fd = -1;
    uint64_t received = 0;
    bool headerChecked = false;
    bool timed = false; // facts holds what the bytes so far say of the run's time
    PaceFacts facts;
    std::string reason;
    uint64_t playedMs = 0;
    int64_t liveScore = 0; // the latest digest's, while the run is played
    int64_t score = 0, rank = 0, of = 0, best = 0;
    int64_t stored = 0; // its replay's id among the scores, once ranked

    ~Run() { release(); }
    // The recording is no longer needed: its file and folder go.
    void release() {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
        dir.reset();
    }
    bool open() const {
        const RunState s = state.load();
        return s == RunState::Playing || s == RunState::Checking;
    }
};

Runs::Runs(Store& store, Verifier& verifier, const RunOptions& options)
    : m_store(store), m_verifier(verifier), m_options(options) {
    for (unsigned i = 0; i < std::max(1u, m_options.checks); ++i) {
        m_threads.emplace_back([this] { checkRuns(); });
    }
    m_threads.emplace_back([this] { sweep(); });
}

Runs::~Runs() {
    stop();
}

void Runs::stop() {
    std::vector<std::shared_ptr<Run>> runs;
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        for (const auto& [id, run] : m_runs) {
            runs.push_back(run);
        }
        threads.swap(m_threads);
    }
    m_wake.notify_all();
    for (const auto& run : runs) {
        run->cancel = true;
    }
    for (auto& t : threads) {
        t.join();
    }
}

RunAnswer Runs::create(const std::string& given, bool daily, const std::string& address) {
    const std::string name = normalName(given);
    if (const auto why = nameProblem(name)) {
        return error(400, "bad_name", *why);
    }
    if (m_store.nameTaken(name)) {
        return error(409, "name_taken", "The name looks like another already on the board.");
    }
    auto run = std::make_shared<Run>();
    run->dir = std::make_unique<PrivateDir>();
    if (run->dir->path().empty()) {
        return error(503, "busy", "The server cannot keep a new run right now.");
    }
    run->fd = ::open((run->dir->path() + "/" + kFileName).c_str(),
                     O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (run->fd < 0) {
        return error(503, "busy", "The server cannot keep a new run right now.");
    }
    run->id = randomHex(kIdBytes);
    const std::string token = randomHex(kTokenBytes);
    run->tokenHash = sha256Hex(token);
    run->name = name;
    run->address = address;
    const time_t now = std::time(nullptr);
    if (daily) {
        run->day = utcDay(static_cast<int64_t>(now));
        run->seed = m_store.dailySeed(run->day);
    } else {
        unsigned char seed[4];
        randomBytes(seed, sizeof seed);
        run->seed = static_cast<uint32_t>(seed[0]) | static_cast<uint32_t>(seed[1]) << 8 |
                    static_cast<uint32_t>(seed[2]) << 16 | static_cast<uint32_t>(seed[3]) << 24;
    }
    run->created = Clock::now();
    run->lastBytes = run->created.time_since_epoch().count();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) {
            return error(503, "busy", "The server is stopping; try again in a minute.");
        }
        unsigned open = 0, mine = 0;
        for (const auto& [id, r] : m_runs) {
            if (r->open()) {
                ++open;
                mine += r->address == address ? 1 : 0;
            }
        }
        if (open >= m_options.maxRuns || mine >= m_options.perAddress) {
            RunAnswer busy =
                error(503, "busy",
                      mine >= m_options.perAddress
                          ? "Your address has " + std::to_string(mine) + " runs under way already."
                          : "Too many runs are under way; try again in a minute.");
            return busy;
        }
        m_runs[run->id] = run;
    }
    const auto expiry = m_options.expiry.count();
    return {201,
            {{"run", run->id},
             {"seed", run->seed},
             {"token", token},
             {"deadline", static_cast<int64_t>(now) + expiry},
             {"expires_after", expiry},
             {"version", m_verifier.version()},
             {"day", daily ? json(run->day) : json(nullptr)}}};
}

std::shared_ptr<Runs::Run> Runs::find(const std::string& id) {
    if (!isHex(id, 2 * kIdBytes)) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_runs.find(id);
    return it == m_runs.end() ? nullptr : it->second;
}

RunAnswer Runs::append(const std::string& id, const std::string& token, uint64_t offset,
                       const std::string& bytes) {
    const auto found = find(id);
    if (!found) {
        return error(404, "not_found", "There is no run with that id.");
    }
    Run& run = *found;
    const std::string hash = sha256Hex(token);
    if (CRYPTO_memcmp(hash.data(), run.tokenHash.data(), hash.size()) != 0) {
        return error(403, "bad_token", "That is not this run's token.");
    }
    std::lock_guard<std::mutex> lock(run.mutex);
    const auto answer = [&run](int status) {
        RunAnswer a{status, {{"received", run.received}, {"state", stateName(run.state)}}};
        if (!run.reason.empty()) {
            a.body["reason"] = run.reason;
        }
        return a;
    };
    if (run.state != RunState::Playing) {
        RunAnswer a = error(410, "run_over", "This run is over.");
        a.body["state"] = stateName(run.state);
        return a;
    }
    if (offset > run.received) {
        RunAnswer a = error(409, "gap", "The chunk starts past the bytes received.");
        a.body["received"] = run.received;
        return a;
    }
    if (offset + bytes.size() > m_options.maxBytes) {
        return error(413, "too_large",
                     "A run's recording is at most " + std::to_string(m_options.maxBytes >> 20) +
                         " MiB.");
    }
    // What was received already must be sent the same; only what follows it is new.
    const size_t repeated =
        static_cast<size_t>(std::min<uint64_t>(bytes.size(), run.received - offset));
    std::string before;
    if (!readAt(run.fd, offset, before, repeated)) {
        return error(503, "busy", "The server cannot read the run back right now.");
    }
    if (before != bytes.substr(0, repeated)) {
        RunAnswer a = error(409, "overlap", "The chunk differs from the bytes received.");
        a.body["received"] = run.received;
        return a;
    }
    // Any chunk keeps the run alive, an empty one too (a client in a pause has nothing new
    // to send); and the pace is looked at again, the server's clock having moved on.
    run.lastBytes = Clock::now().time_since_epoch().count();
    if (repeated == bytes.size()) {
        checkPace(run);
        return answer(200);
    }
    if (!writeAt(run.fd, run.received, bytes.data() + repeated, bytes.size() - repeated)) {
        return error(503, "busy", "The server cannot keep the run's bytes right now.");
    }
    run.received += bytes.size() - repeated;
    // Each chunk has the whole recording read again: a run sending far more bytes than play
    // makes (frames that take no time) is refused before that costs much.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - run.created).count();
    if (run.received > kFreeBytes + kMaxBytesPerSecond * static_cast<uint64_t>(elapsed) / 1000) {
        finish(run, RunState::Refused,
               "pace: " + std::to_string(run.received) + " bytes after " +
                   std::to_string(elapsed / 1000) + " s, far more than a game records");
        return answer(200);
    }
    examine(run);
    return answer(200);
}

void Runs::examine(Run& run) {
    std::string all;
    if (!readAt(run.fd, 0, all, static_cast<size_t>(run.received))) {
        finish(run, RunState::Refused, "not_checked: the server could not read the run back");
        return;
    }
    replayfile::Replay r;
    std::string why;
    const bool read = r.read(std::vector<uint8_t>(all.begin(), all.end()), why, true);
    if (!r.headerRead()) {
        if (!read && !wantsMore(why)) {
            finish(run, RunState::Refused, "unusable: " + why);
        }
        return;
    }
    if (!run.headerChecked) {
        const replayfile::Header& h = r.header();
        if (h.gameVersion != m_verifier.version()) {
            finish(run, RunState::Refused,
                   "version: recorded with game version " + h.gameVersion +
                       ", where this server checks " + m_verifier.version());
            return;
        }
        if (h.seed != run.seed) {
            finish(run, RunState::Refused,
                   "seed: the recording's seed " + std::to_string(h.seed) + " is not the run's " +
                       std::to_string(run.seed));
            return;
        }
        if (h.formatVersion != replayfile::kFormatVersion) {
            finish(run, RunState::Refused,
                   "unusable: a run is recorded in replay format " +
                       std::to_string(replayfile::kFormatVersion) + ", not " +
                       std::to_string(h.formatVersion));
            return;
        }
        run.headerChecked = true;
        const auto self = find(run.id);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_waiting.push_back(self);
        }
        m_wake.notify_all();
    }
    if (!read) {
        if (!wantsMore(why)) {
            finish(run, RunState::Refused, "unusable: " + why);
        }
        return;
    }
    run.facts.playMs = r.recordedPlayMs();
    run.facts.pauseMs = r.pauseMs();
    run.facts.pauseOpen = r.pauseOpen();
    run.timed = true;
    run.playedMs = run.facts.playMs;
    if (!r.checkpoints().empty()) {
        run.liveScore = r.checkpoints().back().digest.score;
    }
    if (!checkPace(run)) {
        return;
    }
    if (r.cutShort()) {
        return;
    }
    if (r.ending() != replayfile::Ending::GameOver) {
        finish(run, RunState::Refused,
               std::string("ended: the game was not played to its game over (it ended by ") +
                   replayfile::endingName(r.ending()) + ")");
        return;
    }
    // The whole game is in: its check's verdict decides.
    run.state = RunState::Checking;
}

bool Runs::checkPace(Run& run) {
    if (!run.timed || run.state != RunState::Playing) {
        return run.state == RunState::Playing;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - run.created).count();
    const std::string problem = paceProblem(
        run.facts, static_cast<uint64_t>(std::max<int64_t>(0, elapsed)), m_options.pace);
    if (!problem.empty()) {
        finish(run, RunState::Refused, "pace: " + problem);
        return false;
    }
    return true;
}

void Runs::finish(Run& run, RunState state, const std::string& reason) {
    run.state = state;
    run.reason = reason;
    run.ended = Clock::now().time_since_epoch().count();
    if (state == RunState::Refused || state == RunState::Expired) {
        run.cancel = true;
    }
}

void Runs::checkRuns() {
    for (;;) {
        std::shared_ptr<Run> run;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
            if (m_stopping) {
                return;
            }
            run = m_waiting.front();
            m_waiting.erase(m_waiting.begin());
        }
        std::string dir;
        {
            std::lock_guard<std::mutex> lock(run->mutex);
            if (!run->open() || !run->dir) {
                continue; // ended while it waited: nothing to check
            }
            dir = run->dir->path();
        }
        const Verdict v = m_verifier.follow(dir, kFileName, m_options.checkLimits, &run->cancel);
        std::lock_guard<std::mutex> lock(run->mutex);
        conclude(*run, v);
    }
}

void Runs::conclude(Run& run, const Verdict& v) {
    if (run.state == RunState::Playing) {
        // The check ended before the run did: a difference, or a check that broke down.
        const std::string why = refusalOf(v, m_verifier.version());
        finish(run, RunState::Refused,
               why.empty() ? "not_checked: the check ended before the run did" : why);
        return;
    }
    if (run.state != RunState::Checking) {
        return; // decided already (expired, refused by the server's own checks)
    }
    const std::string why = refusalOf(v, m_verifier.version());
    if (!why.empty()) {
        finish(run, RunState::Refused, why);
        return;
    }
    if (v.ending != static_cast<int64_t>(replayfile::Ending::GameOver)) {
        finish(run, RunState::Refused, "ended: the check saw no game over at the end");
        return;
    }
    store(run, v);
}

void Runs::store(Run& run, const Verdict& v) {
    std::string bytes;
    if (!readAt(run.fd, 0, bytes, static_cast<size_t>(run.received))) {
        finish(run, RunState::Refused, "not_checked: the server could not read the run back");
        return;
    }
    NewScore s;
    s.name = run.name;
    s.score = v.bestScore;
    s.gameFrames = v.bestFrames;
    s.gamePlayTimeMs = v.bestPlayTimeMs;
    s.frames = v.frames;
    s.playTimeMs = v.playTimeMs;
    s.gameVersion = v.gameVersion;
    s.sha256 = sha256Hex(bytes);
    s.gameId = v.gameId;
    s.submittedAt = static_cast<int64_t>(std::time(nullptr));
    s.board = run.day.empty() ? kBoardRuns : kBoardDaily;
    s.day = run.day;
    s.seed = run.seed;
    std::optional<ScoreRow> added;
    try {
        added = m_store.add(s, bytes);
    } catch (const NameTaken&) {
        finish(run, RunState::Refused, "name_taken: the name looks like another on the board");
        return;
    } catch (const StoreError& e) {
        finish(run, RunState::Refused, std::string("not_checked: not stored: ") + e.what());
        return;
    }
    if (!added) {
        finish(run, RunState::Refused, "duplicate: this game is on the board already");
        return;
    }
    run.score = added->score;
    run.rank = added->rank;
    run.stored = added->id;
    run.of = m_store.count(s.board, s.day);
    run.best = m_store.bestOf(run.name, s.board, s.day).value_or(added->score);
    finish(run, RunState::Ranked, "");
}

RunAnswer Runs::get(const std::string& id) {
    const auto found = find(id);
    if (!found) {
        return error(404, "not_found", "There is no run with that id.");
    }
    Run& run = *found;
    std::lock_guard<std::mutex> lock(run.mutex);
    const bool ranked = run.state == RunState::Ranked;
    return {200,
            {{"run", run.id},
             {"name", run.name},
             {"seed", run.seed},
             {"state", stateName(run.state)},
             {"reason", run.reason.empty() ? json(nullptr) : json(run.reason)},
             {"score", ranked ? json(run.score) : json(nullptr)},
             {"rank", ranked ? json(run.rank) : json(nullptr)},
             {"of", ranked ? json(run.of) : json(nullptr)},
             {"best", ranked ? json(run.best) : json(nullptr)},
             {"played_ms", run.playedMs},
             {"day", run.day.empty() ? json(nullptr) : json(run.day)},
             {"replay", run.stored ? json("/replays/" + std::to_string(run.stored) + ".dcr")
                                   : json(nullptr)}}};
}

RunBytes Runs::recording(const std::string& id, uint64_t from) {
    RunBytes out;
    const auto found = find(id);
    if (!found) {
        out.error = error(404, "not_found", "There is no run with that id.");
        return out;
    }
    Run& run = *found;
    std::lock_guard<std::mutex> lock(run.mutex);
    out.state = run.state;
    if (run.fd >= 0) {
        out.total = run.received;
        if (from < run.received &&
            !readAt(run.fd, from, out.bytes, static_cast<size_t>(run.received - from))) {
            out.error = error(503, "busy", "The server cannot read the run back right now.");
        }
    } else if (run.stored) {
        // Its file is gone with the run's end; the scores hold the same bytes.
        const auto replay = m_store.replay(run.stored);
        if (!replay) {
            out.error = error(410, "gone", "The run's recording is no longer kept.");
            return out;
        }
        out.total = replay->size();
        if (from < out.total) {
            out.bytes = replay->substr(static_cast<size_t>(from));
        }
    } else {
        out.error = error(410, "gone", "The run has ended and its recording is not kept.");
    }
    return out;
}

std::vector<RunInProgress> Runs::playing() {
    std::vector<std::shared_ptr<Run>> runs;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [id, run] : m_runs) {
            if (run->state == RunState::Playing) {
                runs.push_back(run);
            }
        }
    }
    // Each run's lock only once the registry's is let go: a chunk being examined holds its
    // run's lock and then takes the registry's.
    std::vector<RunInProgress> out;
    for (const auto& run : runs) {
        std::lock_guard<std::mutex> lock(run->mutex);
        if (run->state == RunState::Playing) {
            out.push_back({run->id, run->name, run->day.empty() ? kBoardRuns : kBoardDaily,
                           run->liveScore, run->playedMs});
        }
    }
    std::sort(out.begin(), out.end(), [](const RunInProgress& a, const RunInProgress& b) {
        return a.score != b.score ? a.score > b.score : a.playedMs > b.playedMs;
    });
    return out;
}

void Runs::sweep() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_wake.wait_for(lock, kSweepInterval, [this] { return m_stopping; })) {
        const Clock::rep now = Clock::now().time_since_epoch().count();
        const Clock::rep expiry =
            std::chrono::duration_cast<Clock::duration>(m_options.expiry).count();
        const Clock::rep keep = std::chrono::duration_cast<Clock::duration>(m_options.keep).count();
        std::vector<std::shared_ptr<Run>> playing, ended;
        for (auto it = m_runs.begin(); it != m_runs.end();) {
            Run& run = *it->second;
            if (run.state == RunState::Playing) {
                playing.push_back(it->second);
            }
            const bool forgotten = !run.open() && run.ended != 0 && now - run.ended > keep;
            if (!forgotten && !run.open()) {
                ended.push_back(it->second);
            }
            it = forgotten ? m_runs.erase(it) : std::next(it);
        }
        // Runs refused one after the other are forgotten early past a bound, the oldest first.
        if (ended.size() > kMaxEndedRuns) {
            std::sort(ended.begin(), ended.end(),
                      [](const auto& a, const auto& b) { return a->ended < b->ended; });
            for (size_t i = 0; i < ended.size() - kMaxEndedRuns; ++i) {
                m_runs.erase(ended[i]->id);
            }
            ended.erase(ended.begin(), ended.end() - kMaxEndedRuns);
        }
        lock.unlock();
        for (const auto& run : ended) {
            std::lock_guard<std::mutex> runLock(run->mutex);
            run->release(); // its verdict is all that is kept
        }
        // A run gone silent expires; one that goes on sending nothing new falls behind the
        // clock, and is refused for its pace as soon as it does, not at its next chunk.
        for (const auto& run : playing) {
            std::lock_guard<std::mutex> runLock(run->mutex);
            if (run->state == RunState::Playing && now - run->lastBytes > expiry) {
                finish(*run, RunState::Expired,
                       "expired: nothing came for " + std::to_string(m_options.expiry.count()) +
                           " s");
            }
            checkPace(*run);
        }
        lock.lock();
    }
}

} // namespace server
