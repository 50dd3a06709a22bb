// store.h -- where accepted scores and their replays are kept: one narrow interface over a
// SQLite file or a PostgreSQL database, with the same SQL for both where the dialects allow.
#pragma once

#include "server/boards.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace server {

// Milliseconds since 1970 by the system's clock: the times the servers on one database
// write and compare (leases, runs), kept in agreement by NTP.
int64_t unixMs();

struct StoreError : std::runtime_error {
    explicit StoreError(const std::string& what, bool duplicate = false)
        : std::runtime_error(what), duplicate(duplicate) {}
    bool duplicate; // a UNIQUE constraint refused the row
};

// A name that looks like another already on the board (the same confusable skeleton).
struct NameTaken : StoreError {
    NameTaken() : StoreError("the name looks like another already on the board") {}
};

// A value bound to a statement's $N parameter (never pasted into the SQL).
struct Param {
    enum class Kind { Text, Integer, Blob };
    Kind kind;
    std::string text; // the text, or the bytes of a blob
    int64_t integer = 0;
    static Param of(const std::string& s) { return {Kind::Text, s, 0}; }
    static Param of(int64_t v) { return {Kind::Integer, {}, v}; }
    static Param blob(const std::string& bytes) { return {Kind::Blob, bytes, 0}; }
};
using Row = std::vector<std::optional<std::string>>;

// One connection to one database, used by one thread at a time.
class Connection {
  public:
    virtual ~Connection() = default;
    // Runs one statement with its parameters ($1, $2... in order of first use) and returns
    // its rows, every column as text (blobs as their bytes); throws StoreError.
    virtual std::vector<Row> query(const std::string& sql, const std::vector<Param>& params) = 0;
    virtual bool postgres() const = 0;
};

std::unique_ptr<Connection> openSqlite(const std::string& path);
std::unique_ptr<Connection> openPostgres(const std::string& url);

struct NewScore {
    std::string name;
    int64_t score = 0;
    int64_t gameFrames = 0; // the game whose final score counts
    int64_t gamePlayTimeMs = 0;
    int64_t frames = 0; // the whole recording
    int64_t playTimeMs = 0;
    std::string gameVersion;
    std::string sha256;
    int64_t submittedAt = 0; // seconds since 1970, UTC
    // What the check replayed, hashed: a second file of the same game is refused by the
    // database's UNIQUE index. Empty: none (stored as NULL, as rows from before it are).
    std::string gameId;
    // The board it ranks on (kBoardRuns, kBoardDaily or kBoardReplays) and, on the daily
    // board only, its UTC day, YYYY-MM-DD; rows from before the boards are replays.
    std::string board = kBoardReplays;
    std::string day;
    // The seed the server drew for a run it timed; none for replays sent as files.
    std::optional<uint32_t> seed;
};

struct ScoreRow : NewScore {
    int64_t id = 0;
    int64_t rank = 0; // its place on its own board, from 1
};

// A replay's check taken from the queue by one worker, until its lease expires.
struct LeasedCheck {
    int64_t id = 0;
    std::string replay, sha256, name, address;
    int64_t submittedAt = 0;
    int64_t attempts = 0; // leases taken on it, this one included
};

// Where a queued check stands; `status` and `answer` (the HTTP answer's JSON body) once done.
struct CheckState {
    std::string state; // queued, leased or done
    int64_t status = 0;
    std::string answer;
};

// What became of a score a check's verdict adds (see Store::finishCheck).
struct Added {
    std::optional<ScoreRow> row;
    bool duplicate = false; // the same bytes or the same game is on the boards already
    bool nameTaken = false; // a name that looks like this one is there
};

// An online run as the store keeps it (see runs.h): who plays it, what its bytes so far say,
// where it stands, and its verdict. Times in ms since 1970.
struct RunRow {
    std::string id, tokenHash, name, address;
    std::string day; // empty unless a daily run
    uint32_t seed = 0;
    int64_t createdMs = 0, lastBytesMs = 0;
    uint64_t received = 0;
    std::string state = "playing"; // playing, checking, ranked, refused or expired
    std::string reason;            // "code: text" once refused or expired
    bool headerChecked = false;
    bool timed = false; // the three facts below hold what the bytes so far say of its time
    uint64_t playMs = 0, pauseMs = 0;
    bool pauseOpen = false;
    int64_t liveScore = 0; // the latest digest's
    int64_t endedMs = 0;
    int64_t score = 0, rank = 0, of = 0, best = 0, scoreId = 0; // once ranked
    int64_t checkAttempts = 0;
};

// What a run's check makes of it, decided from its state and its whole recording inside the
// transaction that writes it: a refusal, or the score to rank.
struct RunEnd {
    std::string reason; // "code: text"; empty when `score` ranks
    std::optional<NewScore> score;
};

// The leaderboard. Thread-safe: a writer connection and a few reader connections.
class Store {
  public:
    // Opens (and creates or upgrades) the SQLite file at `where`, or the PostgreSQL
    // database when `where` starts with postgresql:// or postgres://; throws StoreError.
    explicit Store(const std::string& where, unsigned readers = 4);
    ~Store();

    // Adds an accepted score and its replay in one transaction; returns only once it is
    // committed, with its rank on its board. nullopt when a replay with the same SHA-256, or
    // a game with the same identity, is already there on any board; throws NameTaken when
    // the name looks like another one on the boards (the same name is fine), StoreError when
    // its board and day do not go together (boardTakesDay).
    std::optional<ScoreRow> add(const NewScore& score, const std::string& replay);
    // Whether another name that looks like this one is on the board.
    bool nameTaken(const std::string& name);
    bool knows(const std::string& sha256);
    // One board's rows, best first (the earlier of two equal scores first), ranked on it.
    // `day` is the daily board's day, and empty for the others.
    std::vector<ScoreRow> page(const std::string& board, const std::string& day, int64_t offset,
                               int64_t limit);
    int64_t count(const std::string& board, const std::string& day);
    // The replays' board, as before there were others.
    std::vector<ScoreRow> page(int64_t offset, int64_t limit) {
        return page(kBoardReplays, "", offset, limit);
    }
    int64_t count() { return count(kBoardReplays, ""); }
    // A stored row, ranked on its own board.
    std::optional<ScoreRow> get(int64_t id);
    // The best score of exactly this name on a board; nullopt when it has none there.
    std::optional<int64_t> bestOf(const std::string& name, const std::string& board,
                                  const std::string& day);
    // The day's seed (a UTC day, YYYY-MM-DD): drawn on the day's first call and stored, then
    // the same for every call, from this store or any other on the same database. Throws
    // std::invalid_argument for a day that is not one, StoreError when the database fails.
    uint32_t dailySeed(const std::string& day);
    std::optional<std::string> replay(int64_t id);
    int64_t schemaVersion();

    // The queue of checks, shared by the servers on one database. Times are in ms since 1970
    // (the servers' clocks agree, kept by NTP).
    // Queues a replay for its check; returns the check's id.
    int64_t enqueueCheck(const std::string& replay, const std::string& sha256,
                         const std::string& name, const std::string& address, int64_t submittedAt);
    // Checks not done yet: all of them, and those sent from `address`.
    std::pair<int64_t, int64_t> checksPending(const std::string& address);
    // Takes the oldest check that is queued or whose lease expired before `now`, for `owner`
    // until `expires`; nullopt when there is none. Two workers never take the same one.
    std::optional<LeasedCheck> leaseCheck(const std::string& owner, int64_t now, int64_t expires);
    // Extends `owner`'s lease on check `id`; false when it no longer holds it.
    bool renewCheck(int64_t id, const std::string& owner, int64_t expires);
    // Writes check `id`'s answer in one transaction, only while `owner` still holds its lease:
    // adds `score` (with `replay`) when given, then stores what `answer` makes of it (the HTTP
    // status and JSON body). False, with nothing written, when the lease was lost.
    bool finishCheck(int64_t id, const std::string& owner, const std::optional<NewScore>& score,
                     const std::string& replay,
                     const std::function<std::pair<int, std::string>(const Added&)>& answer);
    std::optional<CheckState> checkState(int64_t id);

    // Online runs, shared by the servers on one database (store_runs.cpp).
    // Adds `run` unless `maxOpen` runs are open (playing or checking) already, or `perAddress`
    // from its address; returns the runs open before, all and from its address, and whether
    // it was added.
    struct RunRoom {
        bool added = false;
        int64_t open = 0, fromAddress = 0;
    };
    RunRoom createRun(const RunRow& run, int64_t maxOpen, int64_t perAddress);
    std::optional<RunRow> run(const std::string& id);
    // The run's chunks that begin at byte `from` or later, in order: (offset, bytes).
    std::vector<std::pair<uint64_t, std::string>> runChunks(const std::string& id, uint64_t from);
    // Writes `after` (its received, facts, state, reason and times) and, when not empty,
    // `bytes` at byte `before` of its recording, in one transaction, only while the run is
    // playing with `before` bytes received; false, with nothing written, when another
    // server moved first.
    bool appendRun(const RunRow& after, uint64_t before, const std::string& bytes);
    // A chunk that brought nothing new keeps a playing run alive all the same.
    void touchRun(const std::string& id, int64_t nowMs);
    // Ends a run still playing with `received` bytes as `state` with `reason`; false when
    // it had moved on meanwhile.
    bool endRun(const std::string& id, uint64_t received, const std::string& state,
                const std::string& reason, int64_t nowMs);
    // The runs being played.
    std::vector<RunRow> playingRuns();
    // Expires the runs playing whose last bytes came before `silentSince`, lets go of the
    // chunks of ended runs, and forgets runs that ended before `forgetBefore`.
    void sweepRuns(int64_t nowMs, int64_t silentSince, int64_t forgetBefore,
                   const std::string& expiredReason);
    // Takes the oldest run whose header was checked, still playing or checking, held by no
    // live lease, for `owner` until `expires`. Two workers never take the same one.
    std::optional<RunRow> leaseRun(const std::string& owner, int64_t now, int64_t expires);
    // Extends `owner`'s lease on run `id`; false when it holds it no longer, or the run is
    // over.
    bool renewRun(const std::string& id, const std::string& owner, int64_t expires);
    // Writes the verdict of `owner`'s check on run `id` in one transaction, only while it holds
    // the lease and the run is open: `decide` is given the run's state and whole recording and
    // says what becomes of it; a score it gives is added (a duplicate or a name taken become
    // refusals) and the run ranked. False, with nothing written, otherwise.
    bool concludeRun(
        const std::string& id, const std::string& owner, int64_t nowMs,
        const std::function<RunEnd(const std::string& state, const std::string& bytes)>& decide);
    bool postgres() const { return m_postgres; }
    // How many scores this store has committed since it opened: what is read after this
    // number changes may differ from what was read before.
    uint64_t changes() const { return m_changes.load(); }

    // The schema steps, oldest first; step i brings a database from version i to i + 1.
    static const std::vector<std::vector<std::string>>& schemaSteps();
    // Brings the database behind `c` to `target` (all steps when 0); throws StoreError.
    static void upgrade(Connection& c, int64_t target = 0);

  private:
    class Lease;
    // Adds a score inside a transaction the caller opened; throws NameTaken or StoreError.
    static ScoreRow insertScore(Connection& c, const NewScore& s, const std::string& replay);
    // insertScore under a savepoint: a score refused as a duplicate or for its name is
    // said in the answer and leaves the transaction usable; another error undoes only the
    // score's statements, then is thrown.
    static Added insertScoreOnce(Connection& c, const NewScore& s, const std::string& replay);
    std::unique_ptr<Connection> connect() const;
    std::string m_where;
    bool m_postgres = false;
    std::mutex m_writeMutex;
    std::unique_ptr<Connection> m_writer;
    std::mutex m_poolMutex;
    std::condition_variable m_poolFree;
    std::vector<std::unique_ptr<Connection>> m_readers;
    std::atomic<uint64_t> m_changes{0};
};

} // namespace server
