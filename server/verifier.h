// verifier.h -- proves replays by running the game's --verify --json on each in a child
// process under limits, a few at once from a bounded queue.
#pragma once

#include "server/sandbox.h"
#include "server/verdict.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace server {

class Verifier {
  public:
    // Asks `game --version` which version it checks; throws std::runtime_error when the
    // game cannot be run.
    Verifier(const std::string& game, const std::string& gameData, unsigned workers, unsigned queue,
             const ChildLimits& limits);
    ~Verifier();
    Verifier(const Verifier&) = delete;
    Verifier& operator=(const Verifier&) = delete;

    const std::string& version() const { return m_version; }
    unsigned workers() const { return static_cast<unsigned>(m_threads.size()); }
    // Queues a replay's bytes; nullopt when the queue is full.
    std::optional<std::future<Verdict>> submit(std::string replay);
    // Checks one replay in the calling thread.
    Verdict verify(const std::string& replay) const;
    size_t waiting();
    size_t checking();

  private:
    struct Job {
        std::string replay;
        std::promise<Verdict> done;
    };
    void work();
    std::string m_game, m_gameData, m_version;
    ChildLimits m_limits;
    unsigned m_queueSize;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    size_t m_checking = 0;
    std::vector<std::thread> m_threads;
};

} // namespace server
