// The two sound effects: format, length, loudness and the shape that makes each one
// sound like what it marks.
#include "tests/assets/decoded.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct SoundFile {
    const char* path;
    double minSeconds;
    double maxSeconds;
};

const SoundFile kSounds[] = {
    {"data/Boom.wav", 0.8, 1.5}, // explosion: about a second
    {"data/Heal.wav", 0.3, 0.8}, // chime: about half a second
};

double peakOf(const std::vector<double>& s, size_t from, size_t to) {
    double peak = 0.0;
    for (size_t i = from; i < to && i < s.size(); ++i)
        peak = std::max(peak, std::fabs(s[i]));
    return peak;
}

class SoundFiles : public ::testing::TestWithParam<SoundFile> {};

TEST_P(SoundFiles, Are16BitMonoAt44100HzLoudWithoutClippingAndEndSilent) {
    const assets_test::Sound s = assets_test::decodeWav(GetParam().path);
    ASSERT_TRUE(s.loaded) << GetParam().path << " is missing or not a WAV file";
    EXPECT_EQ(s.format, AUDIO_S16LSB);
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.rate, 44100);
    ASSERT_FALSE(s.samples.empty());
    EXPECT_GE(s.seconds(), GetParam().minSeconds);
    EXPECT_LE(s.seconds(), GetParam().maxSeconds);

    // Peak-normalised: loud, yet short of full scale.
    const double peak = peakOf(s.samples, 0, s.samples.size());
    EXPECT_GT(peak, 0.7);
    EXPECT_LT(peak, 0.99);
    // It fades out: the last 10 ms are near silence, so the end makes no click.
    const size_t tail = static_cast<size_t>(0.01 * s.rate);
    EXPECT_LT(peakOf(s.samples, s.samples.size() - tail, s.samples.size()), 0.02);
}

INSTANTIATE_TEST_SUITE_P(GameSounds, SoundFiles, ::testing::ValuesIn(kSounds),
                         [](const ::testing::TestParamInfo<SoundFile>& info) {
                             return std::string(info.param.path[5] == 'B' ? "Boom" : "Heal");
                         });

// Power spectrum of a Hann-windowed stretch of samples, one bin per rate/n Hz.
std::vector<double> spectrum(const std::vector<double>& s, size_t start, size_t n) {
    std::vector<double> power(n / 2, 0.0);
    for (size_t k = 0; k < n / 2; ++k) {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < n && start + i < s.size(); ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * i / (n - 1));
            const double a = 2.0 * kPi * k * i / n;
            re += w * s[start + i] * std::cos(a);
            im -= w * s[start + i] * std::sin(a);
        }
        power[k] = re * re + im * im;
    }
    return power;
}

double centroidHz(const std::vector<double>& power, int rate, size_t n) {
    double sum = 0.0, weighted = 0.0;
    for (size_t k = 0; k < power.size(); ++k) {
        sum += power[k];
        weighted += power[k] * k * static_cast<double>(rate) / n;
    }
    return sum > 0.0 ? weighted / sum : 0.0;
}

TEST(Explosion, StrikesAtOnceThenRumblesLowAndDecays) {
    const assets_test::Sound s = assets_test::decodeWav("data/Boom.wav");
    ASSERT_FALSE(s.samples.empty());
    const double peak = peakOf(s.samples, 0, s.samples.size());
    const auto at = [&](double seconds) { return static_cast<size_t>(seconds * s.rate); };
    // Sharp attack: the loudest part comes within the first 50 ms.
    EXPECT_GE(peakOf(s.samples, 0, at(0.05)), 0.9 * peak);
    // Decay: each later stretch is quieter than the one before.
    const double early = peakOf(s.samples, at(0.1), at(0.3));
    const double middle = peakOf(s.samples, at(0.3), at(0.6));
    const double late = peakOf(s.samples, at(0.6), at(0.9));
    EXPECT_GT(early, middle);
    EXPECT_GT(middle, late);
    EXPECT_GT(late, 0.01) << "the rumble should still be heard after half a second";
    // Rumble: once the blast has passed, most of the energy lies below 250 Hz.
    constexpr size_t kWindow = 4096;
    const std::vector<double> power = spectrum(s.samples, at(0.35), kWindow);
    double low = 0.0, all = 0.0;
    for (size_t k = 0; k < power.size(); ++k) {
        all += power[k];
        if (k * static_cast<double>(s.rate) / kWindow < 250.0)
            low += power[k];
    }
    EXPECT_GT(low / all, 0.5);
}

TEST(HealChime, IsBrightAndRisesInPitch) {
    const assets_test::Sound s = assets_test::decodeWav("data/Heal.wav");
    ASSERT_FALSE(s.samples.empty());
    constexpr size_t kWindow = 2048; // about 46 ms
    const double first = centroidHz(spectrum(s.samples, 0, kWindow), s.rate, kWindow);
    const double later = centroidHz(
        spectrum(s.samples, static_cast<size_t>(0.25 * s.rate), kWindow), s.rate, kWindow);
    EXPECT_GT(first, 800.0) << "a chime, not a thud";
    EXPECT_GT(later, first * 1.3) << "the pitch should rise";
}

// Energy above `fromHz` in a Hann-windowed stretch of n samples.
double bandEnergy(const std::vector<double>& s, size_t start, size_t n, int rate, double fromHz) {
    const std::vector<double> power = spectrum(s, start, n);
    double sum = 0.0;
    for (size_t k = static_cast<size_t>(std::ceil(fromHz * n / rate)); k < power.size(); ++k)
        sum += power[k];
    return sum;
}

TEST(HealChime, StepsFromNoteToNoteWithoutAClick) {
    // A jump in the waveform is broadband: above every partial of the chime (the highest
    // is below 6 kHz) only 16-bit rounding noise is left, and a click stands out of it.
    // The high band's energy in short windows is compared with its median over the sound.
    const assets_test::Sound s = assets_test::decodeWav("data/Heal.wav");
    ASSERT_FALSE(s.samples.empty());
    const size_t window = static_cast<size_t>(0.006 * s.rate);
    const size_t hop = window / 2;
    std::vector<double> energy;
    for (size_t start = 0; start + window <= s.samples.size(); start += hop)
        energy.push_back(bandEnergy(s.samples, start, window, s.rate, 9000.0));
    ASSERT_GT(energy.size(), 20u);
    std::vector<double> sorted = energy;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    ASSERT_GT(median, 0.0);
    const auto loudest = std::max_element(energy.begin(), energy.end());
    const double aboveDb = 10.0 * std::log10(*loudest / median);
    const double atMs = 1000.0 * (loudest - energy.begin()) * hop / s.rate;
    EXPECT_LT(aboveDb, 6.0) << "a click near " << atMs << " ms";
}

} // namespace
