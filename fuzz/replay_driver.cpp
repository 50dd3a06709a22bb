// replay_driver.cpp -- runs the replay fuzz target without libFuzzer: a bounded loop of
// replays written by the game's own writer (which must be accepted), the same mutated,
// and random bytes; or given files, once each.
#include "fuzz/driver_support.h"
#include "fuzz/fuzz_replay.h"
#include "game/replayfile.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "usage: fuzz_replay_driver [--seconds S] [--iterations N] [--seed N] [FILE...]\n"
    "Feeds the replay reader replays written by the game's writer, mutated ones and random\n"
    "bytes until S seconds (default 3) or N inputs have passed, whichever comes first;\n"
    "with FILEs, runs each file once instead. Aborts on a finding, leaving the input that\n"
    "caused it in fuzz-replay-crash.bin in the working directory.\n";

// The most changes made to one replay; a small number leaves much of a long one as the writer made
// it.
constexpr int kMaxMutations = 8;

// The one source of every choice here. main seeds it again from the options, so the same seed
// gives the same sequence of inputs; adding or moving a draw changes what every seed produces.
std::mt19937 g_random(1);

// A number from 0 to n - 1, and 0 for n = 0, where n - 1 would wrap to the largest value. As a
// condition it sets odds: below(4) is true three times in four.
uint32_t below(uint32_t n) {
    return n ? std::uniform_int_distribution<uint32_t>(0, n - 1)(g_random) : 0;
}

// A replay as a game could write it: any header, frames with any input the game can
// have and ticks that never go back, digests with any parts.
std::vector<uint8_t> validReplay() {
    using namespace replayfile;
    Writer w;
    Header h;
    h.gameVersion = std::string(1 + below(kMaxGameVersionLength), 'v');
    for (char& c : h.gameVersion) {
        // From 0x20 to 0x7e, the printable ASCII characters.
        c = static_cast<char>(0x20 + below(0x5f));
    }
    h.seed = static_cast<uint32_t>(g_random());
    h.fullScreen = below(2);
    // Both formats the reader takes: format 1 has no ending in its end record.
    h.formatVersion = below(4) ? kFormatVersion : 1;
    w.header(h);
    const auto digest = [] {
        Digest d;
        d.lives = static_cast<uint8_t>(below(kMaxLives + 1));
        // Three scores in four are under 200; the others go up to 0x7ffffffe, which still fits a
        // positive int32_t.
        d.score = static_cast<int32_t>(below(below(4) ? 200 : 0x7fffffffu));
        d.finalScore = static_cast<int32_t>(below(200));
        d.cube = static_cast<uint32_t>(g_random());
        d.pickup = static_cast<uint32_t>(g_random());
        d.clocks = static_cast<uint32_t>(g_random());
        for (uint32_t& r : d.rockets) {
            r = static_cast<uint32_t>(g_random());
        }
        for (uint32_t& p : d.particles) {
            p = static_cast<uint32_t>(g_random());
        }
        return d;
    };
    w.checkpoint(digest());
    // Seven replays in eight have fewer than 100 frames, to keep inputs quick, and some have none
    // at all; the rest run to 2999.
    const uint32_t frames = below(8) ? below(100) : below(3000);
    uint32_t tick = below(2000);
    for (uint32_t i = 0; i < frames; ++i) {
        Frame f;
        // The top bit stays clear, and kQuit is held back here because only the last frame may
        // carry it.
        f.input = static_cast<uint16_t>(g_random() & 0x7fff & ~kQuit);
        // The three kClicBy bits may stand only beside kClic, so a frame without it loses them.
        if (!(f.input & kClic)) {
            f.input &= static_cast<uint16_t>(~(kClicByEnter | kClicByMouse | kClicByPad));
        }
        if (i + 1 == frames && below(2)) {
            f.input |= kQuit;
        }
        f.tickCount = 3 + static_cast<int>(below(2));
        for (int t = 0; t < f.tickCount; ++t) {
            // One step in fifty may be huge, but stays under 2^31. The tick may wrap: a step of
            // 0x20 from 0xfffffff0 gives 0x10, and the difference taken in 32 bits is still 0x20,
            // so time has gone forward.
            const uint32_t step = below(50) ? below(40) : below(0x80000000u);
            tick += step;
            f.ticks[t] = tick;
        }
        w.frame(f);
        // Both questions are about the frame just written, so they come after w.frame, digest
        // first and pause second. The target's rewrite asks in the same order, which it needs to
        // arrive at the same bytes.
        if (w.checkpointDue()) {
            w.checkpoint(digest());
        }
        if (w.pauseDue()) {
            w.pause(below(8) ? below(5000) : static_cast<uint32_t>(g_random()));
        }
    }
    // Endings count from 1, and the last one allowed depends on the format version chosen for the
    // header.
    const auto ending = static_cast<Ending>(1 + below(lastEndingOf(h.formatVersion)));
    Digest last = digest();
    if (ending == Ending::GameOver) {
        last.lives = 0; // the game over: no life left
    }
    w.end(last, ending);
    return w.bytes();
}

void mutate(std::vector<uint8_t>& b) {
    static const uint8_t kBytes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x7f, 0x80, 0x81, 0xff,
                                     'F',  'C',  'E',  'D',  'P',  0x1e, 0x1f, 0x20};
    const uint32_t n = 1 + below(kMaxMutations);
    for (uint32_t k = 0; k < n; ++k) {
        // May equal b.size(), which is a fit place to insert or cut. The cases that change or drop
        // a byte test for it and then do nothing, so a replay can come through unchanged, and an
        // emptied one can still grow.
        const size_t at = below(static_cast<uint32_t>(b.size() + 1));
        switch (below(7)) {
        case 0: // flip a bit
            if (at < b.size()) {
                b[at] ^= static_cast<uint8_t>(1u << below(8));
            }
            break;
        case 1: // a byte the format cares about
            if (at < b.size()) {
                b[at] = kBytes[below(sizeof kBytes)];
            }
            break;
        case 2: // drop one
            if (at < b.size()) {
                b.erase(b.begin() + static_cast<long>(at));
            }
            break;
        case 3: // insert one
            b.insert(b.begin() + static_cast<long>(at), kBytes[below(sizeof kBytes)]);
            break;
        case 4: // cut the tail
            b.resize(at);
            break;
        case 5: { // repeat a stretch, a record or two
            const size_t len = below(160);
            if (at + len <= b.size()) {
                b.insert(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at),
                         b.begin() + static_cast<long>(at + len));
            }
            break;
        }
        // The seventh choice, 6. It needs no test, as inserting at the very end is allowed.
        default: // a number made long
            b.insert(b.begin() + static_cast<long>(at), {0xff, 0xff, 0xff, 0xff, 0x0f});
            break;
        }
    }
}

// One input in five is random bytes, one a replay as written and three are mutated replays. Only
// the untouched replay sets valid, since main takes its refusal as a failure.
std::vector<uint8_t> nextInput(bool& valid) {
    valid = false;
    switch (below(5)) {
    case 0: {
        std::vector<uint8_t> b(below(400));
        for (uint8_t& c : b) {
            c = static_cast<uint8_t>(below(256));
        }
        // Often behind the right magic and version, to get past the first checks.
        if (below(2)) {
            const uint8_t start[] = {'D', 'C', 'R', 'E', 'P', 'L', 'A', 'Y', 1, 0};
            b.insert(b.begin(), start, start + sizeof start);
        }
        return b;
    }
    case 1:
        valid = true;
        return validReplay();
    default: {
        std::vector<uint8_t> b = validReplay();
        mutate(b);
        return b;
    }
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string me = "fuzz_replay_driver";
    fuzzdriver::Options o;
    // A status of 0 or more ends the program with that value; a negative one means go on.
    if (const int status = fuzzdriver::readOptions(argc, argv, me, kUsage, false, o); status >= 0) {
        return status;
    }
    if (!o.files.empty()) {
        return fuzzdriver::runFiles(o.files, me, [](const std::string& input) -> std::string {
            return fuzzReplayInput(reinterpret_cast<const uint8_t*>(input.data()), input.size())
                       ? "accepted"
                       : "refused";
        });
    }

    // Has to be set before the first input, since a finding aborts inside the target and never
    // comes back to this loop.
    fuzzdriver::saveCrashesTo("fuzz-replay-crash.bin");
    g_random.seed(static_cast<uint32_t>(o.seed));
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::duration<double>(o.seconds);
    long long runs = 0, accepted = 0, mutatedAccepted = 0;
    // A negative count means no limit on inputs. The clock is read only between inputs, so the
    // last one may run past the limit.
    while ((o.iterations < 0 || runs < o.iterations) &&
           std::chrono::steady_clock::now() - start < limit) {
        bool valid = false;
        const std::vector<uint8_t> input = nextInput(valid);
        // Copied before the call, so that what is saved after an abort is the input that caused
        // it.
        fuzzdriver::current.assign(input.begin(), input.end());
        const int ok = fuzzReplayInput(input.data(), input.size());
        // The reader refusing the writer's own work is no finding inside the target, which just
        // returns 0, so it is caught here and the input saved by hand.
        if (valid && !ok) {
            std::fprintf(stderr, "fuzz_replay_driver: a replay the writer wrote was refused\n");
            fuzzdriver::dumpCurrent();
            return 1;
        }
        accepted += ok;
        // Counts accepted inputs that were mutated or random, which shows whether changed files
        // get past the reader's checks.
        mutatedAccepted += ok && !valid;
        ++runs;
    }
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("fuzz_replay: %lld inputs in %.1f s, %lld accepted (%lld of them changed ones), "
                "no finding\n",
                runs, took, accepted, mutatedAccepted);
    // Inputs that never get past the checks would make this run prove little.
    if (runs > 0 && accepted == 0) {
        std::fprintf(stderr, "fuzz_replay_driver: no input was accepted\n");
        return 1;
    }
    return 0;
}
