// options.h -- the server's command line: what it listens on, where it keeps scores, which
// game judges the replays, and its limits.
#pragma once

#include <cstddef>
#include <string>

namespace server {

struct ServerOptions {
    enum class Action { Run, Help, Version, Refuse };
    Action action = Action::Run;
    std::string error; // the one line printed for Refuse

    std::string host = "127.0.0.1";
    int port = 8080;
    std::string database = "dodgecrater-scores.sqlite";
    std::string game; // empty until read: then the game beside this program, else the packaged one
    std::string gameData; // the game's data/ folder; empty: data/ beside the game, if there
    unsigned workers = 0; // verifier processes at once; 0: one per core
    unsigned queue = 16;  // replays waiting for a verifier before submissions are refused
    std::size_t maxReplayBytes = 4u << 20; // bytes of replay accepted
    unsigned perMinute = 10;               // submissions from one address a minute
    unsigned verifySeconds = 120;          // wall time of one verification before it is killed
    unsigned verifyCpuSeconds = 100;       // CPU time of one verification
    unsigned verifyMemoryMB = 2048;        // address space of one verification; 0: no limit
    unsigned readTimeoutSeconds = 5;       // a client silent this long is cut off
    unsigned requestSeconds = 10;       // time to send a request's headers (and, again, its body)
    unsigned threads = 64;              // requests served at once by each of the two pools
    unsigned runExpirySeconds = 30;     // a run that sends nothing this long expires
    unsigned paceToleranceSeconds = 15; // how far a run's recorded time may fall behind
    unsigned maxRuns = 256;             // runs open at once, from all addresses
    unsigned runChecks = 16;            // runs followed by a check at once; others wait
    unsigned runCheckSeconds = 7200;    // wall time of one run's check
    // web: queues posted replays in the store; check: checks what is queued there; both: a
    // server alone, checking its own submissions (and any queued by others).
    enum class Role { Both, Web, Check };
    Role role = Role::Both;
    unsigned leaseSeconds = 60; // a queued check's lease, renewed while it runs
};

ServerOptions parseServerOptions(int argc, const char* const* argv);
std::string serverUsage();
std::string serverVersion();

} // namespace server
