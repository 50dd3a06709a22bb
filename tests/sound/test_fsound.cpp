// The sound layer against SDL_mixer and SDL's disk audio driver, which writes the real
// mix to a file.
#include "sound/fsound.h"
#include "tests/support/gl_test.h"
#include "tests/support/wav.h"

#include <SDL.h>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Plays generated WAV files through the FSOUND calls and checks the samples that SDL's disk driver
// writes out. The fixture selects that driver through environment variables, which SDL reads when
// audio starts, so each test calls FSOUND_Init itself after SetUp. playAndCollect then plays,
// frees and closes before the raw mix is read back, and the tests compare its peak. A separate
// test without the fixture covers an init that fails.
class DiskAudio : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testgl::tempDir("sound");
        mixFile = dir + "/mix.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", mixFile.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1); // ms between buffers: faster than real time
        wav = dir + "/tone.wav";
        ASSERT_TRUE(testwav::writeWav(wav, testwav::square(30000, 200)));
    }
    // Runs even when an ASSERT leaves a test early; after playAndCollect it is a second close.
    void TearDown() override { FSOUND_Close(); }

    // Plays `sample` on `channel`, lets the mixer run, closes, and returns the mix.
    std::vector<int16_t> playAndCollect(FSOUND_SAMPLE* sample, int channel, int volume) {
        EXPECT_TRUE(FSOUND_SetVolume(FSOUND_ALL, volume));
        EXPECT_EQ(FSOUND_PlaySound(channel, sample), channel);
        SDL_Delay(400);
        // The sample is freed here, so the caller must not use its pointer afterwards. Closing
        // comes before reading, so that the mix is complete.
        FSOUND_Sample_Free(sample);
        FSOUND_Close();
        return testwav::readRaw(mixFile);
    }

    std::string dir, mixFile, wav;
};

TEST_F(DiskAudio, PlayedSampleIsMixedAtTheGlobalVolume) {
    ASSERT_TRUE(FSOUND_Init(44100, 32, 0));
    FSOUND_SAMPLE* s = FSOUND_Sample_Load(FSOUND_FREE, wav.c_str(), 0, 0, 0);
    ASSERT_NE(s, nullptr);
    const std::vector<int16_t> mix = playAndCollect(s, 1, 60);
    ASSERT_GT(mix.size(), 44100u / 5) << "the driver wrote less than the sample";
    // 30000 * 60 / 255 is about 7059, so the 2% margin accepts peaks from roughly 6918 to 7200.
    const double expected = 30000.0 * 60 / 255;
    EXPECT_NEAR(testwav::peak(mix), expected, expected * 0.02);
}

TEST_F(DiskAudio, FullVolumeIsTheSampleItself) {
    ASSERT_TRUE(FSOUND_Init(44100, 32, 0));
    FSOUND_SAMPLE* s = FSOUND_Sample_Load(FSOUND_FREE, wav.c_str(), 0, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_NEAR(testwav::peak(playAndCollect(s, 2, 255)), 30000, 30);
}

TEST_F(DiskAudio, NullAndMissingSamplesAreHarmless) {
    ASSERT_TRUE(FSOUND_Init(44100, 32, 0));
    EXPECT_EQ(FSOUND_Sample_Load(FSOUND_FREE, (dir + "/missing.wav").c_str(), 0, 0, 0), nullptr);
    // A file that is not a WAV at all.
    const std::string junk = dir + "/junk.wav";
    // The text starts with the RIFF tag, so a check of the first four bytes alone would let it
    // through.
    FILE* f = std::fopen(junk.c_str(), "wb");
    std::fputs("RIFF but nothing more", f);
    std::fclose(f);
    EXPECT_EQ(FSOUND_Sample_Load(FSOUND_FREE, junk.c_str(), 0, 0, 0), nullptr);
    EXPECT_EQ(FSOUND_PlaySound(1, nullptr), -1);
    FSOUND_Sample_Free(nullptr);
    FSOUND_Close();
    FSOUND_Close();
    EXPECT_EQ(testwav::peak(testwav::readRaw(mixFile)), 0);
}

TEST(NoAudioDevice, EveryCallIsHarmlessAfterAFailedInit) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_FALSE(FSOUND_Init(44100, 32, 0));
    const std::string wav = testgl::tempDir("nosound") + "/t.wav";
    // The WAV is written properly, so the null sample below comes from the failed init and not
    // from a missing file.
    ASSERT_TRUE(testwav::writeWav(wav, testwav::square(1000, 10)));
    FSOUND_SAMPLE* s = FSOUND_Sample_Load(FSOUND_FREE, wav.c_str(), 0, 0, 0);
    EXPECT_EQ(s, nullptr);
    EXPECT_FALSE(FSOUND_SetVolume(FSOUND_ALL, 60));
    EXPECT_EQ(FSOUND_PlaySound(1, s), -1);
    FSOUND_Sample_Free(s);
    FSOUND_Close();
}

} // namespace
