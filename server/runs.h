// runs.h -- online runs: games the server seeds, times and checks while they are played. A
// run is created with a seed and a token, its recording arrives in chunks, each checked
// against the run's header and the pace rule at once, and a check of its own follows the
// file as it grows; a run whose game ends in a game over and checks out is ranked.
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

// The runs in memory, with their recordings in private folders. Thread-safe.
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
    // What arrived of the run's recording from byte `from` on; once the run is ranked and
    // its file let go, its stored replay. Public: no token is asked.
    RunBytes recording(const std::string& id, uint64_t from);
    // Ends every check (their processes killed); runs still open will never rank.
    void stop();

  private:
    struct Run;
    using Clock = std::chrono::steady_clock;

    std::shared_ptr<Run> find(const std::string& id);
    // Looks at the whole recording received so far (the run's lock held): its header, the
    // pace, its end.
    void examine(Run& run);
    // The pace rule on what the run's bytes said last, at the server's clock now (the run's
    // lock held); false once the run is no longer played (refused here, or before).
    bool checkPace(Run& run);
    // The run ends as `state` with `reason` ("code: text"); its check is called off unless
    // it is the one deciding.
    void finish(Run& run, RunState state, const std::string& reason);
    // The check's verdict on a run (the run's lock held).
    void conclude(Run& run, const Verdict& v);
    void store(Run& run, const Verdict& v);
    void checkRuns();
    void sweep();

    Store& m_store;
    Verifier& m_verifier;
    RunOptions m_options;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::map<std::string, std::shared_ptr<Run>> m_runs;
    std::vector<std::shared_ptr<Run>> m_waiting; // for a check, oldest first
    std::vector<std::thread> m_threads;
};

} // namespace server
