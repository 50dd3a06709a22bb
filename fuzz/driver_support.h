// driver_support.h -- what the fuzz drivers that run without libFuzzer share: reading files
// and numbers, and saving the input a run dies on.
#ifndef DODGECRATER_FUZZ_DRIVER_SUPPORT_H
#define DODGECRATER_FUZZ_DRIVER_SUPPORT_H

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// Present when built with a sanitizer: lets the driver save the input before the
// sanitizer ends the process.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace fuzzdriver {

// The input being tried, written out only when the run dies on it: writing every input
// to disk would cost more than trying it.
inline std::string current;
inline std::string crashFile;

inline void dumpCurrent() {
    const int fd = open(crashFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        ssize_t ignored = write(fd, current.data(), current.size());
        (void)ignored;
        close(fd);
    }
}

inline void onFatalSignal(int sig) {
    dumpCurrent();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// From now on a crash, an abort or a sanitizer's report leaves `current` in `file`, in the
// working directory.
inline void saveCrashesTo(const std::string& file) {
    crashFile = file;
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE}) {
        std::signal(sig, onFatalSignal);
    }
    if (__sanitizer_set_death_callback) {
        __sanitizer_set_death_callback(dumpCurrent);
    }
}

inline bool readFile(const std::string& path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return false;
    }
    out.clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
    }
    std::fclose(f);
    return true;
}

// A number of at least 0, the whole of `text`.
inline bool readNumber(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && out >= 0;
}

} // namespace fuzzdriver

#endif
