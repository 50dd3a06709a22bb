// web.h -- the server's HTTP side: the routes and the limits on requests.
#pragma once

#include "server/options.h"

#include <string>

namespace httplib {
class Server;
}

namespace server {

class Store;
class Verifier;
class Runs;

std::string sha256Hex(const std::string& bytes);

// Puts the routes and limits on `http`, those of online runs too with `runs`; `store`,
// `verifier` and `runs` outlive it.
void installRoutes(httplib::Server& http, Store& store, Verifier& verifier,
                   const ServerOptions& options, Runs* runs = nullptr);

} // namespace server
