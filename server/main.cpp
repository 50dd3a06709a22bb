// main.cpp -- dodgecrater-server: opens the store, starts the verifier, serves HTTP until
// SIGTERM or SIGINT.
#include "server/checks.h"
#include "server/connection.h"
#include "server/options.h"
#include "server/run_checks.h"
#include "server/runs.h"
#include "server/store.h"
#include "server/verifier.h"
#include "server/web.h"

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>

// The largest replays one address may have waiting or under check at once: a player sends
// his next game while the last is checked; more is a flood, refused until they are done.
constexpr size_t kAddressShare = 2;

int main(int argc, char** argv) {
    using namespace server;
    const ServerOptions o = parseServerOptions(argc, argv);
    switch (o.action) {
    case ServerOptions::Action::Help:
        std::fputs(serverUsage().c_str(), stdout);
        return 0;
    case ServerOptions::Action::Version:
        std::fputs(serverVersion().c_str(), stdout);
        return 0;
    case ServerOptions::Action::Refuse:
        std::cerr << o.error << "\n";
        return 2;
    case ServerOptions::Action::Run:
        break;
    }

    // SIGTERM and SIGINT are taken by one thread that stops the server; every other thread
    // (and so every thread started below) has them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Every connection waiting for its headers holds a descriptor: as many as allowed.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    std::unique_ptr<Store> store;
    std::unique_ptr<Verifier> verifier;
    std::unique_ptr<Runs> runs;
    std::unique_ptr<CheckWorkers> checkWorkers;
    std::unique_ptr<RunChecks> runChecks;
    try {
        store = std::make_unique<Store>(o.database, 8);
        ChildLimits limits;
        limits.cpuSeconds = o.verifyCpuSeconds;
        limits.memoryMB = o.verifyMemoryMB;
        limits.wallSeconds = o.verifySeconds;
        verifier = std::make_unique<Verifier>(o.game, o.gameData, o.workers, o.queue, limits,
                                              kAddressShare * Verifier::costOf(o.maxReplayBytes));
        RunOptions r;
        r.expiry = std::chrono::seconds(o.runExpirySeconds);
        r.pace.behindMs = uint64_t{o.paceToleranceSeconds} * 1000;
        r.maxRuns = o.maxRuns;
        r.checks = o.runChecks;
        r.checkLimits = limits;
        r.checkLimits.wallSeconds = o.runCheckSeconds;
        // A run's check mostly waits for the game's next bytes: its CPU time is bounded by
        // its wall time's worth of replaying, not by a single replay's.
        r.checkLimits.cpuSeconds = o.runCheckSeconds;
        // A web server takes runs and queues the replays posted to it; the others check the
        // runs and the replays the store holds.
        if (o.role != ServerOptions::Role::Check) {
            runs = std::make_unique<Runs>(*store, *verifier, r);
        }
        if (o.role != ServerOptions::Role::Web) {
            checkWorkers = std::make_unique<CheckWorkers>(*store, *verifier, verifier->workers(),
                                                          std::chrono::seconds(o.leaseSeconds));
            runChecks = std::make_unique<RunChecks>(*store, *verifier, r.checkLimits, r.checks,
                                                    std::chrono::seconds(o.leaseSeconds));
        }
    } catch (const std::exception& e) {
        std::cerr << "dodgecrater-server: " << e.what() << "\n";
        return 1;
    }

    GuardedServer http(o.requestSeconds, o.threads);
    installRoutes(http, *store, *verifier, o, runs.get());
    // The listening socket: SO_REUSEADDR only (the library's default adds SO_REUSEPORT, which
    // would let a second server share the port without a word), and once bound, a backlog
    // for a hundred clients connecting at once instead of the library's 5, which drops
    // connections and leaves clients waiting a second for their retry.
    int listening = -1;
    http.set_socket_options([&listening](int sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening = sock;
    });
    // Port 0: the system picks a free one, and the line below says which.
    int port = o.port;
    const bool bound =
        port == 0 ? (port = http.bind_to_any_port(o.host)) > 0 : http.bind_to_port(o.host, port);
    if (!bound) {
        std::cerr << "dodgecrater-server: cannot listen on " << o.host << ":" << o.port
                  << " (in use, or not an address of this machine)\n";
        return 1;
    }
    if (listening >= 0) {
        listen(listening, SOMAXCONN);
    }
    if (!filesConfined()) {
        std::cerr << "dodgecrater-server: " << fileIsolation()
                  << " (the service's own sandbox still bounds it)\n";
    }
    const bool v6 = o.host.find(':') != std::string::npos;
    std::cerr << "dodgecrater-server: checking replays with game version " << verifier->version()
              << " (" << verifier->workers() << " at once; network: " << networkIsolation()
              << "; files: " << fileIsolation() << "); scores in "
              << (store->postgres() ? "PostgreSQL" : o.database) << "; role "
              << (o.role == ServerOptions::Role::Web     ? "web"
                  : o.role == ServerOptions::Role::Check ? "check"
                                                         : "both")
              << "\n"
              << "dodgecrater-server: listening on http://" << (v6 ? "[" : "") << o.host
              << (v6 ? "]" : "") << ":" << port << "/" << std::endl;

    // On SIGTERM every check is abandoned (its process killed, its client told), so that the
    // requests waiting for them end at once, and the server with them.
    std::thread stopper([&http, &verifier, &runs, &checkWorkers, &runChecks, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        if (checkWorkers) {
            checkWorkers->stop();
        }
        if (runChecks) {
            runChecks->stop();
        }
        if (runs) {
            runs->stop();
        }
        verifier->stop();
        http.stop();
    });
    const bool served = http.listen_after_bind();
    // Stopped by something else than a signal: wake the stopper so that it can end.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return served ? 0 : 1;
}
