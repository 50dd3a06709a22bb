// store_sqlite.cpp -- the store's connection to a SQLite file: WAL journal, full sync on
// commit, every parameter bound.
#include "server/store.h"

#include <sqlite3.h>

namespace server {

namespace {

// Runs the store's SQL on one SQLite handle and gives rows of the same shape as the PostgreSQL
// connection: optional strings, with NULL as nullopt. The constructor opens the file, creating it
// if absent, and makes its settings through query itself. query prepares, binds, steps to the end
// and finalizes within one call, so no statement outlives it, and failures come out as StoreError.
// The handle is opened without SQLite's own mutex, so two threads must not use one connection at
// once.
class SqliteConnection : public Connection {
  public:
    explicit SqliteConnection(const std::string& path) {
        const int rc = sqlite3_open_v2(
            path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
            nullptr);
        if (rc != SQLITE_OK) {
            // A failed open mostly still yields a handle, which holds the message and must be
            // closed. It is null when SQLite could not allocate one, and then the text comes from
            // the code.
            const std::string why = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
            sqlite3_close(m_db);
            m_db = nullptr;
            throw StoreError("cannot open the database '" + path + "': " + why);
        }
        // Without extended codes a step would return plain SQLITE_CONSTRAINT, and the test for
        // SQLITE_CONSTRAINT_UNIQUE in query would not match.
        sqlite3_extended_result_codes(m_db, 1);
        sqlite3_busy_timeout(m_db, 10000);
        // WAL: readers go on while a score is written. FULL: a commit is on disk before the
        // server says "accepted".
        query("PRAGMA journal_mode = WAL", {});
        query("PRAGMA synchronous = FULL", {});
        // SQLite keeps this setting per connection, so each one opened has to make it.
        query("PRAGMA foreign_keys = ON", {});
    }
    ~SqliteConnection() override { sqlite3_close(m_db); }

    std::vector<Row> query(const std::string& sqlText, const std::vector<Param>& params) override {
        // $N and ?N mean the same parameter here; SQLite writes it ?N.
        std::string sql = sqlText;
        // Replaces each $ in the text, inside quotes too, so a value holding one must come as a
        // parameter. "$2" becomes "?2", and a number used twice, as in touchRun, is bound once.
        for (char& ch : sql) {
            if (ch == '$') {
                ch = '?';
            }
        }
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            throw StoreError(std::string("SQLite: ") + sqlite3_errmsg(m_db));
        }
        struct Finalize {
            sqlite3_stmt* st;
            ~Finalize() { sqlite3_finalize(st); }
        } finalize{st};
        for (size_t i = 0; i < params.size(); ++i) {
            const Param& p = params[i];
            // SQLite counts parameters from 1: params[0] is ?1.
            const int at = static_cast<int>(i + 1);
            int rc = SQLITE_OK;
            switch (p.kind) {
            case Param::Kind::Text:
                rc = sqlite3_bind_text(st, at, p.text.data(), static_cast<int>(p.text.size()),
                                       SQLITE_TRANSIENT);
                break;
            case Param::Kind::Integer:
                rc = sqlite3_bind_int64(st, at, p.integer);
                break;
            case Param::Kind::Blob:
                rc = sqlite3_bind_blob(st, at, p.text.data(), static_cast<int>(p.text.size()),
                                       SQLITE_TRANSIENT);
                break;
            }
            if (rc != SQLITE_OK) {
                throw StoreError(std::string("SQLite: ") + sqlite3_errmsg(m_db));
            }
        }
        std::vector<Row> rows;
        // Stepping on to SQLITE_DONE finishes the statement even when the caller ignores its rows.
        for (;;) {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) {
                break;
            }
            if (rc != SQLITE_ROW) {
                throw StoreError(std::string("SQLite: ") + sqlite3_errmsg(m_db),
                                 rc == SQLITE_CONSTRAINT_UNIQUE);
            }
            Row row;
            const int n = sqlite3_column_count(st);
            for (int i = 0; i < n; ++i) {
                if (sqlite3_column_type(st, i) == SQLITE_NULL) {
                    row.emplace_back(std::nullopt);
                    continue;
                }
                // A number is converted to its text here, 42 to "42", which is what toInt parses.
                // The size is asked for after the conversion, so it is that of the text.
                const void* bytes = sqlite3_column_blob(st, i);
                const int size = sqlite3_column_bytes(st, i);
                row.emplace_back(
                    std::string(static_cast<const char*>(bytes), static_cast<size_t>(size)));
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }
    bool postgres() const override { return false; }

  private:
    sqlite3* m_db = nullptr;
};

} // namespace

std::unique_ptr<Connection> openSqlite(const std::string& path) {
    return std::make_unique<SqliteConnection>(path);
}

} // namespace server
