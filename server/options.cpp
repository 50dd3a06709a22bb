// options.cpp -- reads the server's command line into ServerOptions.
#include "server/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace server {

namespace {

// The last resort of defaultGame, returned without a look at whether it exists.
constexpr const char* kPackagedGame = "/usr/libexec/dodgecrater/dodgecrater";

// The game program beside this server's own (a build folder holds both), else the packaged
// one. Not the launcher in /usr/games, which runs the game in a home folder of its own.
std::string defaultGame() {
    char self[4096];
    // readlink adds no terminating zero, so the string below is built from the count n. A failure
    // gives -1 and falls through to the packaged path.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string beside(self, static_cast<size_t>(n));
        // The + 1 keeps the slash: /opt/build/dodgecrater-server is cut to /opt/build/ and becomes
        // /opt/build/dodgecrater.
        beside = beside.substr(0, beside.rfind('/') + 1) + "dodgecrater";
        struct stat st {};
        // The regular-file test matters because a folder of that name would pass the X_OK test
        // too: on a folder, that permission means it may be searched.
        if (stat(beside.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(beside.c_str(), X_OK) == 0) {
            return beside;
        }
    }
    return kPackagedGame;
}

// Reads a whole decimal number in [lo, hi]; false for anything else.
bool readNumber(const char* text, unsigned long long lo, unsigned long long hi,
                unsigned long long& out) {
    // strtoull would skip leading spaces and take a sign, turning "-1" into a huge number, so the
    // first character must already be a digit. This also refuses empty text.
    if (text == nullptr || *text < '0' || *text > '9') {
        return false;
    }
    // strtoull sets errno when the number overflows but never clears it, so a value left by an
    // earlier call would look like an overflow here.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // A character left after the digits, as in "12x", leaves end short of the terminator. Both
    // bounds are themselves allowed, and out keeps its old value on every refusal.
    if (errno != 0 || *end != '\0' || v < lo || v > hi) {
        return false;
    }
    out = v;
    return true;
}

// Splits ADDRESS:PORT (an IPv6 address in brackets: [::1]:8080).
bool readListen(const std::string& text, std::string& host, int& port) {
    // The last colon is the one before the port, since an IPv6 address has colons of its own:
    // "[::1]:8080" splits into "[::1]" and "8080". A colon in first place means an empty address
    // and is refused.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    std::string h = text.substr(0, colon);
    if (h.front() == '[') {
        // Fewer than three characters would be "[" or "[]", with no address inside.
        if (h.size() < 3 || h.back() != ']') {
            return false;
        }
        h = h.substr(1, h.size() - 2);
    }
    unsigned long long p = 0;
    // With nothing after the colon this points at the string's terminator, which readNumber
    // refuses. Port 0 passes, and main then asks the system for a free one.
    if (!readNumber(text.c_str() + colon + 1, 0, 65535, p)) {
        return false;
    }
    // Written only once both halves have passed, so a refused text leaves the caller's host and
    // port as they were.
    host = h;
    port = static_cast<int>(p);
    return true;
}

} // namespace

// Arguments are read left to right and the first one that settles the outcome ends the reading:
// --help before a bad option shows the help, after it the refusal stands. An option given twice
// keeps its last value, and one not given keeps the value ServerOptions starts with.
ServerOptions parseServerOptions(int argc, const char* const* argv) {
    ServerOptions o;
    // Marks o as refused and returns a copy of it, so that each error below can leave the parser
    // in a single return statement.
    auto refuse = [&o](const std::string& why) {
        o.action = ServerOptions::Action::Refuse;
        o.error = "dodgecrater-server: " + why + "; try 'dodgecrater-server --help'";
        return o;
    };
    // One row is enough to have a numeric option recognised, range-checked and stored. The bounds
    // are inclusive, and hi must fit an unsigned, because the value is narrowed to that type when
    // stored. The targets point into the local o, so the table is of use only inside this call.
    struct Numeric {
        const char* name;
        unsigned long long lo, hi;
        unsigned* target;
    };
    const Numeric numbers[] = {
        {"--workers", 0, 64, &o.workers},
        {"--queue", 1, 10000, &o.queue},
        {"--per-minute", 1, 1000000, &o.perMinute},
        {"--verify-seconds", 1, 3600, &o.verifySeconds},
        {"--verify-cpu-seconds", 1, 3600, &o.verifyCpuSeconds},
        {"--verify-memory", 0, 1u << 20, &o.verifyMemoryMB},
        {"--read-timeout", 1, 600, &o.readTimeoutSeconds},
        {"--request-seconds", 1, 3600, &o.requestSeconds},
        {"--threads", 4, 4096, &o.threads},
        {"--run-expiry", 1, 3600, &o.runExpirySeconds},
        {"--pace-tolerance", 1, 3600, &o.paceToleranceSeconds},
        {"--max-runs", 1, 100000, &o.maxRuns},
        {"--run-checks", 1, 1024, &o.runChecks},
        {"--run-check-seconds", 1, 86400, &o.runCheckSeconds},
        {"--lease-seconds", 3, 3600, &o.leaseSeconds},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            o.action = ServerOptions::Action::Help;
            return o;
        }
        if (a == "--version") {
            o.action = ServerOptions::Action::Version;
            return o;
        }
        // An option with a branch of its own below must be named here too, or it is refused as
        // unknown. One named here without a branch would fall to the numeric loop, match no row
        // and be ignored silently.
        const bool takesValue = a == "--listen" || a == "--database" || a == "--game" ||
                                a == "--game-data" || a == "--max-replay-kb" || a == "--role" ||
                                std::any_of(std::begin(numbers), std::end(numbers),
                                            [&a](const Numeric& n) { return a == n.name; });
        if (!takesValue) {
            // A lone "-" or an empty argument counts as an unexpected argument, not as an option.
            return refuse((a.size() > 1 && a[0] == '-' ? "unknown option '"
                                                       : "unexpected "
                                                         "argument '") +
                          a + "'");
        }
        // The count is tested first, so argv[i + 1] is read only when it is a real argument. A
        // value may begin with a dash: "--game --version" takes "--version" as the path.
        if (i + 1 == argc || argv[i + 1][0] == '\0') {
            return refuse(a + " needs a value");
        }
        // Steps over the value, so that the loop does not read it as the next option.
        const std::string v = argv[++i];
        if (a == "--listen") {
            if (!readListen(v, o.host, o.port)) {
                return refuse("--listen takes ADDRESS:PORT, not '" + v + "'");
            }
        } else if (a == "--role") {
            // Other words are turned away here, so the last arm of the choice below can only mean
            // "both".
            if (v != "web" && v != "check" && v != "both") {
                return refuse("--role takes web, check or both, not '" + v + "'");
            }
            o.role = v == "web"     ? ServerOptions::Role::Web
                     : v == "check" ? ServerOptions::Role::Check
                                    : ServerOptions::Role::Both;
        } else if (a == "--database") {
            o.database = v;
        } else if (a == "--game") {
            o.game = v;
        } else if (a == "--game-data") {
            o.gameData = v;
        } else if (a == "--max-replay-kb") {
            unsigned long long kb = 0;
            if (!readNumber(v.c_str(), 1, 1u << 20, kb)) {
                return refuse("--max-replay-kb takes a number from 1 to 1048576, not '" + v + "'");
            }
            // At the upper bound this is 1048576 * 1024 = 1073741824 bytes, which still fits a
            // 32-bit size_t.
            o.maxReplayBytes = static_cast<std::size_t>(kb) * 1024;
        } else {
            for (const Numeric& n : numbers) {
                unsigned long long x = 0;
                if (a != n.name) {
                    continue;
                }
                // The range in the message comes from the row itself, so changing a bound in the
                // table changes the message with it.
                if (!readNumber(v.c_str(), n.lo, n.hi, x)) {
                    return refuse(a + " takes a number from " + std::to_string(n.lo) + " to " +
                                  std::to_string(n.hi) + ", not '" + v + "'");
                }
                *n.target = static_cast<unsigned>(x);
            }
        }
    }
    // Empty means --game was not given, since an empty value is refused above. Looking only after
    // the loop spares --help, --version and refusals the file lookups.
    if (o.game.empty()) {
        o.game = defaultGame();
    }
    return o;
}

// The defaults and limits in this text are typed by hand, not taken from the table or from
// ServerOptions: a change there needs one here as well.
std::string serverUsage() {
    return "Usage: dodgecrater-server [OPTION]...\n"
           "Keep a Dodgecrater leaderboard whose every score is a replay the game plays again.\n"
           "\n"
           "  --listen ADDRESS:PORT   serve HTTP there (default 127.0.0.1:8080; IPv6 in\n"
           "                          brackets, [::1]:8080; port 0 picks a free one)\n"
           "  --database PATH|URL     a SQLite file, created on first start (default\n"
           "                          dodgecrater-scores.sqlite), or a postgresql:// URL\n"
           "  --game PATH             the game that checks each replay with --verify --json\n"
           "                          (default: dodgecrater beside this program, else\n"
           "                          /usr/libexec/dodgecrater/dodgecrater)\n"
           "  --game-data DIR         the game's data folder (default: data/ beside the game)\n"
           "  --workers N             replays checked at once (default: one per core)\n"
           "  --queue N               replays waiting for a check before submissions are\n"
           "                          refused (default 16)\n"
           "  --max-replay-kb N       largest replay accepted, in KiB (default 4096)\n"
           "  --per-minute N          submissions accepted from one address a minute\n"
           "                          (default 10)\n"
           "  --verify-seconds N      wall time of one check before it is killed (default 120)\n"
           "  --verify-cpu-seconds N  CPU time of one check (default 100)\n"
           "  --verify-memory MB      address space of one check, 0 for no limit (default 2048)\n"
           "  --read-timeout N        seconds a silent client is waited for (default 5)\n"
           "  --request-seconds N     seconds a client has to send its request's headers, and\n"
           "                          as long again plus 1 s per 16 KiB for its body (default 10)\n"
           "  --threads N             requests served at once, reading and submitting each\n"
           "                          (default 64)\n"
           "  --run-expiry N          seconds a run may send nothing before it expires\n"
           "                          (default 30)\n"
           "  --pace-tolerance N      seconds a run's recorded play time may fall behind the\n"
           "                          server's clock, pauses aside (default 15)\n"
           "  --max-runs N            runs open at once, all addresses together (default 256)\n"
           "  --run-checks N          runs checked at once as they arrive; the others wait\n"
           "                          with their bytes kept (default 16)\n"
           "  --run-check-seconds N   wall time of one run's check (default 7200)\n"
           "  --role web|check|both   web: take submissions into the database's queue of\n"
           "                          checks, and online runs; check: check what is queued\n"
           "                          there, and follow the runs; both (the default): a\n"
           "                          server alone, doing both\n"
           "  --lease-seconds N       how long a check worker holds a queued check or a run\n"
           "                          without renewing it before another takes it over\n"
           "                          (default 60)\n"
           "  -h, --help              show this help and exit\n"
           "  --version               show the version and exit\n"
           "\n"
           "It speaks plain HTTP: put a reverse proxy in front of it for HTTPS.\n";
}

// The text carries its own newline because main prints it with fputs, which adds none.
std::string serverVersion() {
    return std::string("dodgecrater-server ") + DODGECRATER_VERSION + "\n";
}

} // namespace server
