// run_checks.h -- the check workers of online runs: each takes a run from the store under a
// lease, writes its chunks to a file of its own as they come and has the game follow that
// file, then writes the run's verdict (and its score) once, while it still holds the lease.
#pragma once

#include "server/runs.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace server {

class RunChecks {
  public:
    // `count` runs followed at once by this process, each under `lease`, renewed while its
    // check runs; `limits` bound one run's check.
    RunChecks(Store& store, const Verifier& verifier, const ChildLimits& limits, unsigned count,
              std::chrono::seconds lease);
    ~RunChecks();
    RunChecks(const RunChecks&) = delete;
    RunChecks& operator=(const RunChecks&) = delete;
    // Abandons the checks under way (their processes killed, nothing written): their leases
    // expire and other workers take the runs again from their first byte.
    void stop();

  private:
    void work(unsigned index);
    void checkOne(const RunRow& run, const std::string& owner);
    bool stopping();
    bool sleep(std::chrono::milliseconds d);

    Store& m_store;
    const Verifier& m_verifier;
    ChildLimits m_limits;
    std::chrono::seconds m_lease;
    std::string m_owner; // this process, on this machine
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace server
