// verifier.h -- proves replays by running the game's --verify --json on each in a child
// process under limits, a few at once from a bounded queue shared fairly between addresses.
#pragma once

#include "server/fairqueue.h"
#include "server/sandbox.h"
#include "server/verdict.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace server {

// A private folder (mode 0700) under $TMPDIR, removed with what is in it; path() is empty
// when it could not be made.
class PrivateDir {
  public:
    PrivateDir();
    ~PrivateDir();
    PrivateDir(const PrivateDir&) = delete;
    PrivateDir& operator=(const PrivateDir&) = delete;
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

// A replay in the queue: its verdict to come, and the number that calls it off.
struct Ticket {
    Queued queued = Queued::Full;
    uint64_t id = 0;
    std::future<Verdict> verdict; // valid when queued is Yes
};

class Verifier {
  public:
    // Asks `game --version` which version it checks; throws std::runtime_error when the
    // game cannot be run. `addressBudget`: the most cost (see costOf) one address may have
    // waiting or under check at once (0: no bound).
    Verifier(const std::string& game, const std::string& gameData, unsigned workers, unsigned queue,
             const ChildLimits& limits, size_t addressBudget = 0);
    ~Verifier();
    Verifier(const Verifier&) = delete;
    Verifier& operator=(const Verifier&) = delete;

    // What checking a replay of `bytes` bytes costs, in bytes: its size bounds its frames (a
    // frame takes at least six bytes, whatever its end record claims), and so its check's
    // time, plus what starting any check costs.
    static size_t costOf(size_t bytes);

    const std::string& version() const { return m_version; }
    unsigned workers() const { return static_cast<unsigned>(m_threads.size()); }
    // Queues a replay sent from `address`. The checks run in a fair order: each address gets
    // its share of the check time, by cost, so that one check from a quiet address comes
    // next whatever a busy one has waiting. When the queue is full, the address holding the
    // most waiting checks gives up its newest one (its verdict: not checked), as long as it
    // holds more than `address` would.
    Ticket submit(std::string replay, const std::string& address = "");
    // Whether `address` may queue a replay of `bytes` more (its share is not taken); what
    // submit() will say, unless its other checks change meanwhile.
    bool hasRoom(const std::string& address, size_t bytes);
    // Calls a check off (its client has gone): taken from the queue, or its process killed.
    void cancel(uint64_t id);
    // Abandons every check, waiting or running (their processes killed): the server stops.
    void stop();
    bool stopping();
    // Checks one replay in the calling thread; with `cancelled`, killed once it is set.
    Verdict verify(const std::string& replay, const std::atomic<bool>* cancelled = nullptr) const;
    size_t waiting();
    size_t checking();
    // Runs the game's --verify --follow --json on `file` in `dir` (a PrivateDir's), which
    // another thread keeps appending to, under `limits`; killed once `cancelled` is set.
    Verdict follow(const std::string& dir, const std::string& file, const ChildLimits& limits,
                   const std::atomic<bool>* cancelled) const;

  private:
    struct Job {
        std::string replay;
        std::promise<Verdict> done;
    };
    void work();
    // The game run with `args` in `dir`, under `limits`: its verdict.
    Verdict check(const std::vector<std::string>& args, const std::string& dir,
                  const ChildLimits& limits, const std::atomic<bool>* cancelled) const;
    std::string m_game, m_gameData, m_version;
    ChildLimits m_limits;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    FairQueue m_queue;
    std::map<uint64_t, Job> m_jobs;                                   // waiting, by id
    std::map<uint64_t, std::shared_ptr<std::atomic<bool>>> m_running; // id -> its call-off
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace server
