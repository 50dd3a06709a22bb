// corpus_driver.cpp -- runs a file-gate fuzz target without libFuzzer: a bounded loop of
// deterministic mutations of a seed corpus, or given files replayed once each.
#include "fuzz/driver_support.h"
#include "fuzz/fuzz_target.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kUsage =
    "usage: fuzz_TARGET_driver [--seconds S] [--iterations N] [--seed N] --corpus DIR...\n"
    "       fuzz_TARGET_driver FILE...\n"
    "Feeds the target mutated copies of the files in each corpus DIR (bits flipped, bytes\n"
    "and numbers overwritten, stretches cut, copied or spliced from another file) until S\n"
    "seconds (default 3) or N inputs have passed, whichever comes first. With FILEs, runs\n"
    "each file once instead. Aborts on a finding, leaving the input that caused it in\n"
    "fuzz-TARGET-crash.bin in the working directory (replay it by naming the file).\n";

constexpr int kMaxMutations = 8;
// Headers decide what a decoder does: most mutations land in a file's first bytes.
constexpr size_t kHeaderBytes = 256;

// A deterministic generator of its own, so that a run is the same whatever else draws.
unsigned long long g_state = 1;

unsigned next() {
    g_state = g_state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned>(g_state >> 33);
}

size_t below(size_t n) {
    return n ? next() % n : 0;
}

// A position: in the header three times out of four.
size_t position(size_t size) {
    return below(4) ? below(std::min(size, kHeaderBytes)) : below(size);
}

void putNumber(std::string& s, size_t at, unsigned long long v, int bytes, bool bigEndian) {
    for (int i = 0; i < bytes && at + i < s.size(); ++i) {
        const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
        s[at + i] = static_cast<char>((v >> shift) & 0xFF);
    }
}

void mutate(std::string& s, const std::vector<std::string>& seeds) {
    static const unsigned long long kNumbers[] = {
        0,    1,      2,      7,      8,       12,         16,         40,
        64,   100,    124,    255,    256,     1024,       1025,       8192,
        8193, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    const int n = 1 + static_cast<int>(below(kMaxMutations));
    for (int k = 0; k < n; ++k) {
        const size_t at = position(s.size());
        switch (below(9)) {
        case 0: // flip a bit
            if (!s.empty()) {
                s[at] = static_cast<char>(s[at] ^ (1 << below(8)));
            }
            break;
        case 1: // any byte
            if (!s.empty()) {
                s[at] = static_cast<char>(next());
            }
            break;
        case 2: // a byte at an edge
            if (!s.empty()) {
                static const unsigned char kBytes[] = {0, 1, 0x7F, 0x80, 0xFF};
                s[at] = static_cast<char>(kBytes[below(sizeof kBytes)]);
            }
            break;
        case 3: { // a 16- or 32-bit number at an edge, either byte order
            const unsigned long long v = kNumbers[below(sizeof kNumbers / sizeof kNumbers[0])];
            putNumber(s, at, below(2) ? v : v + below(3) - 1, below(2) ? 2 : 4, below(2));
            break;
        }
        case 4: { // insert a few bytes
            std::string bytes(1 + below(16), '\0');
            for (char& c : bytes) {
                c = static_cast<char>(next());
            }
            s.insert(std::min(at, s.size()), bytes);
            break;
        }
        case 5: // cut a stretch
            s.erase(std::min(at, s.size()), 1 + below(64));
            break;
        case 6: { // copy a stretch elsewhere
            const std::string part = s.substr(std::min(below(s.size()), s.size()), below(512));
            s.insert(std::min(at, s.size()), part);
            break;
        }
        case 7: // cut the tail
            s.resize(below(s.size() + 1));
            break;
        default: { // this file's start, another one's end
            const std::string& other = seeds[below(seeds.size())];
            const size_t from = below(other.size() + 1);
            s = s.substr(0, below(s.size() + 1)) + other.substr(from);
            break;
        }
        }
    }
}

// Every regular file in a folder, in name order so that runs repeat.
bool readCorpus(const std::string& dir, std::vector<std::string>& seeds) {
    DIR* d = opendir(dir.c_str());
    if (!d) {
        return false;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const std::string path = dir + "/" + e->d_name;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            names.push_back(path);
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& path : names) {
        std::string bytes;
        if (fuzzdriver::readFile(path, bytes)) {
            seeds.push_back(bytes);
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const std::string me = std::string("fuzz_") + fuzzTargetName() + "_driver";
    fuzzdriver::Options o;
    if (const int status = fuzzdriver::readOptions(argc, argv, me, kUsage, true, o); status >= 0) {
        return status;
    }
    if (!o.files.empty()) {
        return fuzzdriver::runFiles(o.files, me, [](const std::string& input) -> std::string {
            const long long before = fuzzTargetAccepted();
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
            return fuzzTargetAccepted() > before ? "accepted" : "refused";
        });
    }
    std::vector<std::string> seeds;
    for (const std::string& dir : o.corpora) {
        if (!readCorpus(dir, seeds)) {
            std::fprintf(stderr, "%s: cannot read the corpus %s\n", me.c_str(), dir.c_str());
            return 1;
        }
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "%s: no seed files (give --corpus DIR; see --help)\n", me.c_str());
        return 1;
    }

    fuzzdriver::saveCrashesTo(std::string("fuzz-") + fuzzTargetName() + "-crash.bin");
    g_state = static_cast<unsigned long long>(o.seed) + 1;
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::duration<double>(o.seconds);
    long long runs = 0;
    // Each seed once as it is, then mutations.
    while ((o.iterations < 0 || runs < o.iterations) &&
           std::chrono::steady_clock::now() - start < limit) {
        fuzzdriver::current = seeds[static_cast<size_t>(runs) % seeds.size()];
        if (runs >= static_cast<long long>(seeds.size())) {
            fuzzdriver::current = seeds[below(seeds.size())];
            mutate(fuzzdriver::current, seeds);
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(fuzzdriver::current.data()),
                               fuzzdriver::current.size());
        ++runs;
    }
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("fuzz_%s: %lld inputs (%zu seeds) in %.1f s, %lld went the whole way, no finding\n",
                fuzzTargetName(), runs, seeds.size(), took, fuzzTargetAccepted());
    // Inputs that never get past the gate would make this run prove nothing.
    if (runs > 0 && fuzzTargetAccepted() == 0) {
        std::fprintf(stderr, "%s: no input went past the gate\n", me.c_str());
        return 1;
    }
    return 0;
}
