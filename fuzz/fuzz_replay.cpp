// fuzz_replay.cpp -- fuzz target for the replay file reader (game/replayfile.h).
//
// Every input goes to Replay::read from an exactly-sized heap copy, so AddressSanitizer
// sees any read past its end. A file the reader accepts must give back exactly its frame
// count in frames, and be, byte for byte, what Writer writes for the same header, frames
// and digests: the reader accepts nothing that a game could not have written. Anything
// else aborts.
//
// The build always makes fuzz_replay_driver, a bounded loop of random and mutated replays
// that CTest runs for a few seconds (fuzz_replay). With clang, it also makes a libFuzzer
// binary to run for as long as one likes, starting from the recorded games:
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DDODGECRATER_SANITIZE=ON
//   cmake --build build-fuzz --target fuzz_replay_libfuzzer -j2
//   mkdir -p build-fuzz/replay-corpus && cp tests/replays/*.dcr build-fuzz/replay-corpus/
//   build-fuzz/fuzz/fuzz_replay_libfuzzer -max_len=262144 -max_total_time=600
//   build-fuzz/replay-corpus
// and the driver longer by hand: build/fuzz/fuzz_replay_driver --seconds 600
#include "fuzz/fuzz_replay.h"

#include "game/replayfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "fuzz_replay: %s\n", what);
    std::abort();
}

// Writes what the reader made of a file, in the file's order.
std::vector<uint8_t> rewrite(const replayfile::Replay& r) {
    using namespace replayfile;
    Writer w;
    w.header(r.header());
    const std::vector<Checkpoint>& digests = r.checkpoints();
    if (digests.size() < 2) {
        finding("an accepted file without its start and end digests");
    }
    size_t next = 0;
    w.checkpoint(digests[next++].digest);
    Replay::Frames frames(r);
    Frame f;
    size_t pause = 0;
    while (frames.next(f)) {
        if (f.tickCount != 3 && f.tickCount != 4) {
            finding("a frame with neither three nor four ticks");
        }
        w.frame(f);
        if (w.checkpointDue()) {
            if (next + 1 >= digests.size() || digests[next].frame != w.frames()) {
                finding("the digests do not follow the frames");
            }
            w.checkpoint(digests[next++].digest);
        }
        if (w.pauseDue()) {
            if (pause >= r.pauses().size()) {
                finding("a frame that began a pause without its length");
            }
            w.pause(r.pauses()[pause++]);
        }
    }
    if (pause != r.pauses().size()) {
        finding("more pause lengths than frames that began a pause");
    }
    if (w.frames() != r.frameCount() || next + 1 != digests.size() ||
        digests[next].frame != w.frames()) {
        finding("the frames read back are not the frame count");
    }
    w.end(digests[next].digest, r.ending());
    return w.bytes();
}

} // namespace

int fuzzReplayInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    // The reader keeps its own copy; this one is exactly sized for the comparison below.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
    if (size) {
        std::memcpy(exact.get(), data, size);
    }
    // Read as a recording cut short may be: whole files read the same, and what a cut
    // leaves is a start's digest and frames that all play.
    replayfile::Replay cut;
    std::string cutWhy;
    const bool cutRead = cut.read(bytes, cutWhy, true);
    if (cutRead && cut.cutShort()) {
        replayfile::Replay::Frames frames(cut);
        replayfile::Frame f;
        uint64_t played = 0;
        while (frames.next(f)) {
            ++played;
        }
        if (played != cut.frameCount() || cut.checkpoints().empty() ||
            cut.cutReason().compare(0, 9, "truncated") != 0) {
            finding("a recording cut short that does not play to its last frame");
        }
    }
    replayfile::Replay r;
    std::string why;
    if (!r.read(std::move(bytes), why)) {
        if (cutRead && !cut.cutShort()) {
            finding("a file refused whole but read whole as cut short");
        }
        if (why.empty() || why.find('\n') != std::string::npos) {
            finding("a refusal without its one line");
        }
        return 0;
    }
    if (!cutRead || cut.cutShort() || cut.frameCount() != r.frameCount()) {
        finding("a whole file read otherwise when cut short is allowed");
    }
    const std::vector<uint8_t> again = rewrite(r);
    if (again.size() != size || (size && std::memcmp(again.data(), exact.get(), size) != 0)) {
        finding("an accepted file that the writer would not write");
    }
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzReplayInput(data, size);
    return 0;
}
