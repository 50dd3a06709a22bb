// fairqueue.h -- the order in which the verifier takes replays: each address a share of the
// check time by cost (start-time fair queueing), a bound on what one address holds, and a
// full queue's room taken from the address holding the most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace server {

// What became of a replay handed to the verifier.
enum class Queued {
    Yes,
    Full,        // the queue is full of other addresses' fair shares
    AddressFull, // this address has its share of the queue waiting or under check already
    Stopping,    // the server is stopping
};

// Not thread-safe: its owner locks around it.
class FairQueue {
  public:
    // `slots`: checks waiting at most; `addressBudget`: the most cost one address may have
    // waiting or running (0: no bound; one check alone is always taken).
    FairQueue(size_t slots, size_t addressBudget) : m_slots(slots), m_budget(addressBudget) {}

    struct Added {
        Queued queued = Queued::Full;
        uint64_t id = 0;
        std::optional<uint64_t> pushedOut; // the waiting check that gave up its place
    };
    // Queues a check of `cost` from `address`. When the queue is full, the address with the
    // most checks waiting gives up its newest, if it holds more than `address` would.
    Added add(const std::string& address, size_t cost);
    // Whether `address` may queue a check of `cost` more (its share is not taken).
    bool hasRoom(const std::string& address, size_t cost) const;
    // The check to run next: the smallest tag, of equal tags the first come. It holds its
    // address's share until done().
    std::optional<uint64_t> next();
    // A waiting check called off; false when it is not waiting.
    bool remove(uint64_t id);
    // A running check ended.
    void done(uint64_t id);
    // Takes every waiting check out.
    std::vector<uint64_t> clear();
    size_t waiting() const { return m_waiting.size(); }

  private:
    struct Entry {
        uint64_t id;
        std::string address;
        size_t cost;
        uint64_t tag; // where it stands in the fair order
    };
    // An address with checks waiting or running.
    struct Holder {
        size_t cost = 0;     // of its checks waiting and running
        size_t waiting = 0;  // its checks waiting
        uint64_t finish = 0; // the tag after its last queued check
    };
    void release(const std::string& address, size_t cost);
    size_t m_slots, m_budget;
    std::list<Entry> m_waiting; // in the order they came
    std::map<uint64_t, Entry> m_running;
    std::map<std::string, Holder> m_holders;
    uint64_t m_virtualTime = 0; // the tag of the check begun last
    uint64_t m_nextId = 1;
};

} // namespace server
