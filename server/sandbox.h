// sandbox.h -- runs a program in a child process under limits: no network, no files but
// those named, no more CPU, memory or wall time than given, at the lowest priority.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace server {

struct ChildLimits {
    unsigned cpuSeconds = 100;
    unsigned memoryMB = 2048; // 0: no limit
    unsigned wallSeconds = 120;
};

struct ChildResult {
    bool started = false; // false: the program could not be run at all
    int exitStatus = -1;  // when it exited
    int signal = 0;       // when a signal ended it
    bool timedOut = false;
    bool cancelled = false;     // killed because its caller called it off
    int64_t waitedForCpuMs = 0; // runnable but not running: added to the wall time allowed
    std::string out;            // its standard output (at most 1 MiB)
    std::string err;            // the end of its standard error (at most 4 KiB)
};

// The files a child may reach once it is confined: each path (a folder and all beneath it,
// or one file) with its rights (Landlock's LANDLOCK_ACCESS_FS_* bits); nothing else.
struct FileAccess {
    std::vector<std::pair<std::string, uint64_t>> rules;
    // What a check needs: the system's folders to read, the game and its data to read, and
    // its own folder (holding the replay) to read and write.
    static FileAccess forCheck(const std::string& program, const std::string& data,
                               const std::string& workDir);
};

// Runs argv[0] (a path) in `dir` with `env` and nothing else of this process's environment,
// with no network, its own process group, no file descriptors but 0-2, at the lowest CPU
// priority, and the limits; kills the group after the wall time, not counting the time it
// waited for a CPU (up to three times the wall time), or within a tenth of a second of
// `cancel` being set. The child is killed when this process dies, however it dies. With
// `files`, the child reaches only those files where the kernel has Landlock, and does not
// start when confining it fails.
ChildResult runLimited(const std::vector<std::string>& argv, const std::string& dir,
                       const std::vector<std::string>& env, const ChildLimits& limits,
                       const FileAccess* files = nullptr,
                       const std::atomic<bool>* cancel = nullptr);

// How the children are kept from the server's files on this machine, in words.
std::string fileIsolation();
// Whether the children's files are confined here (the kernel has Landlock).
bool filesConfined();

// How the children are kept off the network on this machine, in words.
std::string networkIsolation();

} // namespace server
