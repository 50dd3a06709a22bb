// standalone_driver.cpp -- runs the XPM cursor fuzz target without libFuzzer: a bounded
// loop of deterministic pseudo-random inputs, or given files replayed once each.
#include "fuzz/driver_support.h"
#include "fuzz/fuzz_xpm_cursor.h"
#include "util/gamerand.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const kUsage =
    "usage: fuzz_xpm_cursor_driver [--seconds S] [--iterations N] [--seed N] [FILE...]\n"
    "Feeds cursorFromXPM random bytes and mutated valid XPM data until S seconds\n"
    "(default 3) or N inputs have passed, whichever comes first; with FILEs, runs each\n"
    "file once instead. Aborts on a finding, leaving the input that caused it in\n"
    "fuzz-xpm-crash.bin in the working directory (replay it by naming the file).\n";

// Lengths of random inputs in bytes: short enough to try many, long enough for rows.
constexpr int kMaxRandomBytes = 600;
constexpr int kMaxMutations = 6;
// Valid cursors generated to mutate stay small so that each try is quick.
constexpr int kMaxGeneratedSide = 40;

int randomBelow(int n) {
    return n > 0 ? gameRand() % n : 0;
}

// Characters that matter to the reader, weighted towards the format's own.
char interestingChar() {
    static const char kChars[] = "X. \"\\,{}/*\n0123456789-+xc#";
    return kChars[randomBelow(static_cast<int>(sizeof kChars) - 1)];
}

// An array of strings in the cursor layout: values, three colours, rows and a hotspot.
// When `valid` is false, one thing is off (width, a row's length, the hotspot), with
// the rest still well-formed, so that each check is reached with everything else right.
std::vector<std::string> layoutStrings(bool valid) {
    int w = 8 * (1 + randomBelow(kMaxGeneratedSide / 8));
    int h = 1 + randomBelow(kMaxGeneratedSide);
    int hotX = randomBelow(w), hotY = randomBelow(h);
    int shortRow = -1;
    if (!valid) {
        switch (randomBelow(4)) {
        case 0:
            w = 1 + randomBelow(kMaxGeneratedSide); // often not a multiple of 8
            hotX = randomBelow(w);
            break;
        case 1:
            shortRow = randomBelow(h);
            break;
        case 2:
            hotX = w + randomBelow(3) - 1; // just inside or just outside
            break;
        default:
            hotY = h + randomBelow(3) - 1;
            break;
        }
    }
    std::vector<std::string> s = {" " + std::to_string(w) + " " + std::to_string(h) + " 3 1 ",
                                  "X c #000000", ". c #ffffff", "  c None"};
    for (int r = 0; r < h; ++r) {
        const int length = r == shortRow ? randomBelow(w) : w;
        std::string row;
        for (int c = 0; c < length; ++c) {
            row += "X. "[randomBelow(3)];
        }
        s.push_back(row);
    }
    s.push_back(std::to_string(hotX) + "," + std::to_string(hotY));
    return s;
}

std::string asSourceText(const std::vector<std::string>& strings) {
    std::string text = "const char *cursor[] =\n\t{\n";
    for (size_t k = 0; k < strings.size(); ++k) {
        text += "\t\t\"" + strings[k] + "\"" + (k + 1 < strings.size() ? ",\n" : "\n");
    }
    return text + "\t};\n";
}

std::string asLines(const std::vector<std::string>& strings) {
    std::string text;
    for (size_t k = 0; k < strings.size(); ++k) {
        text += strings[k] + (k + 1 < strings.size() ? "\n" : "");
    }
    return text;
}

void mutate(std::string& s) {
    const int n = randomBelow(kMaxMutations + 1);
    for (int k = 0; k < n; ++k) {
        const size_t at =
            s.empty() ? 0 : static_cast<size_t>(randomBelow(static_cast<int>(s.size())));
        switch (randomBelow(6)) {
        case 0: // drop a byte
            if (!s.empty()) {
                s.erase(at, 1);
            }
            break;
        case 1: // insert one
            s.insert(at, 1, interestingChar());
            break;
        case 2: // overwrite one
            if (!s.empty()) {
                s[at] = randomBelow(4) ? interestingChar() : static_cast<char>(randomBelow(256));
            }
            break;
        case 3: // cut the tail
            s.resize(at);
            break;
        case 4: { // duplicate a stretch
            const size_t len = static_cast<size_t>(randomBelow(40));
            s.insert(at, s.substr(at, len));
            break;
        }
        default: { // a number swapped for an extreme one
            static const char* const kNumbers[] = {
                "0",          "-8",         "7",
                "9",          "1024",       "1025",
                "2147483647", "2147483648", "99999999999999999999",
                "-1"};
            s.insert(at, kNumbers[randomBelow(10)]);
            break;
        }
        }
    }
}

// The next input; `valid` is set when it is well-formed data that must make a cursor.
std::string nextInput(bool& valid) {
    valid = false;
    switch (randomBelow(6)) {
    case 0: {
        std::string s(static_cast<size_t>(randomBelow(kMaxRandomBytes)), '\0');
        for (char& c : s) {
            c = randomBelow(2) ? interestingChar() : static_cast<char>(randomBelow(256));
        }
        return s;
    }
    case 1:
        valid = true;
        return asSourceText(layoutStrings(true));
    case 2:
        return asSourceText(layoutStrings(false));
    case 3:
        return asLines(layoutStrings(false));
    case 4: {
        std::string s = asSourceText(layoutStrings(true));
        mutate(s);
        return s;
    }
    default: {
        std::string s = asLines(layoutStrings(true));
        mutate(s);
        return s;
    }
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string me = "fuzz_xpm_cursor_driver";
    fuzzdriver::Options o;
    if (const int status = fuzzdriver::readOptions(argc, argv, me, kUsage, false, o); status >= 0) {
        return status;
    }
    if (!o.files.empty()) {
        return fuzzdriver::runFiles(o.files, me, [](const std::string& input) {
            const int made =
                fuzzXpmCursorInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
            return std::to_string(made) + " cursor(s)";
        });
    }

    fuzzdriver::saveCrashesTo("fuzz-xpm-crash.bin");
    gameSeed(static_cast<unsigned>(o.seed));
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::duration<double>(o.seconds);
    long long runs = 0, cursors = 0;
    while ((o.iterations < 0 || runs < o.iterations) &&
           std::chrono::steady_clock::now() - start < limit) {
        bool valid = false;
        const std::string input = nextInput(valid);
        fuzzdriver::current = input;
        const int made =
            fuzzXpmCursorInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        if (valid && made == 0) {
            std::fprintf(stderr, "fuzz_xpm_cursor_driver: well-formed data made no cursor\n");
            fuzzdriver::dumpCurrent();
            return 1;
        }
        cursors += made;
        ++runs;
    }
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("fuzz_xpm_cursor: %lld inputs in %.1f s, %lld cursors made, no finding\n", runs,
                took, cursors);
    // Inputs that never reach SDL_CreateCursor would make this run prove nothing.
    if (runs > 0 && cursors == 0) {
        std::fprintf(stderr, "fuzz_xpm_cursor_driver: no input made a cursor\n");
        return 1;
    }
    return 0;
}
