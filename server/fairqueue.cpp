// fairqueue.cpp -- the verifier's fair order: each queued check gets a tag, its address's
// last tag (or the present, for an address that was quiet) plus its cost, and the smallest
// tag runs first. An address sending many costly replays pushes its own tags ahead; a player
// with one game starts at the present and is next.
#include "server/fairqueue.h"

#include <algorithm>

namespace server {

void FairQueue::release(const std::string& address, size_t cost) {
    const auto h = m_holders.find(address);
    if (h == m_holders.end()) {
        return;
    }
    h->second.cost -= std::min(cost, h->second.cost);
    if (h->second.cost == 0) {
        // An address that went quiet keeps no credit: it starts again at the present.
        m_holders.erase(h);
    }
}

bool FairQueue::hasRoom(const std::string& address, size_t cost) const {
    const auto h = m_holders.find(address);
    return m_budget == 0 || h == m_holders.end() || h->second.cost + cost <= m_budget;
}

FairQueue::Added FairQueue::add(const std::string& address, size_t cost) {
    Added a;
    if (!hasRoom(address, cost)) {
        a.queued = Queued::AddressFull;
        return a;
    }
    const auto mine = m_holders.find(address);
    const size_t myWaiting = mine == m_holders.end() ? 0 : mine->second.waiting;
    if (m_waiting.size() >= m_slots) {
        auto most = m_holders.end();
        for (auto h = m_holders.begin(); h != m_holders.end(); ++h) {
            if (most == m_holders.end() || h->second.waiting > most->second.waiting) {
                most = h;
            }
        }
        if (most == m_holders.end() || most->second.waiting <= myWaiting + 1) {
            return a; // Full
        }
        const auto newest = std::find_if(m_waiting.rbegin(), m_waiting.rend(),
                                         [&](const Entry& e) { return e.address == most->first; });
        a.pushedOut = newest->id;
        --most->second.waiting;
        release(newest->address, newest->cost);
        m_waiting.erase(std::next(newest).base());
    }
    Holder& h = m_holders[address];
    Entry e{m_nextId++, address, cost, std::max(m_virtualTime, h.finish)};
    h.finish = e.tag + cost;
    h.cost += cost;
    ++h.waiting;
    m_waiting.push_back(e);
    a.queued = Queued::Yes;
    a.id = e.id;
    return a;
}

std::optional<uint64_t> FairQueue::next() {
    if (m_waiting.empty()) {
        return std::nullopt;
    }
    auto first = m_waiting.begin();
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if (it->tag < first->tag) {
            first = it;
        }
    }
    const Entry e = *first;
    m_waiting.erase(first);
    m_virtualTime = std::max(m_virtualTime, e.tag);
    --m_holders[e.address].waiting;
    m_running.emplace(e.id, e);
    return e.id;
}

bool FairQueue::remove(uint64_t id) {
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
                                 [id](const Entry& e) { return e.id == id; });
    if (it == m_waiting.end()) {
        return false;
    }
    --m_holders[it->address].waiting;
    release(it->address, it->cost);
    m_waiting.erase(it);
    return true;
}

void FairQueue::done(uint64_t id) {
    const auto it = m_running.find(id);
    if (it != m_running.end()) {
        release(it->second.address, it->second.cost);
        m_running.erase(it);
    }
}

std::vector<uint64_t> FairQueue::clear() {
    std::vector<uint64_t> ids;
    for (const Entry& e : m_waiting) {
        ids.push_back(e.id);
        --m_holders[e.address].waiting;
        release(e.address, e.cost);
    }
    m_waiting.clear();
    return ids;
}

} // namespace server
