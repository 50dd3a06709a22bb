// run_checks.cpp -- the workers that follow online runs from the store: a lease on the oldest
// run waiting, its chunks copied to a private file while the game's --follow check reads it,
// the lease renewed, the check called off when the run ends elsewhere or the lease is lost,
// and the verdict written in one transaction with the lease checked.
#include "server/run_checks.h"

#include "server/checks.h"
#include "server/store.h"
#include "server/verifier.h"
#include "server/web.h"

#include "game/replayfile.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace server {

namespace {

constexpr const char* kFileName = "run.dcr";
// How often a worker with nothing to do looks for a run to check, and how often one that
// follows a run looks for its new chunks.
constexpr std::chrono::milliseconds kIdleLook{500};
constexpr std::chrono::milliseconds kLook{250};

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

bool isOpen(const std::string& state) {
    return state == "playing" || state == "checking";
}

} // namespace

RunChecks::RunChecks(Store& store, const Verifier& verifier, const ChildLimits& limits,
                     unsigned count, std::chrono::seconds lease)
    : m_store(store), m_verifier(verifier), m_limits(limits), m_lease(lease) {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    m_owner = std::string(host) + ":" + std::to_string(getpid());
    for (unsigned i = 0; i < std::max(1u, count); ++i) {
        m_threads.emplace_back([this, i] { work(i); });
    }
}

RunChecks::~RunChecks() {
    stop();
}

void RunChecks::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) {
        t.join();
    }
    m_threads.clear();
}

bool RunChecks::stopping() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopping;
}

bool RunChecks::sleep(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_wake.wait_for(lock, d, [this] { return m_stopping; });
}

void RunChecks::work(unsigned index) {
    const std::string owner = m_owner + ":run" + std::to_string(index);
    while (!stopping()) {
        std::optional<RunRow> run;
        try {
            const int64_t now = unixMs();
            run = m_store.leaseRun(owner, now, now + m_lease.count() * 1000);
        } catch (const StoreError& e) {
            std::cerr << "dodgecrater-server: cannot take a run to check: " << e.what() << "\n";
        }
        if (!run) {
            if (!sleep(kIdleLook)) {
                return;
            }
            continue;
        }
        try {
            checkOne(*run, owner);
        } catch (const StoreError& e) {
            // Nothing was written: the lease expires and the run is taken again.
            std::cerr << "dodgecrater-server: a run's verdict could not be stored: " << e.what()
                      << "\n";
        }
    }
}

void RunChecks::checkOne(const RunRow& run, const std::string& owner) {
    Verdict v;
    if (run.checkAttempts > kMaxCheckAttempts) {
        v.message =
            "its check was started " + std::to_string(kMaxCheckAttempts) + " times and never ended";
    } else {
        PrivateDir dir;
        const int fd = dir.path().empty() ? -1
                                          : ::open((dir.path() + "/" + kFileName).c_str(),
                                                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            std::cerr << "dodgecrater-server: no room for a run's file; its lease will expire\n";
            return;
        }
        struct Close {
            int fd;
            ~Close() { close(fd); }
        } closeFd{fd};
        uint64_t written = 0;
        // Copies the chunks that came since the last look to the file, in order.
        const auto feed = [&] {
            for (const auto& [offset, bytes] : m_store.runChunks(run.id, written)) {
                if (offset != written || !writeAll(fd, bytes)) {
                    return false;
                }
                written += bytes.size();
            }
            return true;
        };
        std::atomic<bool> cancel{false}, done{false};
        if (!feed()) {
            return;
        }
        std::thread follow([&] {
            v = m_verifier.follow(dir.path(), kFileName, m_limits, &cancel);
            done = true;
        });
        auto renewed = std::chrono::steady_clock::now();
        bool stopped = false;
        // Called off when this process stops, the run ends elsewhere (refused by a web
        // server, expired) or the lease is lost; then nothing is written.
        while (!done) {
            if (!sleep(kLook)) {
                cancel = true;
                stopped = true;
                break;
            }
            try {
                const auto now = std::chrono::steady_clock::now();
                if (now - renewed >= m_lease / 3) {
                    if (!m_store.renewRun(run.id, owner, unixMs() + m_lease.count() * 1000)) {
                        cancel = true;
                        break;
                    }
                    renewed = now;
                }
                const auto row = m_store.run(run.id);
                if (!row || !isOpen(row->state) || !feed()) {
                    cancel = true;
                    break;
                }
            } catch (const StoreError& e) {
                std::cerr << "dodgecrater-server: cannot follow a run: " << e.what() << "\n";
            }
        }
        follow.join();
        if (stopped) {
            // The lease is given back: another worker need not wait for it to run out.
            try {
                m_store.renewRun(run.id, owner, 0);
            } catch (const StoreError&) {
            }
        }
        if (cancel) {
            return;
        }
    }
    const std::string version = m_verifier.version();
    m_store.concludeRun(
        run.id, owner, unixMs(), [&](const std::string& state, const std::string& bytes) {
            RunEnd end;
            end.reason = runRefusalOf(v, version);
            if (state != "checking") {
                // The check ended before the run did: a difference, or a check that
                // broke down.
                if (end.reason.empty()) {
                    end.reason = "not_checked: the check ended before the run did";
                }
                return end;
            }
            if (!end.reason.empty()) {
                return end;
            }
            if (v.ending != static_cast<int64_t>(replayfile::Ending::GameOver)) {
                end.reason = "ended: the check saw no game over at the end";
                return end;
            }
            NewScore s =
                scoreOf(v, run.name, sha256Hex(bytes), static_cast<int64_t>(std::time(nullptr)));
            s.board = run.day.empty() ? kBoardRuns : kBoardDaily;
            s.day = run.day;
            s.seed = run.seed;
            end.score = s;
            return end;
        });
}

} // namespace server
