// WAV headers checked before the mixer converts them, data paths that are not files, and
// what a channel number means to FSOUND_PlaySound. Every file is made here.
#include "sound/fsound.h"
#include "sound/wavfile.h"
#include "tests/support/gl_test.h"
#include "tests/support/hostile.h"
#include "tests/support/wav.h"

#include <SDL.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using hostile::Bytes;
using Shape = hostile::WavShape;
using hostile::wav;

// Two blocks of silence in one of the ADPCM forms, with the format extension when asked,
// its samples-per-block count off by `skew`.
Shape adpcm(unsigned format, unsigned channels, unsigned blockAlign, bool extension = true,
            int skew = 0) {
    Shape s;
    s.format = format;
    s.channels = channels;
    s.rate = 22050;
    s.bits = 4;
    s.blockAlign = blockAlign;
    s.declaredData = 2 * (blockAlign ? blockAlign : 256);
    s.actualData = s.declaredData;
    s.zeroData = true;
    const unsigned layoutBlock = blockAlign ? blockAlign : 256;
    if (extension) {
        s.formatExtra = format == 2 ? hostile::msExtra(layoutBlock, channels)
                                    : hostile::imaExtra(layoutBlock, channels);
        s.formatExtra[2] = static_cast<unsigned char>(s.formatExtra[2] + skew);
    }
    return s;
}

Shape at(uint32_t rate) {
    Shape s;
    s.rate = rate;
    return s;
}

struct WavCase {
    const char* what;
    Shape shape;
    bool accepted;
};

std::vector<WavCase> wavCases() {
    std::vector<WavCase> cases = {
        {"PCM 16 bit mono at 44100 Hz", Shape{}, true},
        {"PCM 8 bit stereo", Shape{1, 2, 22050, 8, 2, 400, 400, false}, true},
        {"Microsoft ADPCM", adpcm(2, 1, 256), true},
        {"IMA ADPCM", adpcm(0x11, 2, 512), true},
        {"IMA ADPCM with a block of 0", adpcm(0x11, 1, 0), false},
        {"Microsoft ADPCM without its coefficients", adpcm(2, 1, 256, false), false},
        {"IMA ADPCM without its block layout", adpcm(0x11, 1, 256, false), false},
        {"IMA ADPCM whose samples per block disagree", adpcm(0x11, 1, 256, true, 1), false},
        {"Microsoft ADPCM whose samples per block disagree", adpcm(2, 2, 512, true, 1), false},
        {"PCM 24 bit", Shape{1, 1, 44100, 24, 3, 300, 300, false}, false},
        {"PCM 4 bit", Shape{1, 1, 44100, 4, 1, 300, 300, false}, false},
        {"float", Shape{3, 1, 44100, 32, 4, 400, 400, false}, false},
        {"extensible", Shape{0xFFFE, 1, 44100, 16, 2, 400, 400, false}, false},
        {"no channel", Shape{1, 0, 44100, 16, 2, 400, 400, false}, false},
        {"three channels", Shape{1, 3, 44100, 16, 6, 402, 402, false}, false},
        {"data chunk longer than the file", Shape{1, 1, 44100, 16, 2, 0x7FFFFFFF, 400, false},
         false},
        {"data chunk one byte longer than the file", Shape{1, 1, 44100, 16, 2, 401, 400, false},
         false},
        {"empty data chunk", Shape{1, 1, 44100, 16, 2, 0, 0, false}, false},
        {"data only before the format", Shape{1, 1, 44100, 16, 2, 400, 400, true}, false},
    };
    // Length from the header, a minute at most: samples of each channel over the rate.
    auto lasting = [](Shape s, uint32_t dataBytes) {
        s.rate = 8000;
        s.declaredData = dataBytes;
        s.actualData = dataBytes;
        s.zeroData = true;
        return s;
    };
    const Shape mono8{1, 1, 8000, 8, 1, 0, 0, false};
    const Shape stereo16{1, 2, 8000, 16, 4, 0, 0, false};
    // IMA mono blocks of 256 bytes hold 505 samples, Microsoft stereo ones of 512 hold 500.
    const Shape ima = adpcm(0x11, 1, 256), ms = adpcm(2, 2, 512);
    const WavCase lengths[] = {
        {"PCM 8 bit mono, 60 s", lasting(mono8, 480000), true},
        {"PCM 8 bit mono, a sample over 60 s", lasting(mono8, 480001), false},
        {"PCM 16 bit stereo, 60 s", lasting(stereo16, 1920000), true},
        {"PCM 16 bit stereo, a frame over 60 s", lasting(stereo16, 1920004), false},
        {"IMA ADPCM, 950 blocks (59.97 s)", lasting(ima, 950 * 256), true},
        {"IMA ADPCM, 950 blocks and a byte", lasting(ima, 950 * 256 + 1), false},
        {"Microsoft ADPCM stereo, 960 blocks (60 s)", lasting(ms, 960 * 512), true},
        {"Microsoft ADPCM stereo, 961 blocks", lasting(ms, 961 * 512), false},
    };
    cases.insert(cases.end(), std::begin(lengths), std::end(lengths));
    // Rates: the ones that crashed or blew up the mixer's conversion, and the bounds.
    for (uint32_t r : {0u, 1u, 86u, 100u, 7999u, 192001u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        cases.push_back({"rejected rate", at(r), false});
    }
    for (uint32_t r : {8000u, 192000u}) {
        cases.push_back({"rate at a bound", at(r), true});
    }
    return cases;
}

TEST(CheckWav, AcceptsOnlyWhatASoundEffectNeeds) {
    for (const WavCase& c : wavCases()) {
        SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.shape.rate) + " Hz");
        const Bytes b = wav(c.shape);
        WavInfo info{};
        std::string why;
        EXPECT_EQ(checkWav(b.data(), b.size(), info, &why), c.accepted) << why;
        if (c.accepted) {
            EXPECT_EQ(info.rate, c.shape.rate);
            EXPECT_EQ(info.channels, c.shape.channels);
            EXPECT_EQ(info.dataBytes, c.shape.declaredData);
        } else {
            EXPECT_FALSE(why.empty());
        }
    }
    // Cut anywhere inside the headers.
    const Bytes whole = wav(Shape{});
    for (size_t n = 0; n < 44; ++n) {
        WavInfo info{};
        EXPECT_FALSE(checkWav(whole.data(), n, info)) << n << " bytes";
    }
}

// The check on a file's first bytes never refuses what the whole-file check accepts, and
// the first 64 bytes already refuse a sound that is too long, whatever follows them.
TEST(CheckWav, TheFirstBytesRefuseOnlyWhatTheWholeFileCheckRefuses) {
    for (const WavCase& c : wavCases()) {
        SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.shape.rate) + " Hz");
        const Bytes b = wav(c.shape);
        WavInfo info{};
        const bool accepted = checkWav(b.data(), b.size(), info);
        // Every cut inside the headers, and a few past them.
        std::vector<size_t> cuts = {256, 4096, 65536, b.size() / 2};
        for (size_t n = 0; n < 128; ++n) {
            cuts.push_back(n);
        }
        for (size_t n : cuts) {
            n = std::min(n, b.size());
            // A copy of just those bytes, so that the sanitizers see any read past them.
            const Bytes start(b.begin(), b.begin() + static_cast<long>(n));
            std::string why;
            if (wavStartRefused(start.data(), n, b.size(), &why)) {
                EXPECT_FALSE(accepted) << "refused from " << n << " bytes: " << why;
                EXPECT_FALSE(why.empty());
            }
        }
        EXPECT_EQ(wavStartRefused(b.data(), b.size(), b.size()), !accepted);
        if (std::string(c.what).find("over 60 s") != std::string::npos) {
            const Bytes start(b.begin(), b.begin() + 64);
            EXPECT_TRUE(wavStartRefused(start.data(), start.size(), b.size()));
        }
    }
}

TEST(CheckWav, AdpcmBlockStateOutOfRangeIsRefused) {
    // The first bytes of each block index the decoder's tables: a predictor (Microsoft,
    // 0 to 6) or a step index (IMA, byte 2 of each channel's header, 0 to 88).
    const struct {
        unsigned format;
        size_t offsetInBlock;
        unsigned char good, bad;
    } cases[] = {{2, 0, 6, 7}, {0x11, 2, 88, 89}};
    for (const auto& c : cases) {
        for (size_t block : {0u, 1u}) {
            Bytes b = wav(adpcm(c.format, 1, 256));
            const size_t data = b.size() - 512;
            WavInfo info{};
            b[data + block * 256 + c.offsetInBlock] = c.good;
            EXPECT_TRUE(checkWav(b.data(), b.size(), info)) << c.format << " block " << block;
            b[data + block * 256 + c.offsetInBlock] = c.bad;
            EXPECT_FALSE(checkWav(b.data(), b.size(), info)) << c.format << " block " << block;
        }
    }
}

TEST(CheckWav, SkipsOtherChunksAsTheMixerDoes) {
    Bytes b = wav(Shape{});
    // A LIST chunk between RIFF header and format.
    const Bytes list = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
    b.insert(b.begin() + 12, list.begin(), list.end());
    WavInfo info{};
    EXPECT_TRUE(checkWav(b.data(), b.size(), info));
    EXPECT_EQ(info.dataBytes, 400u);
}

void writeBytes(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The samples of a mix that are not silent, in stereo frames.
size_t soundingFrames(const std::vector<int16_t>& mix) {
    size_t n = 0;
    for (size_t i = 0; i + 1 < mix.size(); i += 2) {
        n += mix[i] != 0 || mix[i + 1] != 0;
    }
    return n;
}

class MixedWav : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testgl::tempDir("wavfile");
        mixFile = dir + "/mix.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", mixFile.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);
        ASSERT_TRUE(FSOUND_Init(44100, 8, 0));
    }
    void TearDown() override { FSOUND_Close(); }

    std::vector<int16_t> closeAndCollect() {
        FSOUND_Close();
        return testwav::readRaw(mixFile);
    }

    std::string dir, mixFile;
};

TEST_F(MixedWav, RefusedHeadersAndPathsThatAreNotFilesGiveNullSamples) {
    for (const WavCase& c : wavCases()) {
        SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.shape.rate) + " Hz");
        const std::string path = dir + "/case.wav";
        writeBytes(path, wav(c.shape));
        FSOUND_SAMPLE* s = FSOUND_Sample_Load(FSOUND_FREE, path.c_str(), 0, 0, 0);
        EXPECT_EQ(s != nullptr, c.accepted);
        FSOUND_Sample_Free(s);
    }
    // A FIFO that nobody writes to would block an ordinary open for ever.
    ASSERT_EQ(mkfifo((dir + "/fifo.wav").c_str(), 0644), 0);
    ASSERT_EQ(symlink((dir + "/fifo.wav").c_str(), (dir + "/link.wav").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/folder.wav").c_str(), 0755), 0);
    for (const char* name : {"fifo.wav", "link.wav", "folder.wav"}) {
        EXPECT_EQ(FSOUND_Sample_Load(FSOUND_FREE, (dir + "/" + name).c_str(), 0, 0, 0), nullptr)
            << name;
    }
    EXPECT_EQ(FSOUND_Sample_Load(FSOUND_FREE, "/dev/zero", 0, 0, 0), nullptr);
}

TEST_F(MixedWav, ASecondSoundOnAChannelCutsTheFirst) {
    const std::string longWav = dir + "/long.wav", shortWav = dir + "/short.wav";
    ASSERT_TRUE(testwav::writeWav(longWav, testwav::square(20000, 1000)));
    ASSERT_TRUE(testwav::writeWav(shortWav, testwav::square(8000, 100)));
    FSOUND_SAMPLE* first = FSOUND_Sample_Load(FSOUND_FREE, longWav.c_str(), 0, 0, 0);
    FSOUND_SAMPLE* second = FSOUND_Sample_Load(FSOUND_FREE, shortWav.c_str(), 0, 0, 0);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(FSOUND_SetVolume(FSOUND_ALL, 255));
    // Both started before the mixer runs again: only the second may be heard.
    SDL_LockAudio();
    EXPECT_EQ(FSOUND_PlaySound(1, first), 1);
    EXPECT_EQ(FSOUND_PlaySound(1, second), 1);
    SDL_UnlockAudio();
    SDL_Delay(600);
    const std::vector<int16_t> mix = closeAndCollect();
    FSOUND_Sample_Free(first);
    FSOUND_Sample_Free(second);
    ASSERT_GT(mix.size(), 44100u) << "the driver wrote less than half a second";
    EXPECT_NEAR(testwav::peak(mix), 8000, 10);
    EXPECT_NEAR(static_cast<double>(soundingFrames(mix)), 4410.0, 100.0);
}

TEST_F(MixedWav, ChannelNumbersOutsideTheRangeStartNothing) {
    const std::string path = dir + "/tone.wav";
    ASSERT_TRUE(testwav::writeWav(path, testwav::square(10000, 100)));
    FSOUND_SAMPLE* s = FSOUND_Sample_Load(FSOUND_FREE, path.c_str(), 0, 0, 0);
    ASSERT_TRUE(s);
    ASSERT_TRUE(FSOUND_SetVolume(FSOUND_ALL, 255));
    for (int channel : {8, 99, -2, FSOUND_ALL}) {
        EXPECT_EQ(FSOUND_PlaySound(channel, s), -1) << channel;
    }
    SDL_Delay(200);
    FSOUND_Sample_Free(s);
    EXPECT_EQ(testwav::peak(closeAndCollect()), 0);
}

TEST_F(MixedWav, FreeChannelPicksOneThatIsNotPlaying) {
    const std::string path = dir + "/tone.wav";
    ASSERT_TRUE(testwav::writeWav(path, testwav::square(10000, 300)));
    FSOUND_SAMPLE* s = FSOUND_Sample_Load(FSOUND_FREE, path.c_str(), 0, 0, 0);
    ASSERT_TRUE(s);
    ASSERT_TRUE(FSOUND_SetVolume(FSOUND_ALL, 255));
    SDL_LockAudio();
    const int a = FSOUND_PlaySound(FSOUND_FREE, s);
    const int b = FSOUND_PlaySound(FSOUND_FREE, s);
    SDL_UnlockAudio();
    EXPECT_GE(a, 0);
    EXPECT_GE(b, 0);
    EXPECT_NE(a, b);
    SDL_Delay(400);
    // Two copies in step: twice the level.
    EXPECT_NEAR(testwav::peak(closeAndCollect()), 20000, 20);
    FSOUND_Sample_Free(s);
}

} // namespace
