// connection.h -- the HTTP server with a deadline on each request: a client must send its
// request line and headers within a set time, and its body at a least rate, however it
// spaces its bytes; and the headers may take at most a set number of bytes.
#pragma once

#include <httplib.h>

#include <cstddef>

namespace server {

// The most bytes of request line and headers read from one connection.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
// The slowest body accepted, in bytes a second, on top of the request's deadline.
constexpr size_t kLeastBodyRate = 16 * 1024;

// The socket of the connection the calling thread is serving (-1 outside a request): a
// handler that waits long looks at it to learn whether its client is still there.
int servedSocket();

class GuardedServer : public httplib::Server {
  public:
    // `requestSeconds`: the time from the connection to the end of its headers; the body
    // gets that much again plus a second for each kLeastBodyRate bytes it declares.
    explicit GuardedServer(unsigned requestSeconds) : m_requestSeconds(requestSeconds) {}

  private:
    // One request a connection, through a stream that keeps the deadline and the bound.
    bool process_and_close_socket(socket_t sock) override;
    unsigned m_requestSeconds;
};

} // namespace server
