// fsound.cpp -- the game's sound calls over SDL_mixer 1.2.
#include "sound/fsound.h"

#include "sound/wavfile.h"
#include "util/regularfile.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <alsa/asoundlib.h>
#include <atomic>
#include <cstring>
#include <vector>

struct FSOUND_SAMPLE {
    Mix_Chunk* chunk;
};

namespace {

bool g_open = false;
int g_channels = 0;
// Read by the mixer's thread after every mix.
std::atomic<bool> g_muted{false};

// Bytes of a sound file read to check its header before the rest: far more than the
// headers of any sound the mixer takes.
constexpr size_t kWavStartBytes = 64 * 1024;

// Mixing buffer in sample frames: about 23 ms at 44100 Hz, short enough that a hit
// sounds with the frame that caused it.
constexpr int kBufferFrames = 1024;

int toMixerVolume(int volume) {
    if (volume < 0) {
        volume = 0;
    }
    if (volume > 255) {
        volume = 255;
    }
    return (volume * MIX_MAX_VOLUME + 127) / 255;
}

// ALSA reports every failed attempt to open a device on stderr, several lines for one
// missing sound card; the caller says it once in its own words instead.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// After the channels are mixed: a muted game hands the device silence (signed samples,
// so zero bytes), while every sound plays on unheard and is heard again from where it is.
void silenceWhenMuted(void*, Uint8* stream, int len) {
    if (g_muted.load(std::memory_order_relaxed)) {
        std::memset(stream, 0, static_cast<size_t>(len));
    }
}

} // namespace

bool FSOUND_Init(int mixrate, int maxchannels, unsigned int) {
    if (g_open) {
        return true;
    }
    if (mixrate <= 0 || maxchannels <= 0) {
        return false;
    }
    // SDL loads the same libasound at run time, so the handler set here is the one it uses.
    snd_lib_error_set_handler(quietAlsa);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false;
    }
    if (Mix_OpenAudio(mixrate, AUDIO_S16SYS, 2, kBufferFrames) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    g_channels = Mix_AllocateChannels(maxchannels);
    Mix_SetPostMix(silenceWhenMuted, nullptr);
    g_open = true;
    return true;
}

FSOUND_SAMPLE* FSOUND_Sample_Load(int, const char* name, unsigned int, int, int) {
    if (!g_open || !name) {
        return nullptr;
    }
    // The header is checked before the mixer sees the file: its conversion trusts the rate
    // and sizes it reads, and a FIFO or a device would block or never end. Its first bytes
    // are checked first, so that a file refused by its header is not read whole.
    std::vector<unsigned char> bytes;
    size_t fileSize = 0;
    if (!readRegularFileStart(name, kMaxWavFileBytes, kWavStartBytes, bytes, fileSize) ||
        wavStartRefused(bytes.data(), bytes.size(), fileSize)) {
        return nullptr;
    }
    WavInfo info;
    if (!readWavFile(name, bytes) || !checkWav(bytes.data(), bytes.size(), info)) {
        return nullptr;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    Mix_Chunk* chunk = rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
    if (!chunk) {
        return nullptr;
    }
    FSOUND_SAMPLE* sample = new FSOUND_SAMPLE{chunk};
    return sample;
}

bool FSOUND_SetVolume(int channel, int volume) {
    if (!g_open) {
        return false;
    }
    const int v = toMixerVolume(volume);
    if (channel == FSOUND_ALL) {
        Mix_Volume(-1, v);
        return true;
    }
    if (channel < 0 || channel >= g_channels) {
        return false;
    }
    Mix_Volume(channel, v);
    return true;
}

int FSOUND_PlaySound(int channel, FSOUND_SAMPLE* sample) {
    if (!g_open || !sample || !sample->chunk) {
        return -1;
    }
    if (channel == FSOUND_FREE) {
        return Mix_PlayChannel(-1, sample->chunk, 0);
    }
    if (channel < 0 || channel >= g_channels) {
        return -1;
    }
    Mix_HaltChannel(channel);
    return Mix_PlayChannel(channel, sample->chunk, 0);
}

void FSOUND_Sample_Free(FSOUND_SAMPLE* sample) {
    if (!sample) {
        return;
    }
    // SDL_mixer frees a chunk safely whether or not the device is still open.
    Mix_FreeChunk(sample->chunk);
    delete sample;
}

void FSOUND_Close() {
    if (!g_open) {
        return;
    }
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_open = false;
    g_channels = 0;
}

void pauseAllSounds() {
    if (g_open) {
        Mix_Pause(-1);
    }
}

void resumeAllSounds() {
    if (g_open) {
        Mix_Resume(-1);
    }
}

void muteAllSounds(bool muted) {
    g_muted.store(muted, std::memory_order_relaxed);
}

bool allSoundsMuted() {
    return g_muted.load(std::memory_order_relaxed);
}
