// driver_support.h -- what the fuzz drivers that run without libFuzzer share: their command
// line, reading files, running given files once, and saving the input a run dies on.
#ifndef DODGECRATER_FUZZ_DRIVER_SUPPORT_H
#define DODGECRATER_FUZZ_DRIVER_SUPPORT_H

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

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

// What a driver's command line asks for.
struct Options {
    double seconds = 3.0;
    double iterations = -1; // no limit
    double seed = 1;
    std::vector<std::string> corpora; // --corpus DIR, where the driver takes one
    std::vector<std::string> files;   // to run once each instead of fuzzing
};

// Reads --seconds S, --iterations N, --seed N, --help and file names, and --corpus DIR when
// `takesCorpus`. Returns -1 to go on, or the status to exit with: 0 after --help, 2 after a
// line on stderr about a mistake.
inline int readOptions(int argc, char** argv, const std::string& me, const char* usage,
                       bool takesCorpus, Options& o) {
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        double* number = arg == "--seconds"      ? &o.seconds
                         : arg == "--iterations" ? &o.iterations
                         : arg == "--seed"       ? &o.seed
                                                 : nullptr;
        const bool corpus = takesCorpus && arg == "--corpus";
        if (number || corpus) {
            if (k + 1 >= argc || (number && !readNumber(argv[k + 1], *number))) {
                std::fprintf(stderr, "%s: %s needs %s (see --help)\n", me.c_str(), arg.c_str(),
                             number ? "a number" : "a folder");
                return 2;
            }
            if (corpus) {
                o.corpora.push_back(argv[k + 1]);
            }
            ++k;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "%s: unknown option %s (see --help)\n", me.c_str(), arg.c_str());
            return 2;
        } else {
            o.files.push_back(arg);
        }
    }
    return -1;
}

// Runs each file once: `run` takes its bytes and says what became of them, printed after the
// file's name. 1 when a file cannot be read, else 0.
template <class Run>
int runFiles(const std::vector<std::string>& files, const std::string& me, Run run) {
    for (const std::string& path : files) {
        std::string input;
        if (!readFile(path, input)) {
            std::fprintf(stderr, "%s: cannot read %s\n", me.c_str(), path.c_str());
            return 1;
        }
        std::printf("%s: %s\n", path.c_str(), run(input).c_str());
    }
    return 0;
}

} // namespace fuzzdriver

#endif
