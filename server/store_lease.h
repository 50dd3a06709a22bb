// store_lease.h -- what the files holding the store's queries share: a reader connection
// borrowed from the pool for one call, a number column read, a transaction given up.
#pragma once

#include "server/store.h"

namespace server {

// A reader connection borrowed from the pool for one call.
class Store::Lease {
  public:
    explicit Lease(Store& s) : m_store(s) {
        std::unique_lock<std::mutex> lock(s.m_poolMutex);
        s.m_poolFree.wait(lock, [&s] { return !s.m_readers.empty(); });
        m_c = std::move(s.m_readers.back());
        s.m_readers.pop_back();
    }
    ~Lease() {
        {
            std::lock_guard<std::mutex> lock(m_store.m_poolMutex);
            m_store.m_readers.push_back(std::move(m_c));
        }
        m_store.m_poolFree.notify_one();
    }
    Connection& operator*() { return *m_c; }
    Connection* operator->() { return m_c.get(); }

  private:
    Store& m_store;
    std::unique_ptr<Connection> m_c;
};

// A column holding a number (NULL reads as 0).
inline int64_t toInt(const std::optional<std::string>& v) {
    return v ? std::stoll(*v) : 0;
}

// Gives up the transaction open on `c`; a connection already broken has nothing to undo.
inline void rollback(Connection& c) {
    try {
        c.query("ROLLBACK", {});
    } catch (const StoreError&) {
    }
}

} // namespace server
