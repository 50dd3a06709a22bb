// online.h -- runs played against a leaderboard server: each asked for at a game's start,
// its recording sent as it is played from a network thread of its own, its verdict read
// back once it ends. Nothing here touches SDL or the game's state: the frame only hands
// bytes over under a mutex and reads what the thread found.
#ifndef DODGECRATER_GAME_ONLINE_H
#define DODGECRATER_GAME_ONLINE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace online {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// How long things take, and how often they happen. The defaults are the game's; tests
// shorten them.
struct Timing {
    Millis askWait{3000};    // the longest a game waits for its run before playing offline
    Millis sendEvery{2000};  // the recording goes out at least this often while played
    Millis keepAlive{10000}; // an empty chunk says a paused run is still there this often
    Millis retryAfter{500};  // a failed send is tried again after this
    Millis pollEvery{500};   // the verdict is asked for this often once the run has ended
    Millis pollFor{300000};  // and no longer than this
    Millis transfer{10000};  // one request's longest time on the wire
};

// What the game-over view says of a run.
struct Verdict {
    enum class State {
        Asking,    // no answer yet to the run's request
        Offline,   // no run: the game is not ranked
        Playing,   // the run is under way
        Checking,  // its recording is (being) sent and checked
        Ranked,    // rank of `of`, the name's best on the board
        NotRanked, // `reason` says why
    };
    State state = State::Asking;
    long rank = 0, of = 0, best = 0;
    std::string reason; // short, printable ASCII
};

// The line under "Game over" for a verdict ("Checking...", "Rank 4 of 120, best 87",
// "Not ranked: ..."), or empty when there is nothing to say.
std::string verdictLine(const Verdict& v);

// The short words for a refusal's code from the server, whose own text ("pace: ...") is
// untrusted: printable ASCII only, clipped, and used only for a code the game does not know.
std::string reasonText(const std::string& serverReason);

// Printable ASCII only (anything else as '?'), at most `limit` characters.
std::string printable(const std::string& text, size_t limit);

// One run: shared by the game, which appends its recording, and the network thread.
class Run {
  public:
    // The recording's next bytes, in order. Never waits on the network.
    void append(const uint8_t* data, size_t size);
    // The recording's last bytes (its end record) are in: they go out at once.
    void end();
    // The game waited long enough for the run: it plays offline, whatever comes later.
    void giveUp();

    Verdict verdict() const;
    // Once the state is past Asking: the seed the game plays, when it plays the run.
    uint32_t seed() const;
    std::string id() const;
    // The bytes the server has acknowledged, and the bytes handed over so far.
    uint64_t received() const;
    uint64_t total() const;

  private:
    friend class Client;
    mutable std::mutex m_mutex;
    Verdict m_verdict;
    uint32_t m_seed = 0;
    std::string m_id, m_token;
    std::vector<uint8_t> m_bytes; // the whole recording, kept until the server has it
    uint64_t m_received = 0;      // what the server said it holds
    bool m_ended = false;
    bool m_sending = true; // false once the server refuses more bytes
    Clock::time_point m_askedAt, m_lastSend, m_retryAt, m_endedAt, m_nextPoll;
};

class Client {
  public:
    // `server`: http:// or https:// URL of the leaderboard. The thread starts here.
    Client(std::string server, std::string name, bool daily, Timing timing = Timing());
    // Stops at once: whatever is not sent yet is dropped.
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Asks the server for a new run; its answer comes on the thread.
    std::shared_ptr<Run> ask();
    // Waits until every run's ended recording has reached the server, or `wait` passes,
    // then stops the thread. Transfers under way are cut off.
    void finish(Millis wait);

    const Timing& timing() const { return m_timing; }

  private:
    void loop();
    void service(Run& run);
    void askRun(Run& run);
    void sendBytes(Run& run);
    void pollVerdict(Run& run);
    bool settled(const Run& run) const; // nothing left to send

    const std::string m_server, m_name;
    const bool m_daily;
    const Timing m_timing;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::shared_ptr<Run>> m_runs;
    bool m_stop = false;
    bool m_finishing = false;
    std::atomic<bool> m_abort{false}; // cuts a transfer under way off when the client stops
    void* m_curl = nullptr;           // the thread's own easy handle
    std::thread m_thread;
};

} // namespace online

#endif
