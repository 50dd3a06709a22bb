// wavfile.cpp -- reading and checking WAV headers before SDL_mixer converts the sound.
#include "sound/wavfile.h"

#include "util/fileparse.h"
#include "util/regularfile.h"

#include <algorithm>
#include <cstring>

namespace {

using fileparse::fail;
using fileparse::le16;
using fileparse::le32;

constexpr unsigned kFormatPcm = 1;
constexpr unsigned kFormatMsAdpcm = 2;
constexpr unsigned kFormatImaAdpcm = 0x11;
constexpr size_t kChunkHeader = 8;      // four-letter id and a 32-bit length
constexpr size_t kFormatBytes = 16;     // the fields every format chunk has
constexpr size_t kImaFormatBytes = 20;  // + extension size and samples per block
constexpr size_t kMsFormatBytes = 50;   // + samples per block, 7 coefficient pairs
constexpr unsigned kMsCoefficients = 7; // the only coefficient set the mixer decodes
constexpr unsigned kImaLastStepIndex = 88;

// The ADPCM forms carry their block layout after the 16 common bytes; the mixer reads it
// from there, so it must be present and agree with the block size.
bool adpcmLayoutAccepted(const WavInfo& w, const unsigned char* f, size_t formatLength,
                         unsigned blockAlign, std::string* why) {
    const unsigned ch = w.channels;
    if (w.format == kFormatImaAdpcm) {
        if (formatLength < kImaFormatBytes || blockAlign < 4 * ch || blockAlign % (4 * ch) != 0) {
            return fail(why, "IMA ADPCM format chunk without a usable block layout");
        }
        const unsigned samplesPerBlock = le16(f + 18);
        if (samplesPerBlock != (blockAlign - 4 * ch) * 8 / (4 * ch) + 1) {
            return fail(why, "IMA ADPCM samples per block disagree with the block size");
        }
        return true;
    }
    if (formatLength < kMsFormatBytes || blockAlign < 7 * ch || le16(f + 20) != kMsCoefficients) {
        return fail(why, "Microsoft ADPCM format chunk without a usable block layout");
    }
    const unsigned samplesPerBlock = le16(f + 18);
    if (samplesPerBlock != (blockAlign - 7 * ch) * 2 / ch + 2) {
        return fail(why, "Microsoft ADPCM samples per block disagree with the block size");
    }
    return true;
}

// Each ADPCM block starts with per-channel state that indexes the decoder's tables.
bool adpcmBlocksAccepted(const WavInfo& w, const unsigned char* d, size_t length,
                         unsigned blockAlign, std::string* why) {
    for (size_t block = 0; block + blockAlign <= length; block += blockAlign) {
        for (unsigned c = 0; c < w.channels; ++c) {
            if (w.format == kFormatMsAdpcm && d[block + c] >= kMsCoefficients) {
                return fail(why, "Microsoft ADPCM block with a predictor out of range");
            }
            if (w.format == kFormatImaAdpcm && d[block + 4 * c + 2] > kImaLastStepIndex) {
                return fail(why, "IMA ADPCM block with a step index out of range");
            }
        }
    }
    return true;
}

bool formatAccepted(const WavInfo& w, unsigned blockAlign, std::string* why) {
    const std::string shape = "format " + std::to_string(w.format) + ", " + std::to_string(w.bits) +
                              " bits, " + std::to_string(w.channels) + " channels, " +
                              std::to_string(w.rate) + " Hz";
    const bool pcm = w.format == kFormatPcm && (w.bits == 8 || w.bits == 16);
    const bool adpcm = (w.format == kFormatMsAdpcm || w.format == kFormatImaAdpcm) && w.bits == 4 &&
                       blockAlign > 0;
    if (!pcm && !adpcm) {
        return fail(why, "unsupported sample format (" + shape + ")");
    }
    if (w.channels < 1 || w.channels > 2) {
        return fail(why, "unsupported channel count (" + shape + ")");
    }
    if (w.rate < kMinWavRate || w.rate > kMaxWavRate) {
        return fail(why, "unsupported rate (" + shape + ")");
    }
    return true;
}

// Samples of each channel in `dataBytes` of sound.
unsigned long long sampleFrames(const WavInfo& w, unsigned blockAlign, unsigned samplesPerBlock) {
    if (w.format == kFormatPcm) {
        return w.dataBytes / (w.channels * (w.bits / 8));
    }
    const unsigned long long blocks = (w.dataBytes + blockAlign - 1) / blockAlign;
    return blocks * samplesPerBlock;
}

} // namespace

bool readWavFile(const char* path, std::vector<unsigned char>& bytes, std::string* why) {
    return readRegularFile(path, kMaxWavFileBytes, bytes, why);
}

namespace {

enum class Verdict { Accepted, Refused, NeedMore };

// The check on the first `available` bytes of a file of `size` bytes. With all of them it
// decides; with fewer it answers NeedMore wherever it would read past them, and, once the
// headers have passed, leaves the ADPCM blocks to the whole-file check.
Verdict walkWav(const unsigned char* data, size_t available, size_t size, WavInfo& info,
                std::string* why) {
    info = WavInfo{0, 0, 0, 0, 0};
    if (available < 12 && available < size) {
        return Verdict::NeedMore;
    }
    if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 ||
        std::memcmp(data + 8, "WAVE", 4) != 0) {
        fail(why, "not a RIFF/WAVE file");
        return Verdict::Refused;
    }
    // The mixer reads chunk after chunk, each right after the last one's data (no pad
    // byte), taking the first format chunk and then the first data chunk after it.
    size_t at = 12;
    bool haveFormat = false;
    unsigned formatBlockAlign = 0;
    unsigned samplesPerBlock = 0;
    while (size - at >= kChunkHeader) {
        // A chunk skipped by its length can end past what was read.
        if (at > available || available - at < kChunkHeader) {
            return Verdict::NeedMore;
        }
        const unsigned char* chunk = data + at;
        const unsigned long length = le32(chunk + 4);
        const size_t room = size - at - kChunkHeader;
        if (!haveFormat && std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < kFormatBytes || room < kFormatBytes) {
                fail(why, "format chunk cut short");
                return Verdict::Refused;
            }
            const size_t used = std::min<size_t>(std::min<size_t>(length, room), kMsFormatBytes);
            if (available - at - kChunkHeader < used) {
                return Verdict::NeedMore;
            }
            const unsigned char* f = chunk + kChunkHeader;
            info.format = le16(f);
            info.channels = le16(f + 2);
            info.rate = static_cast<unsigned>(std::min<unsigned long>(le32(f + 4), 0xFFFFFFFFul));
            const unsigned blockAlign = le16(f + 12);
            info.bits = le16(f + 14);
            if (!formatAccepted(info, blockAlign, why)) {
                return Verdict::Refused;
            }
            if (info.format != kFormatPcm &&
                !adpcmLayoutAccepted(info, f, std::min<size_t>(length, room), blockAlign, why)) {
                return Verdict::Refused;
            }
            formatBlockAlign = blockAlign;
            samplesPerBlock = info.format == kFormatPcm ? 0 : le16(f + 18);
            haveFormat = true;
        } else if (haveFormat && std::memcmp(chunk, "data", 4) == 0) {
            if (length == 0) {
                fail(why, "empty data chunk");
                return Verdict::Refused;
            }
            if (length > room) {
                fail(why, "data chunk of " + std::to_string(length) +
                              " bytes, longer than the file holds (" + std::to_string(room) + ")");
                return Verdict::Refused;
            }
            WavInfo whole = info;
            whole.dataBytes = length;
            const unsigned long long frames =
                sampleFrames(whole, formatBlockAlign, samplesPerBlock);
            if (frames > static_cast<unsigned long long>(kMaxWavSeconds) * info.rate) {
                fail(why, "sound of " + std::to_string(frames / info.rate) + " s, longer than " +
                              std::to_string(kMaxWavSeconds) + " s");
                return Verdict::Refused;
            }
            if (available < size) {
                return Verdict::NeedMore;
            }
            if (info.format != kFormatPcm &&
                !adpcmBlocksAccepted(info, chunk + kChunkHeader, length, formatBlockAlign, why)) {
                return Verdict::Refused;
            }
            info.dataBytes = length;
            return Verdict::Accepted;
        }
        if (length > room) {
            break;
        }
        at += kChunkHeader + length;
    }
    fail(why, haveFormat ? "no data chunk" : "no format chunk");
    return Verdict::Refused;
}

} // namespace

bool checkWav(const unsigned char* data, size_t size, WavInfo& info, std::string* why) {
    return walkWav(data, size, size, info, why) == Verdict::Accepted;
}

bool wavStartRefused(const unsigned char* start, size_t startSize, size_t fileSize,
                     std::string* why) {
    WavInfo info;
    return walkWav(start, std::min(startSize, fileSize), fileSize, info, why) == Verdict::Refused;
}
