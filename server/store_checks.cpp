// store_checks.cpp -- the queue of replays waiting for their check, in the store so that web
// servers and check workers on other machines share it: leases that expire when a worker
// dies, and a verdict written once, with its score, by the worker still holding the lease.
#include "server/store.h"
#include "server/store_lease.h"

namespace server {

namespace {} // namespace

int64_t Store::enqueueCheck(const std::string& replay, const std::string& sha256,
                            const std::string& name, const std::string& address,
                            int64_t submittedAt) {
    std::lock_guard<std::mutex> lock(m_writeMutex);
    const auto rows = m_writer->query(
        "INSERT INTO checks (replay, sha256, name, address, submitted_at) VALUES ($1, $2, $3, "
        "$4, $5) RETURNING id",
        {Param::blob(replay), Param::of(sha256), Param::of(name), Param::of(address),
         Param::of(submittedAt)});
    return toInt(rows.at(0).at(0));
}

std::optional<LeasedCheck> Store::leaseCheck(const std::string& owner, int64_t now,
                                             int64_t expires) {
    // PostgreSQL: the row is locked by the worker that picks it, and the others skip it
    // instead of waiting for it. SQLite has one writer at a time, which is the same here.
    const std::string pick = std::string("SELECT id FROM checks WHERE state = 'queued' OR "
                                         "(state = 'leased' AND lease_expires < $3) ORDER BY id "
                                         "LIMIT 1") +
                             (m_postgres ? " FOR UPDATE SKIP LOCKED" : "");
    std::lock_guard<std::mutex> lock(m_writeMutex);
    const auto rows = m_writer->query(
        "UPDATE checks SET state = 'leased', lease_owner = $1, lease_expires = $2, attempts = "
        "attempts + 1 WHERE id = (" +
            pick + ") RETURNING id, replay, sha256, name, address, submitted_at, attempts",
        {Param::of(owner), Param::of(expires), Param::of(now)});
    if (rows.empty()) {
        return std::nullopt;
    }
    const Row& r = rows[0];
    LeasedCheck l;
    l.id = toInt(r.at(0));
    l.replay = r.at(1).value_or("");
    l.sha256 = r.at(2).value_or("");
    l.name = r.at(3).value_or("");
    l.address = r.at(4).value_or("");
    l.submittedAt = toInt(r.at(5));
    l.attempts = toInt(r.at(6));
    return l;
}

bool Store::renewCheck(int64_t id, const std::string& owner, int64_t expires) {
    std::lock_guard<std::mutex> lock(m_writeMutex);
    return !m_writer
                ->query("UPDATE checks SET lease_expires = $3 WHERE id = $1 AND state = 'leased' "
                        "AND lease_owner = $2 RETURNING id",
                        {Param::of(id), Param::of(owner), Param::of(expires)})
                .empty();
}

bool Store::finishCheck(int64_t id, const std::string& owner, const std::optional<NewScore>& score,
                        const std::string& replay,
                        const std::function<std::pair<int, std::string>(const Added&)>& answer) {
    std::lock_guard<std::mutex> lock(m_writeMutex);
    Connection& c = *m_writer;
    c.query("BEGIN", {});
    try {
        // The lease is checked and the row taken in one statement: on PostgreSQL the row stays
        // locked to the end of the transaction, so a worker that took the check over after
        // this lease expired waits here, then finds it done and writes nothing.
        if (c.query("UPDATE checks SET state = 'done', replay = $3 WHERE id = $1 AND state = "
                    "'leased' AND lease_owner = $2 RETURNING id",
                    {Param::of(id), Param::of(owner), Param::blob("")})
                .empty()) {
            rollback(c);
            return false;
        }
        const Added added = score ? insertScoreOnce(c, *score, replay) : Added{};
        const auto [status, body] = answer(added);
        c.query("UPDATE checks SET status = $2, verdict = $3, score_id = NULLIF(CAST($4 AS "
                "BIGINT), -1) WHERE id = $1",
                {Param::of(id), Param::of(int64_t{status}), Param::of(body),
                 Param::of(added.row ? added.row->id : int64_t{-1})});
        c.query("COMMIT", {});
        if (added.row) {
            ++m_changes;
        }
        return true;
    } catch (...) {
        rollback(c);
        throw;
    }
}

Added Store::insertScoreOnce(Connection& c, const NewScore& s, const std::string& replay) {
    Added added;
    c.query("SAVEPOINT score", {});
    try {
        added.row = insertScore(c, s, replay);
        c.query("RELEASE SAVEPOINT score", {});
    } catch (const NameTaken&) {
        c.query("ROLLBACK TO SAVEPOINT score", {});
        added.nameTaken = true;
    } catch (const StoreError& e) {
        c.query("ROLLBACK TO SAVEPOINT score", {});
        if (!e.duplicate) {
            throw;
        }
        added.duplicate = true;
    }
    return added;
}

} // namespace server
