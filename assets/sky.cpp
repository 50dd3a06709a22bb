// sky.cpp -- the island skybox: one scene (sky, clouds, sun, sea, islands) as a function
// of the view direction, sampled for each face through the direction every texel shows.
// Neighbouring faces therefore agree along their shared edges, and the horizon is the
// same level line all round.
#include "assets/generators.h"

namespace gen {

namespace {

struct Vec3 {
    double x, y, z;
};

double dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 normalize(Vec3 v) {
    const double len = std::sqrt(dot(v, v));
    return {v.x / len, v.y / len, v.z / len};
}

constexpr double kDeg = kPi / 180.0;

// Compass of the world: azimuth 0 is north (+x), 90 east (+y), 180 south, 270 west.
Vec3 fromAzimuth(double azimuthDeg, double elevationDeg) {
    const double a = azimuthDeg * kDeg, e = elevationDeg * kDeg;
    return {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
}

// The sun stands south-east, ahead and to the left of a player looking south.
const Vec3 kSun = fromAzimuth(150.0, 32.0);

const Color kHaze = rgb255(214, 226, 234);
const Color kSkyHorizon = rgb255(196, 218, 236);
const Color kSkyZenith = rgb255(48, 104, 192);
const Color kSeaHorizon = rgb255(92, 138, 160);
const Color kSeaDeep = rgb255(12, 52, 84);

// An island is a few overlapping mounds on the horizon, ridged by noise.
struct Mound {
    double azimuth;   // degrees
    double halfWidth; // degrees
    double height;    // degrees above the horizon
};

struct Island {
    Mound mounds[3];
    double haze; // 0 near and clear, 1 lost in haze
    std::uint32_t seed;
};

// Spread all round, so that each side face shows some; sorted from far to near so that
// nearer islands are painted over farther ones.
const Island kIslands[] = {
    {{{232, 6, 1.5}, {238, 4, 1.1}, {0, 0, 0}}, 0.62, 11},
    {{{62, 7, 1.9}, {70, 5, 1.4}, {0, 0, 0}}, 0.58, 12},
    {{{322, 9, 2.2}, {330, 6, 2.8}, {0, 0, 0}}, 0.52, 13},
    {{{160, 10, 2.6}, {152, 5, 2.0}, {0, 0, 0}}, 0.48, 14},
    {{{8, 14, 2.6}, {14, 7, 3.4}, {358, 6, 2.2}}, 0.42, 15},
    {{{276, 15, 3.4}, {284, 8, 4.6}, {266, 6, 2.9}}, 0.36, 16},
    {{{104, 18, 3.2}, {98, 8, 5.8}, {114, 7, 4.4}}, 0.30, 17},
    {{{198, 12, 2.9}, {202, 6, 4.2}, {190, 5, 3.1}}, 0.24, 18},
};

// Height above the horizon (degrees) of an island at an azimuth (degrees, any range).
double islandHeight(const Island& island, double azimuthDeg) {
    double h = 0.0;
    for (const Mound& m : island.mounds) {
        if (m.halfWidth <= 0.0)
            continue;
        double d = azimuthDeg - m.azimuth; // wrapped into -180..180 below
        d -= 360.0 * std::floor((d + 180.0) / 360.0);
        const double x = d / m.halfWidth;
        if (std::fabs(x) < 1.0)
            h = std::max(h, m.height * std::pow(1.0 - x * x, 1.3));
    }
    if (h <= 0.0)
        return 0.0;
    // Ridges and coves; the noise wraps once round the horizon.
    constexpr int kCells = 360; // one noise cell per degree of azimuth
    const double turn = fract(azimuthDeg / 360.0);
    double ridge = 0.0, amp = 0.5;
    for (int o = 0, cells = kCells; o < 3; ++o, cells *= 2, amp *= 0.5)
        ridge += amp * noise2(turn * cells, 0.5, cells, 1, island.seed + 31u * o);
    return h * (0.86 + 0.28 * ridge);
}

Color skyColour(Vec3 d) {
    const double up = std::max(0.0, d.z);
    Color c = mix(kSkyHorizon, kSkyZenith, std::pow(up, 0.5));
    const double toSun = std::max(0.0, dot(d, kSun));
    c = c + rgb255(255, 236, 200) * (0.22 * std::pow(toSun, 8.0) + 0.45 * std::pow(toSun, 160.0));
    c = mix(c, rgb255(255, 252, 240), smoothstep(0.99935, 0.99965, toSun));
    return c;
}

// Cloud cover on a layer above the sea, seen along d (d.z > 0); also returns its colour.
Color withClouds(Color sky, Vec3 d, double texel) {
    constexpr std::uint32_t kSeed = 4242;
    constexpr double kScale = 1.3; // noise cells per unit of the cloud layer
    constexpr double kLift = 0.08; // keeps the layer finite at the horizon
    const double k = 1.0 / (d.z + kLift);
    const double px = d.x * k * kScale + 5.3, py = d.y * k * kScale - 2.1;
    // How much of the layer one texel covers: grows fast towards the horizon.
    const double footprint = texel * kScale * k * k;
    const double banks = filteredFbm(px * 0.25, py * 0.25, 3, footprint * 0.25, kSeed + 1);
    const double n = filteredFbm(px, py, 7, footprint, kSeed);
    const double cover = smoothstep(0.02, 0.32, n + 0.35 * banks) * smoothstep(0.0, 0.09, d.z);
    if (cover <= 0.0)
        return sky;
    // Parts whose sunward side is denser lie in their own shadow.
    const double shiftX = kSun.x * 0.12, shiftY = kSun.y * 0.12;
    const double toward = filteredFbm(px + shiftX, py + shiftY, 5, footprint, kSeed);
    const double lit = clamp01(0.6 + (n - toward) * 3.0);
    const double toSun = std::max(0.0, dot(d, kSun));
    Color cloud = mix(rgb255(150, 160, 178), rgb255(252, 250, 246), lit);
    cloud = cloud + rgb255(255, 230, 190) * (0.25 * std::pow(toSun, 12.0) * (1.0 - cover));
    return mix(sky, cloud, 0.95 * cover);
}

struct IslandHit {
    Color colour;
    double cover; // 0..1, antialiased at the outline
};

// Higher than any island reaches, in degrees (ridges add at most 14 %): above it there
// is nothing to look up.
double islandCeiling() {
    double top = 0.0;
    for (const Island& island : kIslands)
        for (const Mound& m : island.mounds)
            top = std::max(top, m.height);
    return top * 1.15;
}
const double kIslandCeiling = islandCeiling();

// The island nearest to the viewer (painted last) wins where several overlap.
IslandHit islands(double azimuthDeg, double elevationDeg, double texelDeg) {
    Color c{0, 0, 0};
    double total = 0.0;
    if (elevationDeg > kIslandCeiling)
        return {c, total};
    const double sunAz = std::atan2(kSun.y, kSun.x) / kDeg;
    for (const Island& island : kIslands) {
        const double h = islandHeight(island, azimuthDeg);
        if (h <= 0.0)
            continue;
        const double cover =
            clamp01((h - elevationDeg) / texelDeg + 0.5) * clamp01(elevationDeg / texelDeg + 0.5);
        if (cover <= 0.0)
            continue;
        const double turn = fract(azimuthDeg / 360.0);
        const double rel = clamp01(elevationDeg / h);
        const double detail =
            noise2(turn * 1440.0, elevationDeg * 4.0, 1440, kOpenPeriod, island.seed + 7);
        const double patches =
            noise2(turn * 360.0, elevationDeg * 1.2, 360, kOpenPeriod, island.seed + 8);
        Color ground = mix(rgb255(38, 86, 40), rgb255(86, 128, 54), 0.5 + 0.5 * patches);
        ground = ground * (0.85 + 0.2 * detail);
        // Bare rock high on the tall islands.
        const double rock = smoothstep(0.62, 0.8, rel + 0.15 * detail) * smoothstep(3.5, 4.5, h);
        ground = mix(ground, rgb255(120, 110, 96), rock);
        // Slopes that face the sun are lighter.
        const double slope =
            islandHeight(island, azimuthDeg + 0.3) - islandHeight(island, azimuthDeg - 0.3);
        const double sunSide = std::sin((sunAz - azimuthDeg) * kDeg) > 0.0 ? 1.0 : -1.0;
        ground = ground * (0.9 + 0.25 * std::tanh(-slope * sunSide * 4.0));
        // A beach along the waterline.
        const double beach = 0.2 + 0.1 * noise2(turn * 720.0, 0.3, 720, 1, island.seed + 9);
        ground =
            mix(ground, rgb255(222, 206, 160), smoothstep(beach + texelDeg, beach, elevationDeg));
        ground = mix(ground, kHaze, island.haze);
        c = mix(c, ground, cover);
        total = total + (1.0 - total) * cover;
    }
    // c was laid over black, so it is already weighted by the total cover.
    return {total > 0.0 ? c * (1.0 / total) : c, total};
}

Color seaColour(Vec3 d, double azimuthDeg, double texel) {
    constexpr std::uint32_t kSeed = 777;
    constexpr double kScale = 9.0;  // wave cells per unit of sea surface
    constexpr double kLift = 0.015; // keeps the surface finite at the horizon
    const double depth = -d.z;
    Color c = mix(kSeaHorizon, kSeaDeep, std::pow(smoothstep(0.0, 1.0, depth), 0.45));
    const double k = 1.0 / (depth + kLift);
    const double px = d.x * k * kScale, py = d.y * k * kScale;
    const double footprint = texel * kScale * k * k;
    const double swell = filteredFbm(px * 0.5, py * 1.5, 5, footprint * 1.5, kSeed);
    const double chop = filteredFbm(px * 3.0, py * 3.0, 4, footprint * 3.0, kSeed + 1);
    c = c * (1.0 + 0.14 * swell + 0.06 * chop);
    // The sky mirrored at grazing angles.
    const double fresnel = std::pow(1.0 - depth, 5.0);
    c = mix(c, skyColour({d.x, d.y, depth}), 0.55 * fresnel);
    // The sun mirrored in the sea: a soft sheen round the mirror direction, and glints
    // on the wave crests spread further out.
    const double mirrored = std::max(0.0, dot({d.x, d.y, depth}, kSun));
    const double sparkle = smoothstep(0.25, 0.5, chop + 0.5 * swell);
    c = c + rgb255(255, 244, 214) *
                (0.25 * std::pow(mirrored, 40.0) + 0.8 * std::pow(mirrored, 25.0) * sparkle);
    // Islands reflected near the shore, broken up by the waves.
    const double elevationDeg = std::asin(std::min(1.0, depth)) / kDeg;
    const IslandHit shore = islands(azimuthDeg + 0.15 * chop, elevationDeg, 0.4);
    c = mix(c, shore.colour * 0.55 + c * 0.45, 0.6 * shore.cover);
    return c;
}

// Everything seen from the skybox's centre along the unit direction d.
Color scene(Vec3 d, double texel) {
    const double azimuthDeg = std::atan2(d.y, d.x) / kDeg;
    const double elevationDeg = std::asin(std::max(-1.0, std::min(1.0, d.z))) / kDeg;
    Color c;
    if (d.z >= 0.0) {
        c = withClouds(skyColour(d), d, texel);
        c = mix(c, kHaze, std::exp(-d.z * 30.0) * 0.7);
        const IslandHit land = islands(azimuthDeg, elevationDeg, texel / kDeg);
        c = mix(c, land.colour, land.cover);
    } else {
        c = seaColour(d, azimuthDeg, texel);
        c = mix(c, kHaze, std::exp(d.z * 60.0) * 0.7);
    }
    return c;
}

// The point of the face (on the cube of half-size 1) that shows texture coordinate (s, t),
// following the skybox's drawing: each face's corners at (0,1), (0,0), (1,0), (1,1).
Vec3 facePoint(SkyFace face, double s, double t) {
    const double a = 2.0 * s - 1.0, b = 2.0 * t - 1.0;
    switch (face) {
    case SkyFace::East:
        return {-a, 1.0, b};
    case SkyFace::North:
        return {1.0, a, b};
    case SkyFace::West:
        return {a, -1.0, b};
    case SkyFace::South:
        return {-1.0, -a, b};
    case SkyFace::Up:
        return {b, -a, 1.0};
    case SkyFace::Down:
        return {b, -a, -1.0};
    }
    return {0.0, 0.0, 1.0};
}

} // namespace

Image makeSkyFace(SkyFace face, int size) {
    // The edge texels sit exactly on the face's edges (s = 0 and s = 1), so the two faces
    // meeting there hold the very same colours, and clamped sampling shows no seam.
    const double step = 1.0 / (size - 1);
    const double texel = 0.5 * kPi * step; // angle of one texel at a face's centre, radians
    Image img(size, size);
    for (int y = 0; y < size; ++y) {
        const double t = 1.0 - y * step; // image row 0 is the top, uploaded last: t = 1
        for (int x = 0; x < size; ++x)
            img.set(x, y, scene(normalize(facePoint(face, x * step, t)), texel));
    }
    return img;
}

} // namespace gen
