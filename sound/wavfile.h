// wavfile.h -- WAV files checked before the mixer sees them: only regular files, and only
// the sample formats, channel counts and rates a sound effect needs.
#ifndef DODGECRATER_SOUND_WAVFILE_H
#define DODGECRATER_SOUND_WAVFILE_H

#include <cstddef>
#include <string>
#include <vector>

// Largest sound file read, in bytes: a minute of 16-bit stereo at 192 kHz fits.
constexpr size_t kMaxWavFileBytes = 64u << 20;
constexpr unsigned kMinWavRate = 8000;   // Hz
constexpr unsigned kMaxWavRate = 192000; // Hz
// Longest sound accepted, in seconds. The mixer holds every sound converted to its own
// format (44.1 kHz, 16-bit stereo: about 10 MB a minute); the game's effects last a
// second or two.
constexpr unsigned kMaxWavSeconds = 60;

// Reads a whole sound file: false for a path that is not a regular file after links, an
// unreadable file or one larger than kMaxWavFileBytes. Opening never blocks.
bool readWavFile(const char* path, std::vector<unsigned char>& bytes, std::string* why = nullptr);

struct WavInfo {
    unsigned format;   // 1 PCM, 2 Microsoft ADPCM, 0x11 IMA ADPCM
    unsigned channels; // 1 or 2
    unsigned rate;     // Hz
    unsigned bits;     // per sample as stored
    size_t dataBytes;  // length of the data chunk
};

// True for a RIFF/WAVE whose first format chunk is PCM of 8 or 16 bits, or 4-bit ADPCM in
// the two forms the mixer decodes, with 1 or 2 channels at kMinWavRate to kMaxWavRate Hz,
// followed by a non-empty data chunk that the file holds whole and that plays for at most
// kMaxWavSeconds (its length in samples from the header: the data's bytes over the bytes
// of one sample of every channel, or for ADPCM its blocks, a last partial one included,
// times the samples in a block). Chunks are walked the way the mixer walks them, so the
// chunks checked are the ones it will use.
bool checkWav(const unsigned char* data, size_t size, WavInfo& info, std::string* why = nullptr);

// The same check on the first `startSize` bytes of a file of `fileSize` bytes, as far as they
// go: true when they already show that checkWav would refuse the whole file (`why` says
// why), false when it might accept it. A long sound, or any header checkWav refuses, is
// refused this way without reading its data.
bool wavStartRefused(const unsigned char* start, size_t startSize, size_t fileSize,
                     std::string* why = nullptr);

#endif
