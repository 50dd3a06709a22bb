// fsound.h -- the small sound API the game is written against, played through SDL_mixer.
#ifndef DODGECRATER_SOUND_FSOUND_H
#define DODGECRATER_SOUND_FSOUND_H

// A loaded sound effect. Opaque to the game: it only passes handles around.
struct FSOUND_SAMPLE;

// Asks the layer to pick the sample slot, or (for FSOUND_PlaySound) the channel, itself.
constexpr int FSOUND_FREE = -1;
// Channel number meaning "every channel", for FSOUND_SetVolume.
constexpr int FSOUND_ALL = -3;

// Opens the audio device at `mixrate` Hz with `maxchannels` mixing channels. Returns
// false when no device can be had; every later call is then harmless and silent.
bool FSOUND_Init(int mixrate, int maxchannels, unsigned int flags);

// Loads a WAV file. Null when the file is missing, unreadable or not a regular file, when
// its header is not one a sound effect needs (see sound/wavfile.h), or when sound is off.
// `index`, `mode`, `offset` and `length` are accepted for the game's sake and ignored.
FSOUND_SAMPLE* FSOUND_Sample_Load(int index, const char* name, unsigned int mode, int offset,
                                  int length);

// Volume 0 to 255 on one channel, or on every channel (FSOUND_ALL).
bool FSOUND_SetVolume(int channel, int volume);

// Starts `sample` once on `channel` at once, cutting whatever played there; FSOUND_FREE
// picks a channel that is not playing. Returns the channel used, or -1 when nothing was
// started: a null sample, no sound, every channel busy, or any other channel outside
// 0 to maxchannels - 1.
int FSOUND_PlaySound(int channel, FSOUND_SAMPLE* sample);

// Releases a sample; null is fine.
void FSOUND_Sample_Free(FSOUND_SAMPLE* sample);

// Holds every playing sound where it is, and lets them all go on from there; both do
// nothing when sound is off.
void pauseAllSounds();
void resumeAllSounds();

// Silences everything the game plays, or lets it be heard again; it may be called before
// the device opens, or without one, and holds for the whole run.
void muteAllSounds(bool muted);
bool allSoundsMuted();

// Closes the device; safe after a failed FSOUND_Init and when called twice.
void FSOUND_Close();

#endif
