// web.h -- the server's HTTP side: routes, limits on requests, and the page, every name
// escaped on the way out.
#pragma once

#include "server/options.h"

#include <cstdint>
#include <optional>
#include <string>

namespace httplib {
class Server;
}

namespace server {

class Store;
class Verifier;

// Why a player name is refused, or nullopt when it is fine. `name` is taken as given
// (the caller trims surrounding spaces first).
std::optional<std::string> nameProblem(const std::string& name);
std::string trimSpaces(const std::string& s);
std::string htmlEscape(const std::string& s);
std::string sha256Hex(const std::string& bytes);

// Puts the routes and limits on `http`; `store` and `verifier` outlive it.
void installRoutes(httplib::Server& http, Store& store, Verifier& verifier,
                   const ServerOptions& options);

} // namespace server
