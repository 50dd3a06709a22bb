// wav.h -- tiny WAV writer and raw-mix reader for sound tests.
#ifndef DODGECRATER_TESTS_SUPPORT_WAV_H
#define DODGECRATER_TESTS_SUPPORT_WAV_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace testwav {

// Writes 16-bit mono PCM at `rate` Hz.
inline bool writeWav(const std::string& path, const std::vector<int16_t>& samples,
                     int rate = 44100) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    // Shifting the bytes out low end first gives WAV's little-endian order whatever the host's own
    // order is.
    auto u32 = [f](uint32_t v) {
        unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16),
                              static_cast<unsigned char>(v >> 24)};
        std::fwrite(b, 1, 4, f);
    };
    auto u16 = [f](uint16_t v) {
        unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        std::fwrite(b, 1, 2, f);
    };
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk, 8 for the
    // data header, then the samples. 100 samples give 236 in a 244-byte file.
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(static_cast<uint32_t>(rate));
    // Bytes per second: one channel of 2 bytes, so 88200 at 44100 Hz.
    u32(static_cast<uint32_t>(rate * 2));
    u16(2);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(bytes);
    for (int16_t s : samples) {
        u16(static_cast<uint16_t>(s));
    }
    return std::fclose(f) == 0;
}

// A square wave of the given amplitude, `ms` long.
inline std::vector<int16_t> square(int amplitude, int ms, int rate = 44100) {
    // Multiplying before dividing keeps the precision: 10 ms at 44100 Hz is 441 samples.
    std::vector<int16_t> out(static_cast<size_t>(rate) * ms / 1000);
    for (size_t i = 0; i < out.size(); ++i) {
        // The sign flips every 22 samples, low half first, so the pitch follows the rate: about
        // 1002 Hz at 44100.
        out[i] = static_cast<int16_t>(((i / 22) % 2) ? amplitude : -amplitude);
    }
    return out;
}

// The 16-bit samples SDL's disk audio driver wrote (native order, channels interleaved).
inline std::vector<int16_t> readRaw(const std::string& path) {
    std::vector<int16_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return out;
    }
    int16_t buf[4096];
    size_t n;
    // Counts whole samples, so an odd last byte is dropped.
    while ((n = std::fread(buf, 2, 4096, f)) > 0) {
        out.insert(out.end(), buf, buf + n);
    }
    std::fclose(f);
    return out;
}

// Largest magnitude, 0 when empty; as an int, it can hold 32768 for a sample of -32768.
inline int peak(const std::vector<int16_t>& s) {
    int p = 0;
    for (int16_t v : s) {
        p = std::abs(v) > p ? std::abs(v) : p;
    }
    return p;
}

} // namespace testwav

#endif
