// fuzz_requests.cpp -- a libFuzzer target for what the leaderboard server reads from outside:
// raw HTTP requests through its routes and limits (the multipart fields, the name, the
// paging, the ids), the verdict a check prints, and names on their own. The first byte picks
// which; a broken rule aborts, and so does anything the sanitizers catch. fuzz.sh builds and
// runs it; the checks run the stand-in game named by DODGECRATER_FUZZ_GAME.
#include "server/store.h"
#include "server/verdict.h"
#include "server/verifier.h"
#include "server/names.h"
#include "server/page.h"
#include "server/web.h"

#include <httplib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// One request's bytes in, the answer's bytes out.
class MemoryStream : public httplib::Stream {
  public:
    explicit MemoryStream(std::string in) : m_in(std::move(in)) {}
    bool is_readable() const override { return m_at < m_in.size(); }
    bool is_writable() const override { return true; }
    // Hands out at most what is left, so m_at never passes the end and the subtraction cannot
    // wrap. Once the input is used up it returns 0, the usual end of stream.
    ssize_t read(char* ptr, size_t size) override {
        const size_t n = std::min(size, m_in.size() - m_at);
        std::copy(m_in.data() + m_at, m_in.data() + m_at + n, ptr);
        m_at += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        out.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 40000;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 8080;
    }
    socket_t socket() const override { return -1; }
    std::string out;

  private:
    std::string m_in;
    size_t m_at = 0;
};

// process_request is protected in httplib::Server, so a derived class is needed to call it without
// a listening socket.
class FedServer : public httplib::Server {
  public:
    void feed(httplib::Stream& s) {
        bool closed = true;
        // The `true` asks for the connection to close after this answer, so one input is one
        // request.
        process_request(s, true, closed, nullptr);
    }
};

// Members are destroyed in reverse order: http goes first, before the verifier and the store its
// routes were given.
struct World {
    server::ServerOptions options;
    std::unique_ptr<server::Store> store;
    std::unique_ptr<server::Verifier> verifier;
    FedServer http;
    World() {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/dodgecrater-fuzz-XXXXXX";
        // mkdtemp overwrites the six X's in place, so afterwards `dir` holds the real name, used
        // below for the database.
        if (mkdtemp(dir.data()) == nullptr) {
            std::abort();
        }
        const char* game = std::getenv("DODGECRATER_FUZZ_GAME");
        if (game == nullptr) {
            std::fprintf(stderr, "set DODGECRATER_FUZZ_GAME to the stand-in game\n");
            std::abort();
        }
        options.perMinute = 1000000;
        options.maxReplayBytes = 64 * 1024;
        store = std::make_unique<server::Store>(dir + "/scores.sqlite");
        server::ChildLimits limits;
        limits.memoryMB = 0; // the sanitizers reserve terabytes
        limits.wallSeconds = 5;
        verifier = std::make_unique<server::Verifier>(game, "", 1, 4, limits);
        server::installRoutes(http, *store, *verifier, options);
    }
};

bool has(const std::string& s, const char* what) {
    return s.find(what) != std::string::npos;
}

// Prints the rule and up to 2000 bytes, less if a NUL comes sooner, then aborts so that libFuzzer
// records the input as a crash.
void check(bool ok, const char* rule, const std::string& about) {
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n%s\n", rule, about.substr(0, 2000).c_str());
        std::abort();
    }
}

void request(const std::string& bytes) {
    // Built by the first request and kept for the whole process, so what one input stores is still
    // there for the next. Name and verdict inputs never build it and need no game.
    static World world;
    MemoryStream stream(bytes);
    world.http.feed(stream);
    const std::string& out = stream.out;
    if (out.empty()) {
        return; // nothing that reads as a request: no answer
    }
    check(out.rfind("HTTP/1.1 ", 0) == 0, "an answer starts with its status line", out);
    // The prefix checked above is 9 characters long, so "HTTP/1.1 404 Not Found" gives 404.
    // Without digits atoi gives 0, which fails the range below.
    const int status = std::atoi(out.c_str() + 9);
    check(status >= 100 && status < 600 && status != 500, "no answer is a server failure", out);
    const size_t bodyAt = out.find("\r\n\r\n");
    const std::string head = out.substr(0, bodyAt);
    const std::string body = bodyAt == std::string::npos ? "" : out.substr(bodyAt + 4);
    if (has(head, "Content-Type: text/html")) {
        // The whole body is searched, the page's own markup included, so a page that used one of
        // these tags itself would abort here too. "<body>" does not match "<b>".
        check(!has(body, "<script") && !has(body, "<img") && !has(body, "<b>"),
              "a page holds no markup from outside", out);
        check(has(head, "Content-Security-Policy: default-src 'none'"), "a page has its policy",
              out);
    }
}

void name(const std::string& bytes) {
    const std::string kept = server::normalName(bytes);
    const std::string escaped = server::htmlEscape(bytes);
    check(escaped.find_first_of("<>\"'") == std::string::npos, "escaping leaves no markup",
          escaped);
    if (!server::nameProblem(kept)) {
        // Unsigned, because bytes of UTF-8 above 0x7f would be negative as signed chars and fail
        // the comparison with 0x20.
        for (const unsigned char c : kept) {
            check(c >= 0x20 && c != 0x7f, "an accepted name holds no control byte", kept);
        }
        // A bound in bytes: 32 characters of up to 4 UTF-8 bytes each make 128.
        check(!kept.empty() && kept.size() <= 32 * 4, "an accepted name has 1 to 32 characters",
              kept);
        check(server::normalName(kept) == kept, "an accepted name is kept as it is", kept);
        check(!server::nameSkeleton(kept).empty(), "an accepted name has a skeleton", kept);
    }
}

void verdict(const std::string& bytes) {
    // The first byte picks an exit status from 0 to 7 and the rest is the printed text: byte 9
    // gives status 1.
    const int status = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % 8;
    const std::string text = bytes.empty() ? "" : bytes.substr(1);
    const server::Verdict v = server::readVerdict(text, status, "1.0.0");
    // Other outcomes have no rule to keep here; reading them must only not crash.
    if (v.outcome == server::Verdict::Outcome::Accepted) {
        check(status == 0 && v.gameVersion == "1.0.0", "accepted only as matched, by this version",
              text);
        check(v.bestScore >= 0 && v.bestFrames >= 0 && v.bestPlayTimeMs >= 0,
              "an accepted game has a score and a length", text);
        check(v.gameId.size() == 64 &&
                  v.gameId.find_first_not_of("0123456789abcdef") == std::string::npos,
              "an accepted game has an identity", text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The selector byte is not passed on. Bytes 5, 9, 'x' go to verdict (5 % 3 is 2), which reads
    // status 1 and text "x".
    switch (data[0] % 3) {
    case 0:
        request(rest);
        break;
    case 1:
        name(rest);
        break;
    default:
        verdict(rest);
        break;
    }
    return 0;
}
