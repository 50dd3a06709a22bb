// procedural.h -- the building blocks of the generated data: a seeded random source,
// lattice noise that can wrap around a tile, colours and a floating-point image.
#ifndef DODGECRATER_ASSETS_PROCEDURAL_H
#define DODGECRATER_ASSETS_PROCEDURAL_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace gen {

constexpr double kPi = 3.14159265358979323846;

// SplitMix64: small, fast and the same on every machine, so the data comes out
// byte for byte the same at every build.
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }

  private:
    std::uint64_t m_state;
};

// Mixes lattice coordinates and a seed into 32 well-spread bits.
inline std::uint32_t hash3(std::int32_t x, std::int32_t y, std::uint32_t seed) {
    std::uint32_t h = seed * 0x9E3779B1u;
    h ^= static_cast<std::uint32_t>(x) * 0x85EBCA77u;
    h = (h << 13) | (h >> 19);
    h ^= static_cast<std::uint32_t>(y) * 0xC2B2AE3Du;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// A value in [0, 1) for one lattice cell: per-brick or per-plank variation.
inline double cellRandom(int x, int y, std::uint32_t seed) {
    return (hash3(x, y, seed) >> 8) * (1.0 / 16777216.0);
}

inline int wrapIndex(int i, int period) {
    if ((period & (period - 1)) == 0)
        return i & (period - 1); // powers of two, the usual case, without a division
    int m = i % period;
    return m < 0 ? m + period : m;
}

inline double clamp01(double v) {
    return std::min(1.0, std::max(0.0, v));
}

inline double smoothstep(double edge0, double edge1, double x) {
    double t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0 - 2.0 * t);
}

inline double mix(double a, double b, double t) {
    return a + (b - a) * t;
}

inline double fract(double v) {
    return v - std::floor(v);
}

// Unit gradients evenly spread round the circle, for the lattice noise below.
struct GradientTable {
    static constexpr int kCount = 256;
    double gx[kCount];
    double gy[kCount];
    GradientTable() {
        for (int i = 0; i < kCount; ++i) {
            gx[i] = std::cos(2.0 * kPi * i / kCount);
            gy[i] = std::sin(2.0 * kPi * i / kCount);
        }
    }
};

inline const GradientTable& gradients() {
    static const GradientTable table;
    return table;
}

// Gradient noise on an integer lattice that repeats every periodX by periodY cells, so a
// texture built from it over a whole number of cells joins its own edges. Result in
// about [-1, 1].
inline double noise2(double x, double y, int periodX, int periodY, std::uint32_t seed) {
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const double dx = x - fx, dy = y - fy;
    // The cell's corners, wrapped into the period.
    const int x0 = wrapIndex(ix, periodX), y0 = wrapIndex(iy, periodY);
    const int x1 = x0 + 1 == periodX ? 0 : x0 + 1, y1 = y0 + 1 == periodY ? 0 : y0 + 1;
    const GradientTable& table = gradients();
    auto grad = [&](int cx, int cy, double ox, double oy) {
        const std::uint32_t k = (hash3(cx, cy, seed) >> 24) & (GradientTable::kCount - 1);
        return table.gx[k] * ox + table.gy[k] * oy;
    };
    const double n00 = grad(x0, y0, dx, dy);
    const double n10 = grad(x1, y0, dx - 1.0, dy);
    const double n01 = grad(x0, y1, dx, dy - 1.0);
    const double n11 = grad(x1, y1, dx - 1.0, dy - 1.0);
    const double ux = dx * dx * dx * (dx * (dx * 6.0 - 15.0) + 10.0);
    const double uy = dy * dy * dy * (dy * (dy * 6.0 - 15.0) + 10.0);
    return 1.41421356 * mix(mix(n00, n10, ux), mix(n01, n11, ux), uy);
}

// Octaves of noise2 over the unit tile [0,1)^2: cellsX by cellsY cells for the first
// octave, doubling each time, so every octave wraps with the tile.
inline double tileFbm(double u, double v, int cellsX, int cellsY, int octaves, std::uint32_t seed,
                      double gain = 0.5) {
    double sum = 0.0, amp = 1.0, norm = 0.0;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * noise2(u * cellsX, v * cellsY, cellsX, cellsY, seed + 101u * o);
        norm += amp;
        amp *= gain;
        cellsX *= 2;
        cellsY *= 2;
    }
    return sum / norm;
}

// Period of the lattice used for open-ended noise (the sky): far beyond any coordinate
// it is evaluated at, so it never visibly repeats.
constexpr int kOpenPeriod = 1 << 20;

// Octaves of open-ended noise whose fine octaves fade out once a sample spans more than
// about half a wavelength (`footprint` is the sample's size in the same units as x, y):
// distant, squeezed detail blurs instead of turning into speckle.
inline double filteredFbm(double x, double y, int octaves, double footprint, std::uint32_t seed,
                          double gain = 0.5) {
    double sum = 0.0, amp = 1.0, norm = 0.0, freq = 1.0;
    for (int o = 0; o < octaves; ++o) {
        const double keep = 1.0 - smoothstep(0.25, 0.6, freq * footprint);
        if (keep <= 0.0)
            break;
        sum += keep * amp * noise2(x * freq, y * freq, kOpenPeriod, kOpenPeriod, seed + 101u * o);
        norm += amp;
        amp *= gain;
        freq *= 2.0;
    }
    return norm > 0.0 ? sum / norm : 0.0;
}

struct Color {
    double r, g, b;
};

inline Color operator+(Color a, Color b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
inline Color operator*(Color a, double k) {
    return {a.r * k, a.g * k, a.b * k};
}
inline Color operator*(Color a, Color b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b};
}
inline Color mix(Color a, Color b, double t) {
    return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)};
}

// Colour from 0-255 components, as picked from a palette.
inline Color rgb255(int r, int g, int b) {
    return {r / 255.0, g / 255.0, b / 255.0};
}

// An RGBA picture in floating point, row 0 at the top as image files store it.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<double> pixels; // r, g, b, a per pixel, nominally 0..1

    Image(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4, 1.0) {}

    void set(int x, int y, Color c, double alpha = 1.0) {
        double* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = alpha;
    }

    Color get(int x, int y) const {
        const double* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

// A scalar field over a square tile that wraps at its edges: heights for relief shading.
struct Field {
    int size;
    std::vector<double> v;

    explicit Field(int n) : size(n), v(static_cast<size_t>(n) * n, 0.0) {}

    double& at(int x, int y) { return v[static_cast<size_t>(y) * size + x]; }
    double at(int x, int y) const { return v[static_cast<size_t>(y) * size + x]; }
    double wrapped(int x, int y) const { return at(wrapIndex(x, size), wrapIndex(y, size)); }
};

} // namespace gen

#endif
