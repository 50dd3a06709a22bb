// runs_web.cpp -- the routes of online runs: POST /api/runs creates one, POST
// /api/runs/ID/frames?offset=N adds a chunk of its recording (with its token as a bearer
// token), GET /api/runs/ID tells where it stands, GET /api/runs/ID/recording gives what
// arrived of its recording to anyone watching, GET /api/runs?state=playing lists those
// being played.
#include "server/runs_web.h"

#include "server/runs.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <iostream>

namespace server {

namespace {

using json = nlohmann::json;

// Two hex digits for each of the 16 random bytes an id is drawn from in runs.cpp. The route
// patterns below spell out the same 32, so a change to one must reach the others.
constexpr size_t kIdLength = 32; // hex digits of a run's id

// Whether `path` is PREFIX, a run's id, then SUFFIX.
bool runPath(const std::string& path, const std::string& suffix) {
    static const std::string prefix = "/api/runs/";
    // The sizes are compared first, so the offsets used after that lie within `path`. With
    // "/frames" the whole is 10 + 32 + 7 = 49 characters, and the first character that is no hex
    // digit must be the slash at 42. With an empty suffix the search finds nothing and gives npos,
    // which passes as well.
    return path.size() == prefix.size() + kIdLength + suffix.size() &&
           path.compare(0, prefix.size(), prefix) == 0 &&
           path.compare(prefix.size() + kIdLength, suffix.size(), suffix) == 0 &&
           path.find_first_not_of("0123456789abcdef", prefix.size()) >= prefix.size() + kIdLength;
}

void send(httplib::Response& res, const RunAnswer& a) {
    res.status = a.status;
    // Matches the "busy" answers of Runs, which are for trying again later; the other statuses
    // carry no such hint.
    if (a.status == 503) {
        res.set_header("Retry-After", "60");
    }
    res.set_content(a.body.dump(), "application/json");
}

// The same two keys as the errors made in runs.cpp, so a client reads a single form of refusal.
RunAnswer badRequest(const std::string& why) {
    return {400, {{"error", "bad_request"}, {"reason", why}}};
}

} // namespace

// The methods a path of these routes takes, as a comma-separated list; empty for a path that is
// none of them. HEAD stands beside GET because httplib answers it through the GET handlers. A
// route added below needs its line here.
std::string runAllowedAt(const std::string& path) {
    if (path == "/api/runs") {
        return "GET, HEAD, POST";
    }
    if (runPath(path, "/frames")) {
        return "POST";
    }
    if (runPath(path, "") || runPath(path, "/recording")) {
        return "GET, HEAD";
    }
    return "";
}

bool isRunUpload(const httplib::Request& req) {
    return req.method == "POST" && (req.path == "/api/runs" || runPath(req.path, "/frames"));
}

// Any path but /api/runs gets the chunk's limit, so the answer means something only for requests
// that isRunUpload accepts.
size_t runBodyLimit(const httplib::Request& req) {
    return req.path == "/api/runs" ? kMaxRunRequestBytes : kMaxChunkBytes;
}

// Judges by the headers alone, without touching the body; nullopt means the length is given, well
// formed and within the limit.
std::optional<RunRefusal> runLengthProblem(const httplib::Request& req) {
    if (req.has_header("Transfer-Encoding") || !req.has_header("Content-Length")) {
        return RunRefusal{411, "length_required", "Send a Content-Length (no chunked bodies)."};
    }
    const std::string length = req.get_header_value("Content-Length");
    // Nineteen digits at most stay below 2^64 (about 1.8e19), so stoull below cannot overflow and
    // throw. A header sent twice is refused even when both values agree.
    if (length.empty() || length.size() > 19 ||
        length.find_first_not_of("0123456789") != std::string::npos ||
        req.get_header_value_count("Content-Length") != 1) {
        return RunRefusal{400, "bad_request", "The Content-Length is not a length."};
    }
    if (std::stoull(length) > runBodyLimit(req)) {
        return RunRefusal{413, "too_large",
                          "At most " + std::to_string(runBodyLimit(req)) + " bytes at once."};
    }
    return std::nullopt;
}

// The handlers keep a reference to `runs`, so it must outlive the serving of `http`. They may run
// on several threads at once, which Runs allows.
void installRunRoutes(httplib::Server& http, Runs& runs) {
    http.Post("/api/runs", [&runs](const httplib::Request& req, httplib::Response& res) {
        // With exceptions off, malformed JSON gives a discarded value, which is no object and so
        // gets the 400 below.
        const json body = json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("name") || !body.at("name").is_string()) {
            send(res, badRequest("Send {\"name\": NAME, \"daily\": false} as JSON."));
            return;
        }
        // "daily" may be left out and then counts as false, but a null is present without being a
        // boolean and is refused.
        const bool hasDaily = body.contains("daily");
        if (hasDaily && !body.at("daily").is_boolean()) {
            send(res, badRequest("\"daily\" is true or false."));
            return;
        }
        send(res, runs.create(body.at("name").get<std::string>(),
                              hasDaily && body.at("daily").get<bool>(), req.remote_addr));
    });
    http.Post(R"(/api/runs/([0-9a-f]{32})/frames)", [&runs](const httplib::Request& req,
                                                            httplib::Response& res) {
        const std::string offset = req.get_param_value("offset");
        // A missing offset reads as empty and is refused, not taken as 0. Fifteen digits keep
        // stoull from throwing and the sum of offset and chunk size in Runs::append from wrapping.
        if (offset.empty() || offset.size() > 15 ||
            offset.find_first_not_of("0123456789") != std::string::npos ||
            req.get_param_value_count("offset") != 1) {
            send(res, badRequest("Give the chunk's byte offset as ?offset=N."));
            return;
        }
        // Without the exact "Bearer " prefix the token is left empty and append still decides, so
        // an unknown run is answered 404 before any token is judged.
        const std::string auth = req.get_header_value("Authorization");
        static const std::string bearer = "Bearer ";
        const std::string token =
            auth.compare(0, bearer.size(), bearer) == 0 ? auth.substr(bearer.size()) : "";
        send(res, runs.append(req.matches[1].str(), token, std::stoull(offset), req.body));
    });
    http.Get("/api/runs", [&runs](const httplib::Request& req, httplib::Response& res) {
        // Only the runs being played are listed: an ended one is on its board, or nowhere.
        if (req.get_param_value("state") != "playing" || req.get_param_value_count("state") != 1) {
            send(res, badRequest("Ask for the runs being played with ?state=playing."));
            return;
        }
        // Made an array explicitly, so that no runs gives [] and not null.
        json list = json::array();
        for (const RunInProgress& r : runs.playing()) {
            list.push_back({{"run", r.id},
                            {"name", r.name},
                            {"score", r.score},
                            {"played_ms", r.playedMs},
                            {"board", r.board}});
        }
        send(res, {200, list});
    });
    http.Get(R"(/api/runs/([0-9a-f]{32}))",
             [&runs](const httplib::Request& req, httplib::Response& res) {
                 send(res, runs.get(req.matches[1].str()));
             });
    http.Get(R"(/api/runs/([0-9a-f]{32})/recording)",
             [&runs](const httplib::Request& req, httplib::Response& res) {
                 // Asked from byte 0 because the library cuts the Range out of the content itself;
                 // starting later here would shift the range twice.
                 const RunBytes r = runs.recording(req.matches[1].str(), 0);
                 if (r.error.status != 200) {
                     send(res, r.error);
                     return;
                 }
                 // The whole of it: the library answers a Range header (bytes=N-, as a
                 // watcher asks for what is new) with 206 and those bytes, or 416 past the end.
                 res.set_header("X-Run-State", stateName(r.state));
                 // By here the state is playing, checking or ranked: a refused or expired run
                 // without a stored replay was answered 410 above. A run that has sent nothing yet
                 // gives an empty body.
                 res.set_content(r.bytes, "application/octet-stream");
             });
}

} // namespace server
