// runs_web.h -- the HTTP routes of online runs, and what the request limits need to know of
// them before a body is read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace httplib {
class Server;
struct Request;
} // namespace httplib

namespace server {

class Runs;

// The most bytes of one chunk of a run's recording.
constexpr size_t kMaxChunkBytes = size_t{1} << 20;
// The most bytes of the request that creates a run.
constexpr size_t kMaxRunRequestBytes = 4096;

// The methods served at `path` if it is one of the runs' addresses, else "".
std::string runAllowedAt(const std::string& path);
// Whether the request is one of the two POSTs of runs, which carry a body; and that body's
// largest size.
bool isRunUpload(const httplib::Request& req);
size_t runBodyLimit(const httplib::Request& req);

struct RunRefusal {
    int status;
    std::string reason;  // a word for programs
    std::string message; // one sentence for people
};
// Why the upload's declared length is refused before its body is read: none, a chunked
// one, not a number, or over its route's limit.
std::optional<RunRefusal> runLengthProblem(const httplib::Request& req);

void installRunRoutes(httplib::Server& http, Runs& runs);

} // namespace server
