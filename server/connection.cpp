// connection.cpp -- the connections of the HTTP server. The lobby, one thread on epoll,
// holds every connection until its headers are in, whatever pace the client sends them at,
// so a slow client costs a socket and a buffer, not a worker. A worker then reads the body
// (if any) through a stream with a deadline of its own, answers, and gives the connection
// back to the lobby, which reads away what the client still sends for a bounded time before
// closing it: closing with bytes unread would reset the connection and could drop the answer.
#include "server/connection.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace server {

using Clock = std::chrono::steady_clock;

namespace {

// Connections from one address waiting for their headers at once; more are closed at once,
// so that one address cannot use up the server's file descriptors.
constexpr unsigned kMaxWaitingPerAddress = 256;
// How often the lobby looks for connections past their deadline.
constexpr std::chrono::milliseconds kSweepInterval{100};

// Reads serve the lobby's bytes first, then the socket's within the deadline; writes wait
// at most the write timeout each.
class DeadlineStream : public httplib::Stream {
  public:
    DeadlineStream(int sock, std::string head, Clock::time_point deadline, int readTimeoutMs,
                   int writeTimeoutMs)
        : m_sock(sock), m_head(std::move(head)), m_deadline(deadline),
          m_readTimeoutMs(readTimeoutMs), m_writeTimeoutMs(writeTimeoutMs) {}

    // The headers are in: from now on the body's deadline.
    void bodyDeadline(Clock::time_point deadline) { m_deadline = deadline; }

    bool is_readable() const override { return waitFor(POLLIN, readWait()); }
    bool is_writable() const override { return waitFor(POLLOUT, m_writeTimeoutMs); }

    ssize_t read(char* ptr, size_t size) override {
        if (m_used < m_head.size()) {
            const size_t n = std::min(size, m_head.size() - m_used);
            std::copy(m_head.data() + m_used, m_head.data() + m_used + n, ptr);
            m_used += n;
            return static_cast<ssize_t>(n);
        }
        for (;;) {
            if (!is_readable()) {
                return -1; // silent past the read timeout, or past the deadline
            }
            const ssize_t got = recv(m_sock, ptr, size, 0);
            if (got >= 0 || (errno != EINTR && errno != EAGAIN)) {
                return got;
            }
        }
    }

    ssize_t write(const char* ptr, size_t size) override {
        for (;;) {
            if (!is_writable()) {
                return -1;
            }
            const ssize_t sent = send(m_sock, ptr, size, MSG_NOSIGNAL);
            if (sent >= 0 || (errno != EINTR && errno != EAGAIN)) {
                return sent;
            }
        }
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
    std::string m_head;
    size_t m_used = 0;
    Clock::time_point m_deadline;
    int m_readTimeoutMs, m_writeTimeoutMs;
};

// The headers end at the first empty line ("\r\n" after a line's end), as the library reads
// them; a request that starts with an empty line is the library's to refuse.
bool headersComplete(const std::string& bytes) {
    return bytes.find("\n\r\n") != std::string::npos || bytes.rfind("\r\n", 0) == 0;
}

// Methods whose body the library reads; the other requests' bodies are never read.
bool mayCarryBody(const std::string& head) {
    for (const char* m : {"POST ", "PUT ", "PATCH ", "DELETE ", "PRI "}) {
        if (head.rfind(m, 0) == 0) {
            return true;
        }
    }
    return false;
}

// The declared length when it is a plain number, else 0 (such requests are refused before
// any body is read).
uint64_t declaredLength(const httplib::Request& req) {
    const std::string text = req.get_header_value("Content-Length");
    if (text.empty() || text.size() > 19 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    return std::strtoull(text.c_str(), nullptr, 10);
}

} // namespace

class Lobby {
  public:
    using Ready = std::function<void(int sock, std::string head, Clock::time_point accepted)>;

    Lobby(Ready ready, Clock::duration headerTime)
        : m_ready(std::move(ready)), m_headerTime(headerTime),
          m_epoll(epoll_create1(EPOLL_CLOEXEC)), m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = m_wake;
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &e);
        m_thread = std::thread([this] { run(); });
    }
    ~Lobby() {
        stop();
        close(m_wake);
        close(m_epoll);
    }

    // A new connection, to wait on until its headers are in (silent for `silence` at most).
    void admit(int sock, Clock::duration silence) { arrive({sock, false, silence}); }
    // An answered connection, its sending side shut: read and dropped, then closed.
    void linger(int sock) { arrive({sock, true, {}}); }

    // Closes every connection waiting here; any handed over afterwards is closed at once.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopped) {
                return;
            }
            m_stopped = true;
        }
        wake();
        m_thread.join();
        for (const auto& [fd, w] : m_waiting) {
            close(fd);
        }
        m_waiting.clear();
        for (const Arrival& a : m_arrivals) {
            close(a.sock);
        }
        m_arrivals.clear();
    }

  private:
    struct Arrival {
        int sock;
        bool lingering;
        Clock::duration silence;
    };
    struct Waiting {
        bool lingering;
        std::string bytes;
        size_t dropped = 0;
        Clock::time_point accepted, deadline, lastByte;
        Clock::duration silence;
        std::string peer; // while its headers are awaited: its address, counted
    };

    void arrive(Arrival a) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_stopped) {
                m_arrivals.push_back(a);
                a.sock = -1;
            }
        }
        if (a.sock >= 0) {
            close(a.sock);
        } else {
            wake();
        }
    }
    void wake() {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    }

    void run() {
        auto swept = Clock::now();
        for (;;) {
            epoll_event events[64];
            const int n = epoll_wait(m_epoll, events, 64, static_cast<int>(kSweepInterval.count()));
            // The wake-up is taken before the arrivals: one arriving after this point wakes
            // the next wait at once instead of waiting out its timeout.
            uint64_t wakes;
            [[maybe_unused]] const ssize_t r = ::read(m_wake, &wakes, sizeof wakes);
            std::vector<Arrival> arrivals;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stopped) {
                    return;
                }
                arrivals.swap(m_arrivals);
            }
            const auto now = Clock::now();
            for (const Arrival& a : arrivals) {
                take(a, now);
            }
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd != m_wake && m_waiting.count(fd) != 0) {
                    readFrom(fd, now);
                }
            }
            if (now - swept >= kSweepInterval) {
                swept = now;
                for (auto it = m_waiting.begin(); it != m_waiting.end();) {
                    const Waiting& w = it->second;
                    const bool late =
                        now >= w.deadline || (!w.lingering && now - w.lastByte >= w.silence);
                    it = late ? drop(it) : std::next(it);
                }
            }
        }
    }

    void take(const Arrival& a, Clock::time_point now) {
        fcntl(a.sock, F_SETFL, fcntl(a.sock, F_GETFL) | O_NONBLOCK);
        Waiting w;
        w.lingering = a.lingering;
        w.accepted = w.lastByte = now;
        w.deadline = now + (a.lingering ? Clock::duration(kLingerTime) : m_headerTime);
        w.silence = a.silence;
        if (!a.lingering) {
            w.peer = peerOf(a.sock);
            if (m_perPeer[w.peer] >= kMaxWaitingPerAddress) {
                close(a.sock); // that address holds enough of them already
                return;
            }
            ++m_perPeer[w.peer];
        }
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = a.sock;
        if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, a.sock, &e) != 0) {
            forget(w);
            close(a.sock);
            return;
        }
        m_waiting[a.sock] = std::move(w);
        readFrom(a.sock, now); // what came with the connection, if anything
    }

    void readFrom(int fd, Clock::time_point now) {
        const auto it = m_waiting.find(fd);
        Waiting& w = it->second;
        char buf[16 * 1024];
        for (;;) {
            size_t want = sizeof buf;
            if (!w.lingering) {
                want = std::min(want, kMaxHeaderBytes - w.bytes.size());
                if (want == 0) {
                    break;
                }
            }
            const ssize_t got = recv(fd, buf, want, 0);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && errno == EAGAIN) {
                break;
            }
            if (got <= 0) {
                drop(it); // the client has gone, or is done
                return;
            }
            w.lastByte = now;
            if (w.lingering) {
                w.dropped += static_cast<size_t>(got);
                if (w.dropped > kMaxLingerBytes) {
                    drop(it);
                    return;
                }
            } else {
                w.bytes.append(buf, static_cast<size_t>(got));
            }
        }
        if (w.lingering) {
            return;
        }
        if (headersComplete(w.bytes)) {
            epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
            std::string head = std::move(w.bytes);
            const auto accepted = w.accepted;
            forget(w);
            m_waiting.erase(it);
            m_ready(fd, std::move(head), accepted);
        } else if (w.bytes.size() >= kMaxHeaderBytes) {
            // Longer than any request this server serves: said so, rather than a silent close.
            const bool lineEnded = w.bytes.find('\n') != std::string::npos;
            const std::string answer = lineEnded
                                           ? "HTTP/1.1 431 Request Header Fields Too Large\r\n"
                                           : "HTTP/1.1 414 URI Too Long\r\n";
            const std::string whole = answer + "Connection: close\r\nContent-Type: text/plain\r\n"
                                               "Content-Length: 24\r\n\r\nThe request is too long.";
            [[maybe_unused]] const ssize_t sent =
                send(fd, whole.data(), whole.size(), MSG_NOSIGNAL);
            shutdown(fd, SHUT_WR);
            forget(w);
            w.lingering = true;
            w.bytes.clear();
            w.deadline = now + kLingerTime;
        }
    }

    std::map<int, Waiting>::iterator drop(std::map<int, Waiting>::iterator it) {
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, it->first, nullptr);
        close(it->first);
        forget(it->second);
        return m_waiting.erase(it);
    }

    // No longer counted against its address.
    void forget(Waiting& w) {
        const auto it = m_perPeer.find(w.peer);
        if (!w.peer.empty() && it != m_perPeer.end() && --it->second == 0) {
            m_perPeer.erase(it);
        }
        w.peer.clear();
    }
    static std::string peerOf(int sock) {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        char host[NI_MAXHOST];
        if (getpeername(sock, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
            getnameinfo(reinterpret_cast<sockaddr*>(&a), len, host, sizeof host, nullptr, 0,
                        NI_NUMERICHOST) != 0) {
            return "?";
        }
        return host;
    }

    Ready m_ready;
    Clock::duration m_headerTime;
    int m_epoll, m_wake;
    std::mutex m_mutex;
    bool m_stopped = false;
    std::vector<Arrival> m_arrivals;
    std::map<int, Waiting> m_waiting; // the lobby's thread only
    std::map<std::string, unsigned> m_perPeer;
    std::thread m_thread;
};

static thread_local int t_served = -1;

int servedSocket() {
    return t_served;
}

GuardedServer::GuardedServer(unsigned requestSeconds, unsigned threads)
    : m_requestSeconds(requestSeconds), m_readers(std::make_unique<httplib::ThreadPool>(threads)),
      m_writers(std::make_unique<httplib::ThreadPool>(threads)) {
    m_lobby = std::make_unique<Lobby>(
        [this](int sock, std::string head, Clock::time_point accepted) {
            const bool body = mayCarryBody(head);
            (body ? m_writers : m_readers)->enqueue([this, sock, accepted, h = std::move(head)] {
                serve(sock, h, accepted);
            });
        },
        std::chrono::seconds(requestSeconds));
    // The library's own pool only hands connections to the lobby.
    new_task_queue = [] { return new httplib::ThreadPool(2); };
}

GuardedServer::~GuardedServer() {
    // No more requests handed over; those being served end, and their connections close.
    m_lobby->stop();
    m_readers->shutdown();
    m_writers->shutdown();
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    m_lobby->admit(sock, std::chrono::seconds(read_timeout_sec_) +
                             std::chrono::microseconds(read_timeout_usec_));
    return true;
}

void GuardedServer::serve(int sock, std::string head, Clock::time_point accepted) {
    const auto allowed = std::chrono::seconds(m_requestSeconds);
    DeadlineStream stream(sock, std::move(head), accepted + allowed,
                          static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000),
                          static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000));
    bool closed = true;
    const uint64_t limit = payload_max_length_;
    // Called once the headers are parsed, before the body: its time counts its length up to
    // this server's limit, so no declared length buys more.
    t_served = sock;
    process_request(stream, true, closed, [&stream, allowed, limit](httplib::Request& req) {
        const uint64_t bytes = std::min(declaredLength(req), limit);
        stream.bodyDeadline(Clock::now() + allowed + std::chrono::seconds(bytes / kLeastBodyRate));
    });
    t_served = -1;
    shutdown(sock, SHUT_WR);
    m_lobby->linger(sock);
}

} // namespace server
