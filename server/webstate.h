// webstate.h -- what the leaderboard's routes keep between requests: the count of
// submissions per address over the last minute, and the reading routes' answers until the
// store takes its next score.
#pragma once

#include "server/store.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace server {

// Counts submissions per address over the last minute.
class RateLimit {
  public:
    explicit RateLimit(unsigned perMinute) : m_perMinute(perMinute) {}
    bool allow(const std::string& address) {
        const auto now = std::chrono::steady_clock::now();
        const auto minuteAgo = now - std::chrono::minutes(1);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_seen.size() > 100000) { // forget addresses that went quiet
            for (auto it = m_seen.begin(); it != m_seen.end();) {
                it = it->second.back() < minuteAgo ? m_seen.erase(it) : std::next(it);
            }
        }
        auto& times = m_seen[address];
        while (!times.empty() && times.front() < minuteAgo) {
            times.pop_front();
        }
        if (times.size() >= m_perMinute) {
            return false;
        }
        times.push_back(now);
        return true;
    }

  private:
    unsigned m_perMinute;
    std::mutex m_mutex;
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> m_seen;
};

// Answers of the reading routes, kept until the store takes its next score (a replay or a
// run, whichever route stored it): a hundred readers cost one query each time a board
// changes, not one each.
class ReadCache {
  public:
    explicit ReadCache(const Store& store) : m_store(store) {}
    std::string get(const std::string& key, const std::function<std::string()>& make) {
        // Tagged with the store's count of commits seen before reading: a score committed
        // meanwhile makes the entry stale at once, so nothing older than a commit is served
        // after it.
        const uint64_t generation = m_store.changes();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_entries.find(key);
            if (it != m_entries.end() && it->second.first == generation) {
                return it->second.second;
            }
        }
        std::string body = make();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_entries.size() >= 256) {
            m_entries.clear();
        }
        m_entries[key] = {generation, body};
        return body;
    }

  private:
    const Store& m_store;
    std::mutex m_mutex;
    std::map<std::string, std::pair<uint64_t, std::string>> m_entries;
};

} // namespace server
