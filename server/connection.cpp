// connection.cpp -- one connection's request read through a stream that keeps a deadline
// (the library's own timeout is per read, so a byte every few seconds would hold a thread
// for as long as the client likes) and bounds the bytes before the headers end.
#include "server/connection.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace server {

namespace {

using Clock = std::chrono::steady_clock;

thread_local int t_served = -1;

class DeadlineStream : public httplib::Stream {
  public:
    DeadlineStream(int sock, Clock::time_point deadline, int readTimeoutMs, int writeTimeoutMs)
        : m_sock(sock), m_deadline(deadline), m_readTimeoutMs(readTimeoutMs),
          m_writeTimeoutMs(writeTimeoutMs) {}

    // The headers are in: from now on the body's deadline, and no bound on bytes.
    void headersDone(Clock::time_point bodyDeadline) {
        m_headersDone = true;
        m_deadline = bodyDeadline;
    }

    bool is_readable() const override { return waitFor(POLLIN, readWait()); }
    bool is_writable() const override { return waitFor(POLLOUT, m_writeTimeoutMs); }

    ssize_t read(char* ptr, size_t size) override {
        if (m_used < m_filled) {
            const size_t n = std::min(size, m_filled - m_used);
            std::copy(m_buffer + m_used, m_buffer + m_used + n, ptr);
            m_used += n;
            return static_cast<ssize_t>(n);
        }
        if (!m_headersDone && m_headerBytes >= kMaxHeaderBytes) {
            return -1; // headers longer than any this server serves
        }
        if (!is_readable()) {
            return -1; // silent past the read timeout, or past the deadline
        }
        size_t want = sizeof m_buffer;
        if (!m_headersDone) {
            want = std::min(want, kMaxHeaderBytes - m_headerBytes);
        }
        ssize_t got;
        do {
            got = recv(m_sock, m_buffer, want, 0);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            return got;
        }
        if (!m_headersDone) {
            m_headerBytes += static_cast<size_t>(got);
        }
        m_filled = static_cast<size_t>(got);
        m_used = 0;
        return read(ptr, size);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        ssize_t sent;
        do {
            sent = send(m_sock, ptr, size, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        return sent;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address(getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address(getsockname, ip, port);
    }
    socket_t socket() const override { return m_sock; }

  private:
    // The read timeout, cut to what is left before the deadline (0 once it has passed).
    int readWait() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now())
                .count();
        return static_cast<int>(std::max<long long>(0, std::min<long long>(left, m_readTimeoutMs)));
    }
    bool waitFor(short events, int ms) const {
        if (ms <= 0) {
            return false;
        }
        pollfd p = {m_sock, events, 0};
        int n;
        do {
            n = poll(&p, 1, ms);
        } while (n < 0 && errno == EINTR);
        return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
    template <typename Ask> void address(Ask ask, std::string& ip, int& port) const {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        char host[NI_MAXHOST], service[NI_MAXSERV];
        if (ask(m_sock, reinterpret_cast<sockaddr*>(&a), &len) == 0 &&
            getnameinfo(reinterpret_cast<sockaddr*>(&a), len, host, sizeof host, service,
                        sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            ip = host;
            port = std::atoi(service);
        }
    }

    int m_sock;
    Clock::time_point m_deadline;
    int m_readTimeoutMs, m_writeTimeoutMs;
    bool m_headersDone = false;
    size_t m_headerBytes = 0;
    char m_buffer[16 * 1024];
    size_t m_filled = 0, m_used = 0;
};

} // namespace

int servedSocket() {
    return t_served;
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    t_served = sock;
    const auto accepted = Clock::now();
    const auto allowed = std::chrono::seconds(m_requestSeconds);
    DeadlineStream stream(sock, accepted + allowed,
                          static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000),
                          static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000));
    bool closed = true;
    // Called once the request line and headers are read, before the body.
    const bool served =
        process_request(stream, true, closed, [&stream, allowed](httplib::Request& req) {
            const std::string length = req.get_header_value("Content-Length");
            const unsigned long long bytes = std::min<unsigned long long>(
                std::strtoull(length.c_str(), nullptr, 10), 1ULL << 40);
            const auto declared = std::chrono::seconds(bytes / kLeastBodyRate);
            stream.headersDone(Clock::now() + allowed + declared);
        });
    t_served = -1;
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return served;
}

} // namespace server
