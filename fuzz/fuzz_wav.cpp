// fuzz_wav.cpp -- fuzz target for the WAV check and the mixer's load of what it accepts,
// from memory.
//
// The check on a file's first bytes must never refuse what the whole-file check accepts.
// An accepted header must describe what the check promises (a rate and channel count in
// range, a data chunk inside the file, at most a minute of sound), and the mixer's converted
// sound must be no longer than that minute at its own rate (44.1 kHz, 16-bit stereo), with a
// second to spare for the rounding of its conversion. The mixer runs on SDL's dummy audio
// driver. With clang, a libFuzzer build runs it for as long as one likes; fuzz_wav_driver
// runs it for a few seconds in the tests.
#include "fuzz/fuzz_target.h"
#include "sound/fsound.h"
#include "sound/wavfile.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kMixRate = 44100;
constexpr size_t kMixFrameBytes = 4; // 16-bit stereo
long long g_accepted = 0;

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "fuzz_wav: %s\n", what);
    std::abort();
}

void startMixerOnce() {
    static bool started = false;
    if (started) {
        return;
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!FSOUND_Init(kMixRate, 8, 0)) {
        finding("cannot open the mixer on the dummy audio driver");
    }
    std::atexit(FSOUND_Close);
    started = true;
}

} // namespace

const char* fuzzTargetName() {
    return "wav";
}

long long fuzzTargetAccepted() {
    return g_accepted;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    startMixerOnce();
    WavInfo info;
    const bool accepted = checkWav(data, size, info);
    // The check on a file's first bytes (exact copies, so that a read past them shows)
    // refuses nothing the whole-file check accepts.
    for (size_t n : {size / 2, std::min<size_t>(size, 64)}) {
        const std::vector<uint8_t> start(data, data + n);
        if (accepted && wavStartRefused(start.data(), n, size)) {
            finding("the first bytes refused what the whole file check accepts");
        }
    }
    if (!accepted) {
        return 0;
    }
    if (info.rate < kMinWavRate || info.rate > kMaxWavRate || info.channels < 1 ||
        info.channels > 2 || info.dataBytes == 0 || info.dataBytes > size) {
        finding("an accepted header outside the limits");
    }
    SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
    Mix_Chunk* chunk = rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
    if (chunk) {
        if (chunk->alen > static_cast<Uint32>((kMaxWavSeconds + 1) * kMixRate * kMixFrameBytes)) {
            finding("the mixer made more than a minute of sound of an accepted file");
        }
        Mix_FreeChunk(chunk);
        ++g_accepted;
    }
    return 0;
}
