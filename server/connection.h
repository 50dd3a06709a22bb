// connection.h -- the HTTP server's connections: one thread waits on every connection until
// its request line and headers are in (a client dribbling them holds no worker), then a
// worker serves the request; and once answered, the connection's leftover bytes are read
// away for a bounded time before it is closed, so that the answer is not lost to a reset.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>

namespace server {

// The most bytes of request line and headers read from one connection.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
// The slowest body accepted, in bytes a second, on top of the request's deadline.
constexpr size_t kLeastBodyRate = 16 * 1024;
// After an answer, at most this much of what the client still sends is read and dropped,
// for at most kLingerTime, before the connection is closed.
constexpr size_t kMaxLingerBytes = 1 << 20;
constexpr std::chrono::milliseconds kLingerTime{1000};

class Lobby;

// The socket of the connection the calling thread is serving (-1 outside a request): a
// handler that waits long looks at it to learn whether its client is still there.
int servedSocket();

class GuardedServer : public httplib::Server {
  public:
    // `requestSeconds`: the time from the connection to the end of its headers; the body
    // gets that much again plus a second for each kLeastBodyRate bytes of it, counting at
    // most the payload limit however much is declared. `threads`: requests served at once
    // by each of the two pools, one for requests that may carry a body (POST, PUT, PATCH,
    // DELETE) and one for those whose body is never read, so that slow bodies never keep
    // readers waiting.
    GuardedServer(unsigned requestSeconds, unsigned threads);
    ~GuardedServer() override;

  private:
    // Hands the connection to the lobby; it returns at once.
    bool process_and_close_socket(socket_t sock) override;
    // On a worker: the request whose headers the lobby read (`head`, and whatever followed
    // them), answered; then the connection goes back to the lobby to linger.
    void serve(int sock, std::string head, std::chrono::steady_clock::time_point accepted);

    unsigned m_requestSeconds;
    std::unique_ptr<httplib::ThreadPool> m_readers, m_writers;
    std::unique_ptr<Lobby> m_lobby;
};

} // namespace server
