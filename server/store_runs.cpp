// store_runs.cpp -- online runs in the store, so that every web server takes any chunk of any
// run and check workers on other machines follow them: a chunk and what it makes of its run
// written together only if no other server wrote first, leases on runs that expire when a
// worker dies, and a run's verdict and score written once, by the worker holding its lease.
#include "server/store.h"
#include "server/store_lease.h"

namespace server {

namespace {

// Keeps each online run as a row in runs with its bytes in run_chunks, and changes it by UPDATEs
// whose conditions decide which server or worker wins; the rows they return tell whether the
// condition held. A run is open while 'playing' or 'checking'. createRun adds it, appendRun and
// touchRun follow its bytes, endRun and sweepRuns close it without a worker. A worker takes a run
// with leaseRun, keeps it with renewRun and settles it in concludeRun. Writes share m_writer under
// m_writeMutex, while plain reads borrow a pooled connection.
const char* kRunColumns =
    "id, token_hash, name, address, day, seed, created_ms, last_bytes_ms, received, state, "
    "reason, header_checked, timed, play_ms, pause_ms, pause_open, live_score, ended_ms, score, "
    "board_rank, of_count, best, score_id, check_attempts";
// The states of a run that has not ended, as SQL.
const char* kOpen = "('playing', 'checking')";
// A key that makes the servers add runs one at a time, so that the bounds on open runs hold
// whichever server counts them.
constexpr int64_t kCreateLock = 0x44437275; // any number, the same in every server

// Columns are read by position, in the order of kRunColumns: one added or moved there must be
// added or moved here too. NULL reads as an empty string or 0, so a run stored without a day comes
// back with day "".
RunRow readRun(const Row& r) {
    RunRow run;
    run.id = r.at(0).value_or("");
    run.tokenHash = r.at(1).value_or("");
    run.name = r.at(2).value_or("");
    run.address = r.at(3).value_or("");
    run.day = r.at(4).value_or("");
    // createRun widens the seed to int64_t before binding it, so 4294967295 is sent as that number
    // and not as -1, and narrowing it here gives the same seed back.
    run.seed = static_cast<uint32_t>(toInt(r.at(5)));
    run.createdMs = toInt(r.at(6));
    run.lastBytesMs = toInt(r.at(7));
    run.received = static_cast<uint64_t>(toInt(r.at(8)));
    run.state = r.at(9).value_or("");
    run.reason = r.at(10).value_or("");
    run.headerChecked = toInt(r.at(11)) != 0;
    run.timed = toInt(r.at(12)) != 0;
    run.playMs = static_cast<uint64_t>(toInt(r.at(13)));
    run.pauseMs = static_cast<uint64_t>(toInt(r.at(14)));
    run.pauseOpen = toInt(r.at(15)) != 0;
    run.liveScore = toInt(r.at(16));
    run.endedMs = toInt(r.at(17));
    run.score = toInt(r.at(18));
    run.rank = toInt(r.at(19));
    run.of = toInt(r.at(20));
    run.best = toInt(r.at(21));
    run.scoreId = toInt(r.at(22));
    run.checkAttempts = toInt(r.at(23));
    return run;
}

// Parameters are signed 64-bit, so a count or offset keeps its value up to 2^63 - 1; readRun and
// runChunks cast it back to unsigned.
Param big(uint64_t v) {
    return Param::of(static_cast<int64_t>(v));
}

} // namespace

// Counting and inserting share one transaction. The counts handed back are those before the
// insert, so the caller can tell which bound was met: with maxOpen 100 and perAddress 3, an
// address holding 3 of 40 open runs gets open 40, fromAddress 3 and no new row.
Store::RunRoom Store::createRun(const RunRow& run, int64_t maxOpen, int64_t perAddress) {
    std::lock_guard<std::mutex> lock(m_writeMutex);
    Connection& c = *m_writer;
    c.query("BEGIN", {});
    try {
        if (m_postgres) {
            // Taken before the count and held to the end of the transaction. Without it two
            // servers could both count 99 open runs of 100 and both insert, making 101.
            c.query("SELECT pg_advisory_xact_lock($1)", {Param::of(kCreateLock)});
        }
        // One scan gives both counts. SUM over no rows is NULL, so COALESCE makes it 0 when no run
        // is open.
        const auto counted = c.query(
            std::string("SELECT COUNT(*), COALESCE(SUM(CASE WHEN address = $1 THEN 1 ELSE 0 "
                        "END), 0) FROM runs WHERE state IN ") +
                kOpen,
            {Param::of(run.address)});
        RunRoom room;
        room.open = toInt(counted.at(0).at(0));
        room.fromAddress = toInt(counted.at(0).at(1));
        if (room.open >= maxOpen || room.fromAddress >= perAddress) {
            rollback(c);
            return room;
        }
        // An empty day is stored as NULL. Columns not named here, the state among them, take the
        // table's defaults.
        c.query("INSERT INTO runs (id, token_hash, name, address, day, seed, created_ms, "
                "last_bytes_ms) VALUES ($1, $2, $3, $4, NULLIF($5, ''), $6, $7, $8)",
                {Param::of(run.id), Param::of(run.tokenHash), Param::of(run.name),
                 Param::of(run.address), Param::of(run.day), Param::of(int64_t{run.seed}),
                 Param::of(run.createdMs), Param::of(run.lastBytesMs)});
        c.query("COMMIT", {});
        room.added = true;
        return room;
    } catch (...) {
        rollback(c);
        throw;
    }
}

std::optional<RunRow> Store::run(const std::string& id) {
    // The reader goes back to the pool on return. Lease waits until one is free, so code already
    // holding one should not ask for a second: with the pool empty it could wait for itself.
    Lease c(*this);
    const auto rows = c->query(std::string("SELECT ") + kRunColumns + " FROM runs WHERE id = $1",
                               {Param::of(id)});
    if (rows.empty()) {
        return std::nullopt;
    }
    return readRun(rows[0]);
}

// `from` is compared with where chunks start, so it should be a chunk boundary. With chunks at 0,
// 100 and 250, from 100 gives the last two, but from 120 gives only the one at 250, without bytes
// 120 to 249.
std::vector<std::pair<uint64_t, std::string>> Store::runChunks(const std::string& id,
                                                               uint64_t from) {
    Lease c(*this);
    const auto rows = c->query("SELECT byte_offset, bytes FROM run_chunks WHERE run_id = $1 AND "
                               "byte_offset >= $2 ORDER BY byte_offset",
                               {Param::of(id), big(from)});
    std::vector<std::pair<uint64_t, std::string>> out;
    for (const Row& r : rows) {
        out.emplace_back(static_cast<uint64_t>(toInt(r.at(0))), r.at(1).value_or(""));
    }
    return out;
}

// `before` is the received count the caller worked from, `after` the run with the new bytes
// counted in. With before 100 and 50 bytes, the row must still say 100; it then says 150 and the
// chunk is stored at offset 100. A second append made from 100 matches no row and gets false, with
// nothing written.
bool Store::appendRun(const RunRow& after, uint64_t before, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(m_writeMutex);
    Connection& c = *m_writer;
    c.query("BEGIN", {});
    try {
        // On PostgreSQL a second server's append of the same run waits here for this one's
        // commit, then finds `received` moved on and writes nothing.
        if (c.query("UPDATE runs SET received = $2, last_bytes_ms = $3, state = $4, reason = $5, "
                    "header_checked = $6, timed = $7, play_ms = $8, pause_ms = $9, pause_open = "
                    "$10, live_score = $11, ended_ms = $12 WHERE id = $1 AND received = $13 AND "
                    "state = 'playing' RETURNING id",
                    {Param::of(after.id), big(after.received), Param::of(after.lastBytesMs),
                     Param::of(after.state), Param::of(after.reason),
                     Param::of(int64_t{after.headerChecked}), Param::of(int64_t{after.timed}),
                     big(after.playMs), big(after.pauseMs), Param::of(int64_t{after.pauseOpen}),
                     Param::of(after.liveScore), Param::of(after.endedMs), big(before)})
                .empty()) {
            rollback(c);
            return false;
        }
        // An empty chunk would sit at the very offset where the next real one starts, so a change
        // of state without bytes touches only the run's row.
        if (!bytes.empty()) {
            c.query("INSERT INTO run_chunks (run_id, byte_offset, bytes) VALUES ($1, $2, $3)",
                    {Param::of(after.id), big(before), Param::blob(bytes)});
        }
        c.query("COMMIT", {});
        return true;
    } catch (...) {
        rollback(c);
        throw;
    }
}

// The time only moves forward: a late call, or one from a server whose clock is behind, cannot set
// back the value sweepRuns measures silence by. A run that is unknown or no longer playing is left
// alone without a word to the caller.
void Store::touchRun(const std::string& id, int64_t nowMs) {
    std::lock_guard<std::mutex> lock(m_writeMutex);
    m_writer->query("UPDATE runs SET last_bytes_ms = $2 WHERE id = $1 AND state = 'playing' AND "
                    "last_bytes_ms < $2",
                    {Param::of(id), Param::of(nowMs)});
}

// Ends the run only if no chunk came in since the caller read `received`. If one did, the count
// has moved on, no row matches and the answer is false. Chunks are not deleted here; sweepRuns
// does that once the state is no longer an open one.
bool Store::endRun(const std::string& id, uint64_t received, const std::string& state,
                   const std::string& reason, int64_t nowMs) {
    std::lock_guard<std::mutex> lock(m_writeMutex);
    return !m_writer
                ->query("UPDATE runs SET state = $3, reason = $4, ended_ms = $5 WHERE id = $1 AND "
                        "received = $2 AND state = 'playing' RETURNING id",
                        {Param::of(id), big(received), Param::of(state), Param::of(reason),
                         Param::of(nowMs)})
                .empty();
}

// Runs in 'checking' are left out, unlike in the queries built on kOpen, and the rows come in no
// set order.
std::vector<RunRow> Store::playingRuns() {
    Lease c(*this);
    std::vector<RunRow> out;
    for (const Row& r : c->query(
             std::string("SELECT ") + kRunColumns + " FROM runs WHERE state = 'playing'", {})) {
        out.push_back(readRun(r));
    }
    return out;
}

void Store::sweepRuns(int64_t nowMs, int64_t silentSince, int64_t forgetBefore,
                      const std::string& expiredReason) {
    // Each statement on its own: any server may run them at any time, twice or at once.
    std::lock_guard<std::mutex> lock(m_writeMutex);
    Connection& c = *m_writer;
    // Expiring comes first, so that the next statement drops the chunks of these runs in the same
    // sweep. A run in 'checking' does not expire however long it is silent: it waits for a
    // worker's verdict.
    c.query("UPDATE runs SET state = 'expired', reason = $2, ended_ms = $1 WHERE state = "
            "'playing' AND last_bytes_ms < $3",
            {Param::of(nowMs), Param::of(expiredReason), Param::of(silentSince)});
    // An ended run's verdict is all that is kept: a ranked one's replay is with its score.
    c.query(std::string("DELETE FROM run_chunks WHERE run_id IN (SELECT id FROM runs WHERE state "
                        "NOT IN ") +
                kOpen + ")",
            {});
    // Runs go after their chunks, so no chunk is left pointing at a deleted run. One expired above
    // has ended_ms = nowMs, so with forgetBefore earlier than that it stays for a later sweep, and
    // its reason can still be read.
    c.query(std::string("DELETE FROM runs WHERE state NOT IN ") + kOpen + " AND ended_ms < $1",
            {Param::of(forgetBefore)});
}

// Takes the oldest run that has its header checked and no live lease, whether playing or checking,
// so a worker can follow a run before it ends. Each take adds one to check_attempts, a takeover of
// an expired lease included, and the row returned carries the new count.
std::optional<RunRow> Store::leaseRun(const std::string& owner, int64_t now, int64_t expires) {
    // Idle workers look often: a reader answers that there is nothing to take without
    // holding up the writer.
    {
        // The inner scope gives the reader back before the write mutex is asked for. A row found
        // here is only a hint: another worker may take it in between, so the UPDATE below picks
        // again and may still come back empty.
        Lease c(*this);
        if (c->query(std::string("SELECT 1 FROM runs WHERE header_checked = 1 AND state IN ") +
                         kOpen + " AND (lease_owner IS NULL OR lease_expires < $1) LIMIT 1",
                     {Param::of(now)})
                .empty()) {
            return std::nullopt;
        }
    }
    // As leaseCheck: the row picked is locked, and the other workers skip it.
    const std::string pick = std::string("SELECT id FROM runs WHERE header_checked = 1 AND "
                                         "state IN ") +
                             kOpen +
                             " AND (lease_owner IS NULL OR lease_expires < $3) ORDER BY "
                             "created_ms, id LIMIT 1" +
                             (m_postgres ? " FOR UPDATE SKIP LOCKED" : "");
    std::lock_guard<std::mutex> lock(m_writeMutex);
    // The comparison is strict: a lease with lease_expires 5000 can be taken over at 5001, not at
    // 5000.
    const auto rows = m_writer->query(
        "UPDATE runs SET lease_owner = $1, lease_expires = $2, check_attempts = check_attempts + "
        "1 WHERE id = (" +
            pick + ") RETURNING " + kRunColumns,
        {Param::of(owner), Param::of(expires), Param::of(now)});
    if (rows.empty()) {
        return std::nullopt;
    }
    return readRun(rows[0]);
}

// Goes by owner and not by time, so a worker whose lease has run out may still renew it while
// nobody else has taken the run. False means the run was taken over, has ended or is gone, and
// concludeRun would turn this owner away too.
bool Store::renewRun(const std::string& id, const std::string& owner, int64_t expires) {
    std::lock_guard<std::mutex> lock(m_writeMutex);
    return !m_writer
                ->query(std::string("UPDATE runs SET lease_expires = $3 WHERE id = $1 AND "
                                    "lease_owner = $2 AND state IN ") +
                            kOpen + " RETURNING id",
                        {Param::of(id), Param::of(owner), Param::of(expires)})
                .empty();
}

// Locks the run, asks `decide` for the outcome and writes it, with its score if there is one, in a
// single transaction. `decide` runs while m_writeMutex is held, so it must not call a Store method
// that writes: the mutex is not recursive and the thread would block on itself. When the lease is
// lost, false comes back without `decide` being called.
bool Store::concludeRun(
    const std::string& id, const std::string& owner, int64_t nowMs,
    const std::function<RunEnd(const std::string& state, const std::string& bytes)>& decide) {
    std::lock_guard<std::mutex> lock(m_writeMutex);
    Connection& c = *m_writer;
    c.query("BEGIN", {});
    try {
        // The lease is checked and the row locked in one statement: a chunk, the sweeper or
        // a worker that took the run over waits for this verdict, then finds the run over.
        const auto held = c.query(std::string("UPDATE runs SET lease_expires = lease_expires "
                                              "WHERE id = $1 AND lease_owner = $2 AND state IN ") +
                                      kOpen + " RETURNING state, name, day",
                                  {Param::of(id), Param::of(owner)});
        if (held.empty()) {
            rollback(c);
            return false;
        }
        const std::string state = held[0].at(0).value_or("");
        std::string bytes;
        // Only a run in 'checking' has its replay put together; for one still playing `decide`
        // gets empty bytes.
        if (state == "checking") {
            uint64_t at = 0;
            for (const Row& r : c.query("SELECT byte_offset, bytes FROM run_chunks WHERE run_id = "
                                        "$1 ORDER BY byte_offset",
                                        {Param::of(id)})) {
                // Each chunk must start where the bytes so far end. Chunks of 100 bytes at 0 and
                // 50 at 100 move `at` to 100, then 150; were the second at 120, this throws, and
                // the rollback leaves the run open under its lease.
                if (static_cast<uint64_t>(toInt(r.at(0))) != at) {
                    throw StoreError("a run's chunks do not follow each other");
                }
                bytes += r.at(1).value_or("");
                at = bytes.size();
            }
        }
        RunEnd end = decide(state, bytes);
        std::optional<ScoreRow> row;
        // A score counts only with an empty reason. Otherwise `row` stays empty and the run is
        // refused below with the reason given.
        if (end.score && end.reason.empty()) {
            try {
                // The insert has its own savepoint, so a failure undoes only the score. Without
                // one, PostgreSQL would reject the statements that follow in this transaction, the
                // refusal included.
                const Added added = insertScoreOnce(c, *end.score, bytes);
                row = added.row;
                if (added.nameTaken) {
                    end.reason = "name_taken: the name looks like another on the board";
                } else if (added.duplicate) {
                    end.reason = "duplicate: this game is on the board already";
                }
            } catch (const StoreError& e) {
                // Other store errors also end the run as refused. If the connection itself broke,
                // the UPDATE below fails too and the outer catch takes over.
                end.reason = std::string("not_checked: not stored: ") + e.what();
            }
        }
        if (row) {
            const std::vector<Param> board = {Param::of(row->board), Param::of(row->day),
                                              Param::of(row->name)};
            // CASE gives NULL for other names and MAX skips NULLs, so the count covers the whole
            // board and day while the best is this name's own: 500 if it has 300 and 500. With no
            // row under the name, the score just made is used.
            const auto of = c.query("SELECT COUNT(*), MAX(CASE WHEN name = $3 THEN score END) "
                                    "FROM submissions WHERE board = $1 AND day = $2",
                                    board);
            c.query("UPDATE runs SET state = 'ranked', reason = '', score = $2, board_rank = $3, "
                    "of_count = $4, best = $5, score_id = $6, ended_ms = $7 WHERE id = $1",
                    {Param::of(id), Param::of(row->score), Param::of(row->rank),
                     Param::of(toInt(of.at(0).at(0))),
                     Param::of(of.at(0).at(1) ? toInt(of[0][1]) : row->score), Param::of(row->id),
                     Param::of(nowMs)});
            // The bytes were handed on with the score, so the chunks can go at once; those of a
            // refused run wait for sweepRuns.
            c.query("DELETE FROM run_chunks WHERE run_id = $1", {Param::of(id)});
        } else {
            c.query("UPDATE runs SET state = 'refused', reason = $2, ended_ms = $3 WHERE id = $1",
                    {Param::of(id), Param::of(end.reason), Param::of(nowMs)});
        }
        c.query("COMMIT", {});
        // Raised only after the commit, so a score rolled back is not announced as a change; a
        // refusal leaves the counter alone.
        if (row) {
            ++m_changes;
        }
        return true;
    } catch (...) {
        rollback(c);
        throw;
    }
}

} // namespace server
