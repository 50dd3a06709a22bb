// runs.h -- online runs: games the server seeds, times and checks while they are played. A
// run is created with a seed and a token, its recording arrives in chunks, each checked
// against the run's header and the pace rule at once, and a check (run_checks.h) follows
// the recording as it grows; a run whose game ends in a game over and checks out is ranked.
#pragma once

#include "server/pace.h"
#include "server/sandbox.h"
#include "server/verdict.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace server {

class Store;
class Verifier;
struct RunRow;

struct RunOptions {
    std::chrono::seconds expiry{30}; // a run that sends nothing this long expires
    PaceRule pace;
    unsigned maxRuns = 256;         // open runs, all addresses together
    unsigned perAddress = 4;        // open runs from one address
    unsigned checks = 16;           // runs followed by a check at once; the others wait their turn
    ChildLimits checkLimits;        // one run's check
    std::chrono::seconds keep{600}; // how long an ended run's verdict is answered for
    uint64_t maxBytes = uint64_t{64} << 20; // one run's recording
};

enum class RunState { Playing, Checking, Ranked, Refused, Expired };
const char* stateName(RunState s);

// A run still being played, as the bytes received so far tell it.
struct RunInProgress {
    std::string id, name;
    std::string board; // the board it would rank on: runs, or daily
    int64_t score = 0; // the live score of the latest digest received: what the recording
                       // claims, checked as the run's check catches up
    uint64_t playedMs = 0;
};

// An answer to a request about runs: its HTTP status and its JSON body.
struct RunAnswer {
    int status = 200;
    nlohmann::json body;
};

// A run's recording from one byte on, as watchers read it.
struct RunBytes {
    RunAnswer error;    // its status is 200 unless the bytes cannot be given
    std::string bytes;  // from the byte asked for to the end of what arrived
    uint64_t total = 0; // the recording's size so far
    RunState state = RunState::Playing;
};

// The runs, kept in the store so that any server takes any chunk of any run: each chunk is
// examined here (the header, the pace, the end) with the whole recording so far, which each
// process keeps a copy of for the runs it was sent chunks of, caught up from the store when
// another server took the chunks between. The checks that follow the runs are RunChecks',
// in this process or in others. Thread-safe.
class Runs {
  public:
    Runs(Store& store, Verifier& verifier, const RunOptions& options);
    ~Runs();
    Runs(const Runs&) = delete;
    Runs& operator=(const Runs&) = delete;

    // A new run for `name` from `address`, with the day's seed when `daily`.
    RunAnswer create(const std::string& name, bool daily, const std::string& address);
    // `bytes` at byte `offset` of the run's recording, sent with `token`.
    RunAnswer append(const std::string& id, const std::string& token, uint64_t offset,
                     const std::string& bytes);
    RunAnswer get(const std::string& id);
    // The runs being played now, the best score first.
    std::vector<RunInProgress> playing();
    // What arrived of the run's recording from byte `from` on; once the run is ranked, its
    // stored replay. Public: no token is asked.
    RunBytes recording(const std::string& id, uint64_t from);
    // Ends the sweeper.
    void stop();

  private:
    // This process's copy of a run's recording, as far as it has read or written it.
    struct Copy {
        std::mutex mutex; // held while the run's chunk is looked at here
        std::string bytes;
        std::atomic<int64_t> usedMs{0};
    };
    std::shared_ptr<Copy> copyOf(const std::string& id);
    // Brings `copy` (its lock held) up to `received` bytes from the store's chunks; false
    // when the store no longer has them.
    bool catchUp(const std::string& id, Copy& copy, uint64_t received);
    // Looks at the whole recording received so far, `all`, and writes what it says into
    // `run`: its header, its facts, its pace at `nowMs`, its end.
    void examine(RunRow& run, const std::string& all, int64_t nowMs) const;
    // The pace rule on the facts `run` holds at `nowMs`; refuses it when broken.
    void checkPace(RunRow& run, int64_t nowMs) const;
    void sweep();

    Store& m_store;
    Verifier& m_verifier;
    RunOptions m_options;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::map<std::string, std::shared_ptr<Copy>> m_copies;
    std::thread m_sweeper;
};

// The state a run's row names.
RunState stateNamed(const std::string& name);
// The refusal a run's check's verdict gives it, as "code: text"; empty when accepted.
std::string runRefusalOf(const Verdict& v, const std::string& version);

} // namespace server
