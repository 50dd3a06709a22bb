// checks.h -- what a check's verdict answers a submission (shared by the route that waits for
// it and the workers that write it to the store), and the workers that take queued checks
// from the store, under a lease they renew while the game runs.
#pragma once

#include "server/store.h"
#include "server/verdict.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace server {

class Verifier;

// A check started this many times already killed (or outlived) as many workers: it is
// answered as not checked instead of taking another one down. Replays and runs alike.
constexpr int64_t kMaxCheckAttempts = 3;

struct Refusal {
    int status;
    std::string reason;  // a word for programs
    std::string message; // one sentence for people
};

// A stored score as the API shows it.
nlohmann::json scoreJson(const ScoreRow& s);
// A refusal's JSON body; `checks` is the game version this server checks with.
nlohmann::json refusalJson(const Refusal& r, const std::string& checks);
// Why a verdict refuses its replay; nullopt for an accepted one.
std::optional<Refusal> refusalOf(const Verdict& v, const std::string& checks);
// The score an accepted verdict ranks.
NewScore scoreOf(const Verdict& v, const std::string& name, const std::string& sha256,
                 int64_t submittedAt);
// The answer to a submission once its verdict's score was added (or not): status and body.
std::pair<int, nlohmann::json> acceptedAnswer(const Added& a);

// Whether the store's queue takes one more check from `address`: nullopt, or why not (busy:
// the address has `perAddress` there already; queue_full: `total` are waiting).
std::optional<Refusal> roomInQueue(Store& store, const std::string& address, int64_t perAddress,
                                   int64_t total);
// Queues a replay's check in the store. `async`: answers 202 with the check's id and address
// at once; else waits for its answer, looking every `look` (and whether `gone`: the client
// left, answered 503; the check goes on and its answer waits at its address).
std::pair<int, nlohmann::json> queueCheck(Store& store, const std::string& replay,
                                          const std::string& sha256, const std::string& name,
                                          const std::string& address, bool async,
                                          std::chrono::milliseconds look,
                                          const std::function<bool()>& gone);
// GET /api/checks/ID's body: the state and, once done, the status and body answered.
nlohmann::json checkJson(int64_t id, const CheckState& state);

// Threads that take checks from the store's queue and write their answers back. A worker
// renews its lease while its game runs; when the lease is lost (this process was too slow
// and another took the check) its game is killed and nothing is written.
class CheckWorkers {
  public:
    CheckWorkers(Store& store, const Verifier& verifier, unsigned count,
                 std::chrono::seconds lease);
    ~CheckWorkers();
    CheckWorkers(const CheckWorkers&) = delete;
    CheckWorkers& operator=(const CheckWorkers&) = delete;
    // Abandons the checks under way (their leases expire and others take them) and ends.
    void stop();

  private:
    void work(unsigned index);
    void renew();
    void checkOne(const LeasedCheck& l, const std::string& owner);
    bool sleep(std::chrono::milliseconds d);
    Store& m_store;
    const Verifier& m_verifier;
    std::chrono::seconds m_lease;
    std::string m_owner; // this process, on this machine
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    struct Held {
        std::string owner;
        std::shared_ptr<std::atomic<bool>> lost;
    };
    std::map<int64_t, Held> m_held; // checks under way, by id
    std::vector<std::thread> m_threads;
};

} // namespace server
