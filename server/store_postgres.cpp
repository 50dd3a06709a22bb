// store_postgres.cpp -- the store's connection to PostgreSQL through libpq: every parameter
// bound, blobs sent and read as bytes.
#include "server/store.h"

#include <libpq-fe.h>

namespace server {

namespace {

// Carries the store's SQL to PostgreSQL through libpq and turns each result into rows of optional
// strings. The caller's Params become the parallel arrays libpq wants, the statement runs to its
// end on the one PGconn the object owns, and a status other than a finished command or a set of
// rows becomes a StoreError, marked when a unique constraint was hit. openPostgres hands such a
// connection out as a plain Connection.
constexpr unsigned kByteaOid = 17; // PostgreSQL's type id of bytea

class PostgresConnection : public Connection {
  public:
    explicit PostgresConnection(const std::string& url) {
        m_conn = PQconnectdb(url.c_str());
        if (PQstatus(m_conn) != CONNECTION_OK) {
            // libpq's message names the host and port, never the password.
            const std::string why = PQerrorMessage(m_conn);
            // PQconnectdb gives back an object for a failed connection too, and a constructor that
            // throws gets no destructor call, so it is freed here, once its message has been
            // copied.
            PQfinish(m_conn);
            m_conn = nullptr;
            throw StoreError("cannot connect to PostgreSQL: " + trim(why));
        }
        query("SET client_min_messages = WARNING", {});
    }
    ~PostgresConnection() override { PQfinish(m_conn); }

    std::vector<Row> query(const std::string& sql, const std::vector<Param>& params) override {
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size());
        std::vector<int> lengths(params.size()), formats(params.size());
        for (size_t i = 0; i < params.size(); ++i) {
            const Param& p = params[i];
            // `values` only points into these strings, so they must live until PQexecParams
            // returns. An integer travels as decimal text: -1 goes as "-1" in format 0.
            texts[i] = p.kind == Param::Kind::Integer ? std::to_string(p.integer) : p.text;
            values[i] = texts[i].data();
            lengths[i] = static_cast<int>(texts[i].size());
            // Format 1 sends raw bytes of the given length, so a blob may hold zero bytes; for
            // text libpq ignores the length and reads to the terminator.
            formats[i] = p.kind == Param::Kind::Blob ? 1 : 0;
        }
        PGresult* r = PQexecParams(m_conn, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                   values.data(), lengths.data(), formats.data(), 0);
        struct Clear {
            PGresult* r;
            ~Clear() { PQclear(r); }
        } clear{r};
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
            // SQLSTATE 23505 is PostgreSQL's unique violation. The field is null when the error
            // did not come from the server, as with a lost connection.
            const bool unique = state != nullptr && std::string(state) == "23505";
            throw StoreError("PostgreSQL: " + trim(PQerrorMessage(m_conn)), unique);
        }
        std::vector<Row> rows;
        const int n = PQntuples(r), columns = PQnfields(r);
        for (int t = 0; t < n; ++t) {
            Row row;
            for (int i = 0; i < columns; ++i) {
                if (PQgetisnull(r, t, i)) {
                    row.emplace_back(std::nullopt);
                } else if (PQftype(r, i) == kByteaOid) {
                    size_t size = 0;
                    // Results are asked for as text, so a bytea arrives escaped; libpq decodes it
                    // into memory of its own, which is copied and then freed.
                    unsigned char* bytes = PQunescapeBytea(
                        reinterpret_cast<const unsigned char*>(PQgetvalue(r, t, i)), &size);
                    if (bytes == nullptr) {
                        throw StoreError("PostgreSQL: out of memory reading a replay");
                    }
                    row.emplace_back(std::string(reinterpret_cast<char*>(bytes), size));
                    PQfreemem(bytes);
                } else {
                    row.emplace_back(std::string(PQgetvalue(r, t, i),
                                                 static_cast<size_t>(PQgetlength(r, t, i))));
                }
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }
    bool postgres() const override { return true; }

  private:
    static std::string trim(std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
            s.pop_back();
        }
        return s;
    }
    PGconn* m_conn = nullptr;
};

} // namespace

std::unique_ptr<Connection> openPostgres(const std::string& url) {
    return std::make_unique<PostgresConnection>(url);
}

} // namespace server
