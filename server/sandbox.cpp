// sandbox.cpp -- a child process under limits: its own process group, no network (a
// namespace and a socket filter), only the files it is given (Landlock), CPU, memory and
// wall-time limits, and a wall clock that kills.
#include "server/sandbox.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <map>
#include <poll.h>
#include <sched.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace server {

namespace {

constexpr size_t kMaxStdout = 1u << 20; // bytes of verdict read; the verdict is one short line
constexpr size_t kKeptStderr = 4096;    // bytes of the child's messages kept for the log
constexpr int kCheckNice = 19;          // scheduling priority of a check (0 normal, 19 lowest)
constexpr int64_t kMostWaitedWalls = 3; // time waiting for a CPU added to the wall time, at most
constexpr int64_t kCancelLookMs = 100;  // how often a running child's call-off is looked at
constexpr int64_t kWallLookMs = 1000;   // how often its wall time is, otherwise

#if defined(__x86_64__)
#define DODGECRATER_SECCOMP_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define DODGECRATER_SECCOMP_ARCH AUDIT_ARCH_AARCH64
#endif

// A seccomp filter that refuses socket() for anything but local (AF_UNIX) sockets: the game
// still reaches an X server through its socket file, and nothing else. It holds whether or
// not a network namespace could be made.
bool denyNetworkSockets() {
#ifdef DODGECRATER_SECCOMP_ARCH
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, DODGECRATER_SECCOMP_ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
#if defined(__x86_64__)
        // x32 system calls share the architecture number: none of them is allowed.
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
#endif
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EAFNOSUPPORT & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // socket() of another family fails with EAFNOSUPPORT; every other call is allowed.
    struct sock_fprog prog = {static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return false;
    }
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) == 0;
#else
    return false;
#endif
}

// In the child: a network namespace of its own (no interface but a down loopback), made
// directly when permitted, else inside a user namespace of its own. 0: none could be made.
int leaveNetwork() {
    if (unshare(CLONE_NEWNET) == 0) {
        return 1;
    }
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
        return 2;
    }
    return 0;
}

// Landlock's rights over files, by the first version of its interface that knows them.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif
constexpr uint64_t kLandlockRead =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

// The version of Landlock this kernel offers; 0 when it has none (or it is turned off).
int landlockVersion() {
#ifdef SYS_landlock_create_ruleset
    const long v =
        syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return v > 0 ? static_cast<int>(v) : 0;
#else
    errno = ENOSYS;
    return 0;
#endif
}

// Every right over files that Landlock version `abi` can withhold.
uint64_t landlockHandled(int abi) {
    uint64_t all = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1; // version 1: bits 0 to 12
    if (abi >= 2) {
        all |= LANDLOCK_ACCESS_FS_REFER;
    }
    if (abi >= 3) {
        all |= LANDLOCK_ACCESS_FS_TRUNCATE;
    }
    if (abi >= 5) {
        all |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
    }
    return all;
}

// In the child: from here on it reaches no file but those under the rules' paths, with the
// rules' rights. A path that does not exist is passed over. Returns 0 when confined, 1 when
// this kernel has no Landlock, -1 when confining failed (the check must not run).
int confineFiles(const FileAccess& files) {
#ifdef SYS_landlock_create_ruleset
    const int abi = landlockVersion();
    if (abi == 0) {
        return 1;
    }
    const uint64_t handled = landlockHandled(abi);
    struct landlock_ruleset_attr attr {};
    attr.handled_access_fs = handled;
    const int ruleset =
        static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset < 0) {
        return -1;
    }
    // Rights given on a file (not a folder) may only be those that apply to files.
    const uint64_t fileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE |
                                LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_TRUNCATE |
                                LANDLOCK_ACCESS_FS_IOCTL_DEV;
    for (const auto& [path, rights] : files.rules) {
        const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat st {};
        fstat(fd, &st);
        struct landlock_path_beneath_attr rule {};
        rule.parent_fd = fd;
        rule.allowed_access = rights & handled & (S_ISDIR(st.st_mode) ? ~0ULL : fileRights);
        const long added =
            syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
        close(fd);
        if (added != 0) {
            close(ruleset);
            return -1;
        }
    }
    const bool restricted = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                            syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    close(ruleset);
    return restricted ? 0 : -1;
#else
    (void)files;
    return 1;
#endif
}

void closeFrom(int first) {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, first, ~0u, 0) == 0) {
        return;
    }
#endif
    for (int fd = first; fd < 65536; ++fd) {
        close(fd);
    }
}

int64_t nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Milliseconds the threads of process `pid` have waited, runnable, for a CPU (the second
// field of each thread's schedstat), adding to `seen` (thread id -> nanoseconds) so that a
// thread that has ended still counts. 0 where the kernel keeps no such figures.
int64_t waitedForCpuMs(pid_t pid, std::map<long, int64_t>& seen) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(tasks.c_str())) {
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') {
                continue;
            }
            FILE* f = std::fopen((tasks + "/" + e->d_name + "/schedstat").c_str(), "re");
            unsigned long long running = 0, waiting = 0;
            if (f != nullptr && std::fscanf(f, "%llu %llu", &running, &waiting) == 2) {
                int64_t& w = seen[std::atol(e->d_name)];
                w = std::max(w, static_cast<int64_t>(waiting));
            }
            if (f != nullptr) {
                std::fclose(f);
            }
        }
        closedir(d);
    }
    int64_t total = 0;
    for (const auto& [tid, ns] : seen) {
        total += ns;
    }
    return total / 1000000;
}

// Whether a thread of process `pid` is running or waiting to run (state R).
bool runnable(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    bool found = false;
    if (DIR* d = opendir(tasks.c_str())) {
        while (const dirent* e = readdir(d)) {
            if (found || e->d_name[0] == '.') {
                continue;
            }
            // "tid (name) S ...": the state follows the last ')'.
            char line[512] = {};
            FILE* f = std::fopen((tasks + "/" + e->d_name + "/stat").c_str(), "re");
            if (f != nullptr) {
                const size_t n = std::fread(line, 1, sizeof line - 1, f);
                std::fclose(f);
                const char* close = std::strrchr(line, ')');
                found = n > 0 && close != nullptr && close[1] == ' ' && close[2] == 'R';
            }
        }
        closedir(d);
    }
    return found;
}

} // namespace

FileAccess FileAccess::forCheck(const std::string& program, const std::string& data,
                                const std::string& workDir) {
    FileAccess f;
    // The system's libraries and settings (the game's graphics, fonts and sound libraries
    // look in all of these), its devices read-only but for /dev/null.
    for (const char* system : {"/usr", "/lib", "/lib32", "/lib64", "/libx32", "/bin", "/sbin",
                               "/etc", "/dev", "/proc", "/sys"}) {
        f.rules.emplace_back(system, kLandlockRead | LANDLOCK_ACCESS_FS_IOCTL_DEV);
    }
    f.rules.emplace_back("/dev/null", LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE);
    f.rules.emplace_back(program, kLandlockRead);
    if (!data.empty()) {
        f.rules.emplace_back(data, kLandlockRead);
    }
    f.rules.emplace_back(workDir, ~0ULL);
    return f;
}

std::string fileIsolation() {
    errno = 0;
    const int abi = landlockVersion();
    if (abi > 0) {
        return "Landlock version " + std::to_string(abi) +
               ": only the system's folders, the game, its data and the replay";
    }
    // ENOSYS: a kernel without it; EOPNOTSUPP: built in but turned off; EPERM: a filter
    // around this server refuses the call.
    return std::string("NO Landlock (") + std::strerror(errno) +
           "): the game can read whatever this user can";
}

bool filesConfined() {
    return landlockVersion() > 0;
}

std::string networkIsolation() {
    const pid_t pid = fork();
    if (pid == 0) {
        const int how = leaveNetwork();
        _exit(how | (denyNetworkSockets() ? 4 : 0));
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return "unknown (the probe did not run)";
    }
    const int how = WEXITSTATUS(status);
    std::string out;
    switch (how & 3) {
    case 1:
        out = "a network namespace of its own";
        break;
    case 2:
        out = "a user and network namespace of its own";
        break;
    default:
        out = "no network namespace (not permitted here)";
        break;
    }
    out += (how & 4) ? ", and a filter that refuses all but local sockets"
                     : ", and NO socket filter (seccomp not available)";
    return out;
}

ChildResult runLimited(const std::vector<std::string>& argv, const std::string& dir,
                       const std::vector<std::string>& env, const ChildLimits& limits,
                       const FileAccess* files, const std::atomic<bool>* cancel) {
    ChildResult result;
    // Everything the child needs is made before fork: after it, only system calls.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    for (const std::string& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return result;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    const int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        // The server's blocked signals and ignored SIGPIPE would carry over into the game.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        if (devnull < 0 || dup2(devnull, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) {
            _exit(126);
        }
        closeFrom(3);
        if (chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        const rlim_t mb = 1024 * 1024;
        const struct {
            int resource;
            rlim_t soft, hard;
        } caps[] = {
            // Past the soft CPU limit SIGXCPU, past the hard one SIGKILL.
            {RLIMIT_CPU, limits.cpuSeconds, limits.cpuSeconds + 2u},
            {RLIMIT_AS, limits.memoryMB ? limits.memoryMB * mb : RLIM_INFINITY,
             limits.memoryMB ? limits.memoryMB * mb : RLIM_INFINITY},
            {RLIMIT_FSIZE, 16 * mb, 16 * mb},
            {RLIMIT_CORE, 0, 0},
            {RLIMIT_NOFILE, 256, 256},
        };
        for (const auto& c : caps) {
            const struct rlimit r = {c.soft, c.hard};
            if (setrlimit(c.resource, &r) != 0) {
                _exit(126);
            }
        }
        // Checks are background work: the answers to readers come first. The lowest
        // priority, and the batch policy: a check never preempts a thread that woke to answer.
        const struct sched_param batch {};
        sched_setscheduler(0, SCHED_BATCH, &batch);
        setpriority(PRIO_PROCESS, 0, kCheckNice);
        leaveNetwork();
        if (files != nullptr && confineFiles(*files) < 0) {
            _exit(126);
        }
        if (!denyNetworkSockets()) {
#ifdef DODGECRATER_SECCOMP_ARCH
            _exit(126);
#endif
        }
        // Killed with this server, even by SIGKILL (when the thread that forked it ends, in
        // fact: that thread waits for it). A server that died before this line is seen in
        // the parent's pid: the child was handed to another.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
            _exit(126);
        }
        // Its own environment only, never the server's.
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (devnull >= 0) {
        close(devnull);
    }
    if (pid < 0) {
        close(out[0]);
        close(err[0]);
        return result;
    }
    result.started = true;
    // The wall time counts what the check spent running or blocked, not what it spent waiting
    // for a CPU that busier work (the server's answers first of all) was given: a check
    // starved by readers is not one that hangs. The wait is added up to a bound.
    const int64_t wallMs = static_cast<int64_t>(limits.wallSeconds) * 1000;
    const int64_t started = nowMs();
    std::map<long, int64_t> waits;
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    char buf[8192];
    while (open > 0) {
        if (cancel != nullptr && cancel->load()) {
            result.cancelled = true;
            break;
        }
        const int64_t waited = std::min(waitedForCpuMs(pid, waits), kMostWaitedWalls * wallMs);
        result.waitedForCpuMs = waited;
        int64_t left = started + wallMs + waited - nowMs();
        if (left <= 0) {
            // A thread waiting for a CPU right now has not had that wait counted yet (the
            // kernel adds it once the thread runs): it is looked at again shortly.
            if (!runnable(pid) || nowMs() >= started + (1 + kMostWaitedWalls) * wallMs) {
                result.timedOut = true;
                break;
            }
            left = 100;
        }
        const int n =
            poll(fds, 2,
                 static_cast<int>(std::min<int64_t>(left, cancel ? kCancelLookMs : kWallLookMs)));
        if (n < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2 && n > 0; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            const ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got <= 0) {
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            std::string& into = i == 0 ? result.out : result.err;
            into.append(buf, static_cast<size_t>(got));
            if (i == 0 && into.size() > kMaxStdout) {
                into.resize(kMaxStdout);
            }
            if (i == 1 && into.size() > 2 * kKeptStderr) {
                into.erase(0, into.size() - kKeptStderr);
            }
        }
    }
    if (result.timedOut || result.cancelled) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Whatever it left behind in its group goes too.
    kill(-pid, SIGKILL);
    for (auto& f : fds) {
        if (f.fd >= 0) {
            close(f.fd);
        }
    }
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    if (result.err.size() > kKeptStderr) {
        result.err.erase(0, result.err.size() - kKeptStderr);
    }
    return result;
}

} // namespace server
