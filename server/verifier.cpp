// verifier.cpp -- the queue of submitted replays and the workers that check them, each in a
// private folder holding only a copy of the replay, through the sandboxed child.
#include "server/verifier.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace server {

namespace {

// What starting a check costs besides its replay's bytes, in bytes of replay that take as
// long to check (the game loads its data before the first frame).
constexpr size_t kStartCostBytes = 64 * 1024;

// "/usr/games/x" gives "/usr/games", "/x" gives "/" and a bare "x" gives ".".
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// stat follows links, so a link to a directory counts as one; a path that can't be looked up does
// not.
bool isDir(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The environment of a check: nothing of the server's but a display to draw on, when the
// game still needs one, and the sanitizers' settings of a test build.
std::vector<std::string> childEnv(const std::string& home) {
    // HOME is the check's private folder, so what the game writes under its home is removed with
    // that folder. The dummy audio driver spares it a sound device.
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + home, "LC_ALL=C",
                                    "SDL_AUDIODRIVER=dummy"};
    for (const char* name : {"DISPLAY", "XAUTHORITY", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        // An unset variable is left out, not passed on as empty.
        if (const char* v = std::getenv(name)) {
            env.push_back(std::string(name) + "=" + v);
        }
    }
    return env;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    // O_EXCL refuses a path that exists, even as a link. O_CLOEXEC keeps the descriptor out of a
    // game that another worker starts at the same moment.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so the loop goes on from `done`; a call
        // interrupted by a signal is simply repeated.
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // A delayed write error can first show up at close, so a failure here counts as a failed
    // write.
    return close(fd) == 0;
}

} // namespace

PrivateDir::PrivateDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dodgecrater-check-XXXXXX";
    // mkdtemp replaces the X's in the buffer itself, so `pattern` holds the real name afterwards.
    // On failure m_path stays empty, which callers must test before building paths from it.
    if (mkdtemp(pattern.data()) != nullptr) {
        m_path = pattern;
    }
}

PrivateDir::~PrivateDir() {
    if (!m_path.empty()) {
        // Depth first, links not followed: the data link goes, not what it points at.
        nftw(
            m_path.c_str(),
            [](const char* path, const struct stat*, int type, struct FTW*) {
                (type == FTW_DP ? rmdir(path) : unlink(path));
                return 0; // on to the rest, whatever one removal did
            },
            16, FTW_DEPTH | FTW_PHYS);
    }
}

Verifier::Verifier(const std::string& game, const std::string& gameData, unsigned workers,
                   unsigned queue, const ChildLimits& limits, size_t addressBudget)
    : m_game(game), m_gameData(gameData), m_limits(limits), m_queue(queue, addressBudget) {
    // The checks run in folders of their own: the game is named by its full path.
    char* full = realpath(game.c_str(), nullptr);
    // realpath returns memory from malloc, released with free below, or null with the reason in
    // errno.
    if (full == nullptr) {
        throw std::runtime_error("cannot find the game '" + game +
                                 "' (it checks the replays): " + std::strerror(errno));
    }
    m_game = full;
    std::free(full);
    // check() links to this path from inside another folder, where a relative target would point
    // somewhere else. A path that does not resolve is kept as given.
    if (!m_gameData.empty() && m_gameData[0] != '/') {
        if (char* data = realpath(m_gameData.c_str(), nullptr)) {
            m_gameData = data;
            std::free(data);
        }
    }
    // With no data folder given, the one beside the game is preferred to the system's. If neither
    // exists the path stays empty and check() makes no link.
    if (m_gameData.empty()) {
        for (const std::string& d :
             {folderOf(m_game) + "/data", std::string("/usr/share/games/dodgecrater/data")}) {
            if (isDir(d)) {
                m_gameData = d;
                break;
            }
        }
    }
    PrivateDir dir;
    if (dir.path().empty()) {
        throw std::runtime_error("cannot make a private folder for the game's checks");
    }
    ChildLimits quick = limits;
    // Asking for the version gets at most 30 seconds: a limit of 600 becomes 30, a limit of 10
    // stays 10.
    quick.wallSeconds = std::min(quick.wallSeconds, 30u);
    const FileAccess files = FileAccess::forCheck(m_game, m_gameData, dir.path());
    const ChildResult r =
        runLimited({m_game, "--version"}, dir.path(), childEnv(dir.path()), quick, &files);
    // "dodgecrater 1.0.0": the version is its last word.
    std::string line = r.out.substr(0, r.out.find('\n'));
    // In "dodgecrater 1.0.0" the last space is at index 11, so the version is the text from index
    // 12. The prefix compared below is 12 characters long because it includes that space.
    const size_t space = line.rfind(' ');
    if (!r.started || r.exitStatus != 0 || space == std::string::npos ||
        line.compare(0, 12, "dodgecrater ") != 0) {
        throw std::runtime_error(
            "cannot run the game '" + game + "' --version (it checks the replays): " +
            (r.started ? "it answered '" + line + "' (exit status " + std::to_string(r.exitStatus) +
                             ", signal " + std::to_string(r.signal) + ") " + r.err
                       : "it does not start"));
    }
    m_version = line.substr(space + 1);
    // 0 workers means one per hardware thread; hardware_concurrency may itself answer 0 when it
    // can't tell, hence the floor of 1.
    if (workers == 0) {
        workers = std::max(1u, std::thread::hardware_concurrency());
    }
    // Threads start last: they read the paths and the version without a lock, so those must be
    // final by now, and the throws above happen while no thread is running.
    for (unsigned i = 0; i < workers; ++i) {
        m_threads.emplace_back([this] { work(); });
    }
}

// stop() must come first, or the joins would wait for workers asleep on m_ready. Joining here also
// means no worker outlives the members it uses.
Verifier::~Verifier() {
    stop();
    for (auto& t : m_threads) {
        t.join();
    }
}

// A replay of 1000 bytes costs 65536 + 1000 = 66536, so many tiny replays still use up an
// address's share.
size_t Verifier::costOf(size_t bytes) {
    return kStartCostBytes + bytes;
}

namespace {

// The outcome stays at its default, NotChecked. Callers take the job out of m_jobs under the lock
// and call this after releasing it, so a promise is answered once and its waiter does not wake
// into a held mutex.
void refuse(std::promise<Verdict>& done, const std::string& why) {
    Verdict v;
    v.message = why;
    done.set_value(v);
}

} // namespace

Ticket Verifier::submit(std::string replay, const std::string& address) {
    Ticket t;
    std::optional<Job> pushedOut;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Tested under the same lock in which stop() sets the flag, so no job can slip into m_jobs
        // after stop() has emptied it.
        if (m_stopping) {
            t.queued = Queued::Stopping;
            return t;
        }
        // The queue and m_jobs change together under one lock: work() and cancel() look jobs up
        // with at(), which throws if a waiting id had no job.
        const FairQueue::Added added = m_queue.add(address, costOf(replay.size()));
        t.queued = added.queued;
        if (added.queued != Queued::Yes) {
            return t;
        }
        if (added.pushedOut) {
            pushedOut = std::move(m_jobs.at(*added.pushedOut));
            m_jobs.erase(*added.pushedOut);
        }
        t.id = added.id;
        Job& job = m_jobs[added.id];
        job.replay = std::move(replay);
        // The future must be taken before the lock is released, since a worker may then move the
        // job away at once.
        t.verdict = job.done.get_future();
    }
    m_ready.notify_one();
    if (pushedOut) {
        refuse(pushedOut->done,
               "the queue was needed for other addresses' replays; try again later");
    }
    return t;
}

bool Verifier::hasRoom(const std::string& address, size_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.hasRoom(address, costOf(bytes));
}

// A running check just gets its flag set, and its worker delivers the verdict. A waiting one is
// removed and answered here. An id that is neither, such as a finished one, is ignored, so a late
// call does no harm.
void Verifier::cancel(uint64_t id) {
    std::optional<Job> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto running = m_running.find(id);
        if (running != m_running.end()) {
            *running->second = true;
            return;
        }
        if (m_queue.remove(id)) {
            dropped = std::move(m_jobs.at(id));
            m_jobs.erase(id);
        }
    }
    if (dropped) {
        refuse(dropped->done, "the check was called off");
    }
}

void Verifier::stop() {
    std::map<uint64_t, Job> abandoned;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        for (auto& [id, cancelled] : m_running) {
            *cancelled = true;
        }
        m_queue.clear();
        // Takes the waiting jobs out so their promises are answered after the lock is released.
        // Running jobs are no longer in m_jobs; their own workers answer them. A second call, as
        // from the destructor, finds nothing left to refuse.
        abandoned.swap(m_jobs);
    }
    m_ready.notify_all();
    for (auto& [id, job] : abandoned) {
        refuse(job.done, "the server stopped before checking it");
    }
}

bool Verifier::stopping() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopping;
}

size_t Verifier::waiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.waiting();
}

size_t Verifier::checking() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running.size();
}

void Verifier::work() {
    for (;;) {
        Job job;
        uint64_t id = 0;
        // Shared with m_running, through which cancel() and stop() set it while the check runs
        // without the lock.
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The condition is tested before sleeping too, so a replay queued while this worker
            // was busy is not missed.
            m_ready.wait(lock, [this] { return m_stopping || m_queue.waiting() > 0; });
            if (m_stopping) {
                return;
            }
            // Going from waiting to running happens within one lock, so cancel() finds the id in
            // one place or the other, never in between.
            id = *m_queue.next();
            job = std::move(m_jobs.at(id));
            m_jobs.erase(id);
            m_running[id] = cancelled;
        }
        // Runs without the lock: a check can take as long as its wall limit, and submissions and
        // other workers go on meanwhile.
        Verdict v = verify(job.replay, cancelled.get());
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_running.erase(id);
            m_queue.done(id);
        }
        // Answered after the bookkeeping, so whoever receives the verdict no longer finds this
        // check counted as running.
        job.done.set_value(std::move(v));
    }
}

// Changes no member, so several workers can be in here at once. The folder lasts until check() has
// returned and is then removed with the replay.
Verdict Verifier::verify(const std::string& replay, const std::atomic<bool>* cancelled) const {
    PrivateDir dir;
    const std::string file = dir.path() + "/replay.dcr";
    // The folder is tested first: with an empty path the file name would be "/replay.dcr", in the
    // root directory.
    if (dir.path().empty() || !writeFile(file, replay)) {
        Verdict failed;
        failed.message = "the server could not write the replay for its check";
        return failed;
    }
    return check({"--replay", "replay.dcr", "--verify", "--json"}, dir.path(), m_limits, cancelled);
}

// Unlike verify(), makes no folder and no copy: the caller owns `dir` and must keep it until this
// returns.
Verdict Verifier::follow(const std::string& dir, const std::string& file, const ChildLimits& limits,
                         const std::atomic<bool>* cancelled) const {
    return check({"--replay", file, "--verify", "--follow", "--json"}, dir, limits, cancelled);
}

Verdict Verifier::check(const std::vector<std::string>& args, const std::string& dir,
                        const ChildLimits& limits, const std::atomic<bool>* cancelled) const {
    Verdict failed;
    // A link already there is accepted, so a folder can be used for more than one check.
    if (!m_gameData.empty() && symlink(m_gameData.c_str(), (dir + "/data").c_str()) != 0 &&
        errno != EEXIST) {
        failed.message = "the server could not give the check the game's data";
        return failed;
    }
    const FileAccess files = FileAccess::forCheck(m_game, m_gameData, dir);
    // Named from the check's own folder, so that what the game says of the file names no
    // path of the server's.
    std::vector<std::string> argv = {m_game};
    argv.insert(argv.end(), args.begin(), args.end());
    const ChildResult r = runLimited(argv, dir, childEnv(dir), limits, &files, cancelled);
    if (!r.started) {
        failed.message = "the game could not be started to check the replay";
        return failed;
    }
    // Calling off and timing out are tested before the signal, because a process killed for either
    // reason may also report one, and the player should hear the real cause.
    if (r.cancelled) {
        failed.message = "the check was called off";
        return failed;
    }
    if (r.timedOut) {
        failed.message = "the check took longer than " + std::to_string(limits.wallSeconds) +
                         " s and was stopped";
        return failed;
    }
    if (r.signal != 0) {
        // The system sends SIGXCPU when the CPU time limit is passed and SIGKILL at the hard one,
        // hence the hint about limits.
        failed.message = std::string("the check was ended by signal ") + strsignal(r.signal) +
                         (r.signal == SIGXCPU || r.signal == SIGKILL ? " (over its limits)" : "");
        return failed;
    }
    // Reached when the game ended by itself, so its exit status is meaningful and can be held
    // against the status it printed.
    return readVerdict(r.out, r.exitStatus, m_version);
}

} // namespace server
