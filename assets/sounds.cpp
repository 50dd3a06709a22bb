// sounds.cpp -- the two sound effects: an explosion for a rocket hit and a rising chime
// for the heal pickup, synthesised sample by sample.
#include "assets/generators.h"

namespace gen {

namespace {

constexpr double kPeak = 0.89; // of full scale: loud, with headroom against clipping

void normalise(std::vector<double>& samples) {
    double peak = 0.0;
    for (double s : samples)
        peak = std::max(peak, std::fabs(s));
    if (peak > 0.0)
        for (double& s : samples)
            s *= kPeak / peak;
}

// Raised-cosine fade to silence over the last `seconds`, so the sound ends without a click.
void fadeOut(std::vector<double>& samples, double seconds) {
    const size_t n = std::min(samples.size(), static_cast<size_t>(seconds * kSampleRate));
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / n; // 0 at the end, 1 where the fade starts
        samples[samples.size() - 1 - i] *= 0.5 - 0.5 * std::cos(kPi * t);
    }
}

// One-pole low-pass filter step with cut-off `hz`.
struct LowPass {
    double state = 0.0;
    double step(double in, double hz) {
        const double a = 1.0 - std::exp(-2.0 * kPi * hz / kSampleRate);
        state += a * (in - state);
        return state;
    }
};

// Removes the slow drift that filtered brown noise leaves (a high-pass near 15 Hz), so
// the waveform swings evenly about zero.
void blockDc(std::vector<double>& samples) {
    constexpr double kPole = 0.998;
    double previousIn = 0.0, previousOut = 0.0;
    for (double& s : samples) {
        const double out = s - previousIn + kPole * previousOut;
        previousIn = s;
        previousOut = out;
        s = out;
    }
}

} // namespace

std::vector<double> makeExplosionSound() {
    constexpr double kSeconds = 1.1;
    Rng rng(0xB00Bu);
    std::vector<double> out(static_cast<size_t>(kSeconds * kSampleRate));
    LowPass body, bodySecond, rumble, rumbleSecond;
    double brown = 0.0, phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double white = rng.uniform(-1.0, 1.0);

        // Crack: a few milliseconds of unfiltered noise.
        const double crack = white * std::exp(-t / 0.006);

        // Body: noise whose brightness closes from a bright blast to a dull roar.
        const double cutoff = 180.0 + 5200.0 * std::exp(-t / 0.07);
        const double roar = bodySecond.step(body.step(white, cutoff), cutoff) *
                            std::exp(-t / 0.28) * (1.0 - std::exp(-t / 0.002));

        // Rumble: deep filtered brown noise under a falling sub tone.
        brown = 0.995 * brown + 0.05 * white;
        const double deep = rumbleSecond.step(rumble.step(brown, 140.0), 140.0);
        const double freq = 34.0 + 30.0 * std::exp(-t / 0.18);
        phase += 2.0 * kPi * freq / kSampleRate;
        const double sub = std::sin(phase);
        const double rumbleEnv = (1.0 - std::exp(-t / 0.012)) * std::exp(-t / 0.42);

        out[i] = 0.9 * crack + 3.2 * roar + (9.0 * deep + 0.45 * sub) * rumbleEnv;
    }
    blockDc(out);
    fadeOut(out, 0.3);
    normalise(out);
    return out;
}

std::vector<double> makeHealSound() {
    constexpr double kSeconds = 0.55;
    // A rising major arpeggio (C6, E6, G6, C7), one note every 70 ms.
    const double notes[] = {1046.50, 1318.51, 1567.98, 2093.00};
    constexpr double kNoteGap = 0.07; // seconds
    constexpr double kAttack = 0.005; // seconds
    std::vector<double> out(static_cast<size_t>(kSeconds * kSampleRate));
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        double v = 0.0;
        for (int n = 0; n < 4; ++n) {
            const double start = n * kNoteGap;
            if (t < start)
                continue;
            const double u = t - start;
            // Each note swells in over a raised cosine, whose slope starts at zero like
            // the note's own sine: the step from note to note has no corner in the
            // waveform, and so no click.
            const double attack = u < kAttack ? 0.5 - 0.5 * std::cos(kPi * u / kAttack) : 1.0;
            const double env = attack * std::exp(-u / 0.16);
            const double f = notes[n];
            // Bell-like: the fundamental with a soft octave and a faint inharmonic shimmer.
            v += env * (std::sin(2.0 * kPi * f * u) + 0.35 * std::sin(2.0 * kPi * 2.0 * f * u) +
                        0.12 * std::sin(2.0 * kPi * 2.76 * f * u));
        }
        // A quiet sweep underneath that rises with the notes.
        const double sweepPhase = 2.0 * kPi * (600.0 * t + 0.5 * 2400.0 * t * t);
        v += 0.25 * std::sin(sweepPhase) * std::exp(-t / 0.25) * (1.0 - std::exp(-t / 0.01));
        out[i] = v;
    }
    fadeOut(out, 0.06);
    normalise(out);
    return out;
}

} // namespace gen
