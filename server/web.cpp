// web.cpp -- routes of the leaderboard: submitting a replay (refused with one reason, or
// accepted once committed), the scores as JSON, the replays, and the page's route; the
// limits looked at before a request's body is read.
#include "server/web.h"

#include "server/checks.h"
#include "server/connection.h"
#include "server/names.h"
#include "server/page.h"
#include "server/runs.h"
#include "server/runs_web.h"
#include "server/store.h"
#include "server/verifier.h"
#include "server/webstate.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <variant>

namespace server {

namespace {

using json = nlohmann::json;

constexpr int64_t kPageRows = 50;       // scores on one page of the web page
constexpr int64_t kMaxApiRows = 100;    // scores in one answer of GET /api/scores
constexpr size_t kFormOverhead = 16384; // bytes of a submission besides its replay
// How often a submission waiting for its verdict looks whether its client is still there.
constexpr std::chrono::milliseconds kClientLook{200};
// How often a submission waiting in the store's queue looks whether its answer is there.
constexpr std::chrono::milliseconds kQueueLook{250};
// Checks one address may have queued or under check at once in the store's queue.
constexpr int64_t kQueuedPerAddress = 2;

// Whether the client of a connection has gone: it closed its side (a client half-closing
// and still waiting for an answer is not one HTTP clients are), or the connection broke.
bool clientGone(int sock) {
    if (sock < 0) {
        return false;
    }
    pollfd p = {sock, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0) {
        return false;
    }
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) {
        return true;
    }
    char byte;
    return recv(sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

bool isSubmission(const httplib::Request& req) {
    return req.method == "POST" && (req.path == "/api/scores" || req.path == "/submit");
}

// The methods served at `path` ("" where nothing is), for 405 and its Allow header. HEAD is
// answered wherever GET is.
std::string allowedAt(const std::string& path) {
    if (std::string runs = runAllowedAt(path); !runs.empty()) {
        return runs;
    }
    // PREFIX, then one or more digits, then SUFFIX.
    auto numbered = [&path](const std::string& prefix, const std::string& suffix) {
        const size_t digits = path.size() - std::min(path.size(), prefix.size() + suffix.size());
        return digits > 0 && path.compare(0, prefix.size(), prefix) == 0 &&
               path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0 &&
               path.find_first_not_of("0123456789", prefix.size()) >= path.size() - suffix.size();
    };
    if (path == "/api/scores") {
        return "GET, HEAD, POST";
    }
    if (path == "/submit") {
        return "POST";
    }
    if (path == "/" || path == "/api/status" || numbered("/api/scores/", "") ||
        numbered("/api/checks/", "") || numbered("/replays/", ".dcr")) {
        return "GET, HEAD";
    }
    return "";
}

// Methods whose body the library would read (a route that takes none must refuse it first).
bool bodyMethod(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" ||
           method == "PRI";
}

const char* kSecurityHeaders[][2] = {
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

class Site {
  public:
    Site(Store& store, Verifier& verifier, const ServerOptions& o, Runs* runs)
        : m_store(store), m_verifier(verifier), m_options(o), m_runs(runs), m_rate(o.perMinute),
          m_cache(store), m_csp(cspHeader()), m_maxBody(o.maxReplayBytes + kFormOverhead) {}

    // Looks at a request's headers before any of its body is read. A submission with no
    // length, a malformed or too long one, or one too many from its address ends here (a
    // client that asked first with Expect: 100-continue was counted then, so `count` is false
    // for its request proper); any other request carrying a body, or with a method not
    // served at its address, is refused without its body read.
    std::optional<Refusal> beforeBody(const httplib::Request& req, bool count) {
        if (isRunUpload(req)) {
            const auto r = runLengthProblem(req);
            return r ? std::optional<Refusal>(Refusal{r->status, r->reason, r->message})
                     : std::nullopt;
        }
        if (!isSubmission(req)) {
            return otherBeforeBody(req);
        }
        if (req.has_header("Transfer-Encoding") || !req.has_header("Content-Length")) {
            return Refusal{411, "length_required",
                           "Send the submission with a Content-Length (no chunked bodies)."};
        }
        const std::string lengthText = req.get_header_value("Content-Length");
        // A plain decimal number that fits 64 bits, given once.
        const bool digits = !lengthText.empty() && lengthText.size() <= 19 &&
                            lengthText.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || req.get_header_value_count("Content-Length") != 1) {
            return Refusal{400, "bad_request", "The Content-Length is not a length."};
        }
        if (std::stoull(lengthText) > m_maxBody) {
            return Refusal{413, "too_large",
                           "The submission is over this server's limit of " +
                               std::to_string(m_options.maxReplayBytes / 1024) +
                               " KiB for a replay."};
        }
        // An address whose share of the verifier is taken need not send its replay at all.
        const unsigned long long length = std::stoull(lengthText);
        if (!m_verifier.hasRoom(req.remote_addr,
                                length > kFormOverhead ? length - kFormOverhead : 0)) {
            return busy();
        }
        if (count && !m_rate.allow(req.remote_addr)) {
            return Refusal{429, "too_many",
                           "Too many submissions from your address in the last minute (at most " +
                               std::to_string(m_options.perMinute) + "); try again later."};
        }
        return std::nullopt;
    }

    static Refusal busy() {
        return Refusal{429, "busy",
                       "Replays from your address are being checked already; try again once "
                       "they are done."};
    }

    std::optional<Refusal> otherBeforeBody(const httplib::Request& req) const {
        const std::string allow = allowedAt(req.path);
        const bool served = (", " + allow + ",").find(", " + req.method + ",") != std::string::npos;
        if (!allow.empty() && !served) {
            return Refusal{405, "bad_method", "That method is not served here."};
        }
        if (allow.empty() && bodyMethod(req.method)) {
            return Refusal{404, "not_found", "There is nothing at this address."};
        }
        const std::string length = req.get_header_value("Content-Length");
        if (req.has_header("Transfer-Encoding") || (!length.empty() && length != "0")) {
            return Refusal{400, "bad_request", "This address takes no request body."};
        }
        return std::nullopt;
    }

    // What a submission must be before its replay is checked: its name (normalised) and its
    // replay's SHA-256 are set when it passes.
    std::optional<Refusal> admit(const httplib::Request& req, std::string& name, std::string& sha) {
        if (!req.is_multipart_form_data() || !req.has_file("replay")) {
            return Refusal{400, "bad_request",
                           "Send multipart/form-data with the fields 'name' and 'replay'."};
        }
        name = normalName(req.get_file_value("name").content);
        if (const auto why = nameProblem(name)) {
            return Refusal{400, "bad_name", *why};
        }
        if (m_store.nameTaken(name)) {
            return nameTaken();
        }
        const std::string& replay = req.get_file_value("replay").content;
        if (replay.empty()) {
            return Refusal{422, "unusable", "The replay file is empty."};
        }
        if (replay.size() > m_options.maxReplayBytes) {
            return Refusal{413, "too_large",
                           "The replay is over this server's limit of " +
                               std::to_string(m_options.maxReplayBytes / 1024) + " KiB."};
        }
        sha = sha256Hex(replay);
        if (m_store.knows(sha)) {
            return Refusal{409, "duplicate", "This replay was submitted already."};
        }
        return std::nullopt;
    }

    // The submission checked here; refusals carry one reason each. Accepted only once
    // committed.
    std::variant<Refusal, ScoreRow> submit(const httplib::Request& req) {
        std::string name, sha;
        if (auto refused = admit(req, name, sha)) {
            return *refused;
        }
        const std::string& replay = req.get_file_value("replay").content;
        Ticket ticket = m_verifier.submit(replay, req.remote_addr);
        switch (ticket.queued) {
        case Queued::Yes:
            break;
        case Queued::Full:
            return Refusal{503, "queue_full",
                           "Too many replays are waiting to be checked; try again in a minute."};
        case Queued::AddressFull:
            return busy();
        case Queued::Stopping:
            return Refusal{503, "stopping", "The server is stopping; try again in a minute."};
        }
        // A client that leaves has its check called off, waiting or running: nobody would
        // hear its verdict.
        const int client = servedSocket();
        while (ticket.verdict.wait_for(kClientLook) != std::future_status::ready) {
            if (clientGone(client)) {
                m_verifier.cancel(ticket.id);
                return Refusal{503, "gone", "The client left before its verdict."};
            }
        }
        const Verdict v = ticket.verdict.get();
        if (const auto refused = refusalOf(v, m_verifier.version())) {
            if (refused->reason == "not_checked" && !m_verifier.stopping()) {
                std::cerr << "dodgecrater-server: a check failed: " << v.message << "\n";
            }
            return *refused;
        }
        const NewScore s = scoreOf(v, name, sha, static_cast<int64_t>(std::time(nullptr)));
        // Stored only for a client still there to hear it: a score it never heard of would
        // answer its retry with "submitted already".
        if (clientGone(client)) {
            return Refusal{503, "gone", "The client left before its verdict."};
        }
        std::optional<ScoreRow> added;
        try {
            added = m_store.add(s, replay);
        } catch (const NameTaken&) {
            return nameTaken(); // a look-alike name got in while this one was checked
        } catch (const StoreError& e) {
            // Nothing was stored (the transaction was rolled back): not accepted.
            std::cerr << "dodgecrater-server: a score could not be stored: " << e.what() << "\n";
            return Refusal{503, "not_stored",
                           "The server could not store the score; try again in a minute."};
        }
        if (!added) {
            // The same bytes, or the same game in other bytes: the database's UNIQUE indexes
            // decide, also between two submissions at once.
            return Refusal{409, "duplicate", "This game was submitted already."};
        }
        return *added;
    }

    void answerJson(httplib::Response& res, int status, const json& body) {
        res.status = status;
        res.set_content(body.dump(), "application/json");
    }

    void refuseJson(httplib::Response& res, const Refusal& r) {
        answerJson(res, r.status, refusalJson(r, m_verifier.version()));
        if (r.status == 503 || r.status == 429) {
            res.set_header("Retry-After", "60");
        }
    }

    // A submission through the store's queue, checked by whichever worker takes it: 202 and
    // the check's address at once when `async`, else its answer once a worker wrote it.
    std::pair<int, json> viaQueue(const httplib::Request& req, bool async) {
        std::string name, sha;
        const auto refused = [this](const Refusal& r) {
            return std::make_pair(r.status, refusalJson(r, m_verifier.version()));
        };
        if (auto r = admit(req, name, sha)) {
            return refused(*r);
        }
        if (const auto r =
                roomInQueue(m_store, req.remote_addr, kQueuedPerAddress, m_options.queue)) {
            return refused(r->reason == "busy" ? busy() : *r);
        }
        const int client = servedSocket();
        return queueCheck(m_store, req.get_file_value("replay").content, sha, name, req.remote_addr,
                          async, kQueueLook, [client] { return clientGone(client); });
    }

    // The answer to a submission checked here: its status and JSON body.
    std::pair<int, json> answerOf(const std::variant<Refusal, ScoreRow>& result) {
        if (const auto* r = std::get_if<Refusal>(&result)) {
            return {r->status, refusalJson(*r, m_verifier.version())};
        }
        Added a;
        a.row = std::get<ScoreRow>(result);
        return acceptedAnswer(a);
    }

    // Checked here as it comes (a server alone), or through the store's queue when the client
    // asks for an answer at once (Prefer: respond-async) or this server only takes them in.
    void postApi(const httplib::Request& req, httplib::Response& res) {
        const bool async =
            req.get_header_value("Prefer").find("respond-async") != std::string::npos;
        const auto [status, body] = async || m_options.role != ServerOptions::Role::Both
                                        ? viaQueue(req, async)
                                        : answerOf(submit(req));
        answerJson(res, status, body);
        if (status == 202) {
            res.set_header("Location", body["poll"].get<std::string>());
        } else if (status == 201) {
            res.set_header("Location", "/api/scores/" + std::to_string(body.value("id", 0)));
        } else if (status == 503 || status == 429) {
            res.set_header("Retry-After", "60");
        }
    }

    void postForm(const httplib::Request& req, httplib::Response& res) {
        const auto [status, body] = m_options.role != ServerOptions::Role::Both
                                        ? viaQueue(req, false)
                                        : answerOf(submit(req));
        res.status = status;
        const std::string text =
            status == 201
                ? "<h1>Accepted</h1><p id=\"result\">" + htmlEscape(body.value("name", "")) + ": " +
                      std::to_string(body.value("score", 0)) + " points, rank " +
                      std::to_string(body.value("rank", 0)) + ".</p>"
                : "<h1>Not accepted</h1><p>" + htmlEscape(body.value("message", "")) + "</p>";
        sendPage(res, "Submission",
                 text + "<p><a href=\"/?board=replays\">Back to the scores</a></p>");
    }

    void getScores(const httplib::Request& req, httplib::Response& res) {
        int64_t offset = 0, limit = 20;
        if (!number(req, "offset", 0, INT64_MAX / 2, offset) ||
            !number(req, "limit", 1, kMaxApiRows, limit)) {
            refuseJson(res, {400, "bad_request",
                             "offset is a number from 0, limit a number from 1 to " +
                                 std::to_string(kMaxApiRows) + "."});
            return;
        }
        // Without a board, the replays' board: the only one there was at first.
        const auto board = boardIn(req, kBoardReplays, utcDay(std::time(nullptr)));
        if (!board) {
            refuseJson(res, {400, "bad_request",
                             "board is runs, replays or daily; day is a day YYYY-MM-DD, for "
                             "the daily board only."});
            return;
        }
        const std::string key = "api:" + board->board + ":" + board->day + ":" +
                                std::to_string(offset) + ":" + std::to_string(limit);
        const std::string body = m_cache.get(key, [&] {
            json list = json::array();
            for (const ScoreRow& s : m_store.page(board->board, board->day, offset, limit)) {
                list.push_back(scoreJson(s));
            }
            return json({{"board", board->board},
                         {"day", board->day.empty() ? json(nullptr) : json(board->day)},
                         {"total", m_store.count(board->board, board->day)},
                         {"offset", offset},
                         {"limit", limit},
                         {"game_version", m_verifier.version()},
                         {"scores", list}})
                .dump();
        });
        res.status = 200;
        res.set_content(body, "application/json");
    }

    // What the verifier is doing, for monitoring and for the tests.
    void getStatus(httplib::Response& res) {
        answerJson(res, 200,
                   {{"game_version", m_verifier.version()},
                    {"workers", m_verifier.workers()},
                    {"checking", m_verifier.checking()},
                    {"waiting", m_verifier.waiting()},
                    {"queue", m_options.queue}});
    }

    void getScore(const httplib::Request& req, httplib::Response& res) {
        const auto s = idIn(req) ? m_store.get(*idIn(req)) : std::nullopt;
        if (!s) {
            refuseJson(res, {404, "not_found", "There is no score with that id."});
            return;
        }
        answerJson(res, 200, scoreJson(*s));
    }

    // Where a queued check stands, and once done the answer its submission was given.
    void getCheck(const httplib::Request& req, httplib::Response& res) {
        const auto id = idIn(req);
        const auto state = id ? m_store.checkState(*id) : std::nullopt;
        if (!state) {
            refuseJson(res, {404, "not_found", "There is no check with that id."});
            return;
        }
        answerJson(res, 200, checkJson(*id, *state));
    }

    void getReplay(const httplib::Request& req, httplib::Response& res) {
        const auto id = idIn(req);
        const auto bytes = id ? m_store.replay(*id) : std::nullopt;
        if (!bytes) {
            refuseJson(res, {404, "not_found", "There is no replay with that id."});
            return;
        }
        res.set_header("Content-Disposition",
                       "attachment; filename=\"dodgecrater-" + std::to_string(*id) + ".dcr\"");
        res.set_content(*bytes, "application/octet-stream");
    }

    void getPage(const httplib::Request& req, httplib::Response& res) {
        int64_t page = 1;
        if (!number(req, "page", 1, 1000000, page)) {
            page = 1;
        }
        // Without a board, the live runs: the board whose scores prove the most.
        const std::string today = utcDay(std::time(nullptr));
        const auto board = boardIn(req, kBoardRuns, today);
        if (!board) {
            res.status = 400;
            sendPage(res, "No such board",
                     "<h1>No such board</h1><p>The boards are the live runs, the day's challenge "
                     "(one a day, YYYY-MM-DD) and the replays.</p><p><a href=\"/\">Back to the "
                     "scores</a></p>");
            return;
        }
        const std::string host = commandHost(
            req.get_header_value_count("Host") == 1 ? req.get_header_value("Host") : "");
        // Keyed by today as well: the links to the days beside the shown one change with it.
        const std::string key = "page:" + board->board + ":" + board->day + ":" + today + ":" +
                                std::to_string(page) + ":" + host;
        const std::string body = m_cache.get(key, [&] {
            const int64_t total = m_store.count(board->board, board->day);
            return boardBody(
                *board, m_store.page(board->board, board->day, (page - 1) * kPageRows, kPageRows),
                page, kPageRows, total, m_verifier.version(), today, host);
        });
        // The runs being played change with no score stored: read afresh, never cached.
        const bool live = m_runs != nullptr && board->board == kBoardRuns && page == 1;
        res.set_header("Content-Security-Policy", m_csp);
        res.set_content(
            boardPage(body, live ? std::optional(m_runs->playing()) : std::nullopt, host),
            "text/html; charset=utf-8");
    }

    void sendPage(httplib::Response& res, const std::string& title, const std::string& body) {
        res.set_header("Content-Security-Policy", m_csp);
        res.set_content(pageHtml(title, body), "text/html; charset=utf-8");
    }

    size_t maxBody() const { return std::max(m_maxBody, kMaxChunkBytes); }

  private:
    static Refusal nameTaken() {
        return {409, "name_taken", "The name looks like another already on the board."};
    }
    static bool number(const httplib::Request& req, const char* key, int64_t lo, int64_t hi,
                       int64_t& out) {
        if (!req.has_param(key)) {
            return true;
        }
        const std::string v = req.get_param_value(key);
        if (v.empty() || v.size() > 18 || v.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        const int64_t n = std::stoll(v);
        if (n < lo || n > hi) {
            return false;
        }
        out = n;
        return true;
    }
    // The board named by the request's board and day values (see chooseBoard).
    static std::optional<BoardChoice>
    boardIn(const httplib::Request& req, const std::string& fallback, const std::string& today) {
        const auto value = [&req](const char* key) -> std::optional<std::string> {
            if (!req.has_param(key)) {
                return std::nullopt;
            }
            return req.get_param_value(key);
        };
        return chooseBoard(value("board"), value("day"), fallback, today);
    }
    static std::optional<int64_t> idIn(const httplib::Request& req) {
        const std::string v = req.matches.size() > 1 ? req.matches[1].str() : "";
        if (v.empty() || v.size() > 18) {
            return std::nullopt;
        }
        return std::stoll(v);
    }

    Store& m_store;
    Verifier& m_verifier;
    const ServerOptions& m_options;
    Runs* m_runs; // none: the page shows no runs being played
    RateLimit m_rate;
    ReadCache m_cache;
    std::string m_csp;
    size_t m_maxBody;
};

} // namespace

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

void installRoutes(httplib::Server& http, Store& store, Verifier& verifier,
                   const ServerOptions& options, Runs* runs) {
    auto site = std::make_shared<Site>(store, verifier, options, runs);
    if (runs != nullptr) {
        installRunRoutes(http, *runs);
    }
    httplib::Headers headers;
    for (const auto& h : kSecurityHeaders) {
        headers.emplace(h[0], h[1]);
    }
    http.set_default_headers(headers);
    // Each connection serves one request: a refused body is never read as the next request,
    // and a hundred readers take turns on the threads instead of holding them. The threads
    // themselves are the connection layer's (see connection.h).
    http.set_keep_alive_max_count(1);
    http.set_read_timeout(static_cast<time_t>(options.readTimeoutSeconds), 0);
    http.set_write_timeout(static_cast<time_t>(options.readTimeoutSeconds), 0);
    http.set_payload_max_length(site->maxBody());

    // Decided on the headers alone, before any body is read: the connection is closed after
    // the answer, and what the client still sends is read away and dropped, never stored.
    auto refuseEarly = [site](const httplib::Request& req, httplib::Response& res, bool count) {
        const auto r = site->beforeBody(req, count);
        if (!r) {
            return false;
        }
        if (r->status == 405) {
            res.set_header("Allow", allowedAt(req.path));
        }
        if (req.path == "/submit") {
            res.status = r->status;
            site->sendPage(res, "Submission",
                           "<h1>Not accepted</h1><p>" + htmlEscape(r->message) +
                               "</p><p><a href=\"/\">Back to the scores</a></p>");
        } else if (req.path.rfind("/api/", 0) == 0) {
            site->refuseJson(res, *r);
        } else {
            res.status = r->status;
            res.set_content(r->message + "\n", "text/plain; charset=utf-8");
        }
        return true;
    };
    // A client that asks first (Expect: 100-continue) hears the refusal before sending, and
    // its submission is counted against the per-minute limit here, once.
    http.set_pre_routing_handler(
        [refuseEarly](const httplib::Request& req, httplib::Response& res) {
            const bool askedFirst = req.get_header_value("Expect") == "100-continue";
            return refuseEarly(req, res, !askedFirst) ? httplib::Server::HandlerResponse::Handled
                                                      : httplib::Server::HandlerResponse::Unhandled;
        });
    http.set_expect_100_continue_handler(
        [refuseEarly](const httplib::Request& req, httplib::Response& res) {
            return refuseEarly(req, res, true) ? res.status : 100;
        });

    http.Post("/api/scores", [site](const httplib::Request& req, httplib::Response& res) {
        site->postApi(req, res);
    });
    http.Post("/submit", [site](const httplib::Request& req, httplib::Response& res) {
        site->postForm(req, res);
    });
    http.Get("/api/scores", [site](const httplib::Request& req, httplib::Response& res) {
        site->getScores(req, res);
    });
    http.Get("/api/status",
             [site](const httplib::Request&, httplib::Response& res) { site->getStatus(res); });
    http.Get(
        R"(/api/scores/([0-9]+))",
        [site](const httplib::Request& req, httplib::Response& res) { site->getScore(req, res); });
    http.Get(
        R"(/api/checks/([0-9]+))",
        [site](const httplib::Request& req, httplib::Response& res) { site->getCheck(req, res); });
    http.Get(
        R"(/replays/([0-9]+)\.dcr)",
        [site](const httplib::Request& req, httplib::Response& res) { site->getReplay(req, res); });
    http.Get("/", [site](const httplib::Request& req, httplib::Response& res) {
        site->getPage(req, res);
    });

    // Every other failure is still one sentence, in JSON for the API and as text elsewhere.
    const httplib::Server::HandlerWithResponse onError = [site](const httplib::Request& req,
                                                                httplib::Response& res) {
        if (!res.body.empty()) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        const std::string message = res.status == 404   ? "There is nothing at this address."
                                    : res.status == 413 ? "The request is over the limit."
                                    : res.status == 405 ? "That method is not served here."
                                                        : "The request could not be served.";
        if (req.path.rfind("/api/", 0) == 0) {
            site->refuseJson(
                res, {res.status, res.status == 404 ? "not_found" : "bad_request", message});
        } else {
            res.set_content(message + "\n", "text/plain; charset=utf-8");
        }
        return httplib::Server::HandlerResponse::Handled;
    };
    http.set_error_handler(onError);
    http.set_exception_handler(
        [site](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
            std::string what = "unknown failure";
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            std::cerr << "dodgecrater-server: " << what << "\n";
            site->refuseJson(
                res, {503, "server_error", "The server cannot answer right now; try again later."});
        });
}

} // namespace server
