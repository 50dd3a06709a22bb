// surfaces.cpp -- the textures of things in the arena: floor, walls, crate, rocket,
// flames, and the icon made from the crate.
#include "assets/generators.h"

namespace gen {

namespace {

// Light of the baked relief, from the picture's upper left (image y grows downwards).
struct Light {
    double x, y, z;
};
constexpr Light kLight = {-0.48, -0.56, 0.675};

// Lambert factor of a relief `h` at (x, y) relative to a flat surface, plus a glint on
// slopes that face the light. `steep` scales heights to slopes.
struct Relief {
    double diffuse;
    double glint;
};

Relief relief(const Field& h, int x, int y, double steep) {
    const double gx = (h.wrapped(x + 1, y) - h.wrapped(x - 1, y)) * 0.5 * steep;
    const double gy = (h.wrapped(x, y + 1) - h.wrapped(x, y - 1)) * 0.5 * steep;
    const double len = std::sqrt(gx * gx + gy * gy + 1.0);
    const double d = (-gx * kLight.x - gy * kLight.y + kLight.z) / len;
    return {d - kLight.z, std::pow(std::max(0.0, d), 24.0)};
}

// Box blur of a wrapping field; the difference to the original shows creases that
// light hardly reaches.
Field blurred(const Field& h, int radius) {
    Field tmp(h.size), out(h.size);
    const double norm = 1.0 / (2 * radius + 1);
    for (int y = 0; y < h.size; ++y)
        for (int x = 0; x < h.size; ++x) {
            double s = 0.0;
            for (int k = -radius; k <= radius; ++k)
                s += h.wrapped(x + k, y);
            tmp.at(x, y) = s * norm;
        }
    for (int y = 0; y < h.size; ++y)
        for (int x = 0; x < h.size; ++x) {
            double s = 0.0;
            for (int k = -radius; k <= radius; ++k)
                s += tmp.wrapped(x, y + k);
            out.at(x, y) = s * norm;
        }
    return out;
}

// Albedo lit by its relief: diffuse light, an occlusion term and a touch of glint.
Image shade(const std::vector<Color>& albedo, const Field& h, double steep, double occlusion,
            double glint) {
    const int n = h.size;
    const Field soft = blurred(h, 4);
    Image img(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const Relief r = relief(h, x, y, steep);
            const double ao = clamp01(1.0 - occlusion * std::max(0.0, soft.at(x, y) - h.at(x, y)));
            const double light = (0.92 + 0.9 * r.diffuse) * ao;
            Color c = albedo[static_cast<size_t>(y) * n + x] * light;
            c = c + Color{1.0, 1.0, 1.0} * (glint * r.glint);
            img.set(x, y, c);
        }
    return img;
}

// Texel centre of index i on a tile of n texels, in [0, 1).
double centre(int i, int n) {
    return (i + 0.5) / n;
}

} // namespace

Image makeFloorPlate(int size) {
    constexpr int kCells = 8; // tread lozenges per tile edge
    constexpr std::uint32_t kSeed = 91;
    Field h(size);
    std::vector<Color> albedo(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double u = centre(x, size), v = centre(y, size);
            // Diamond tread: lozenges turned +-45 degrees in a checkerboard. No seam or
            // border marks the tile, so the plate runs on without a visible grid.
            const double cu = u * kCells, cv = v * kCells;
            const int ci = static_cast<int>(cu), cj = static_cast<int>(cv);
            const double lx = fract(cu) - 0.5, ly = fract(cv) - 0.5;
            const double o = ((ci + cj) & 1) ? 1.0 : -1.0;
            const double a = (lx + o * ly) * 0.70710678, b = (-o * lx + ly) * 0.70710678;
            const double q = (a / 0.36) * (a / 0.36) + (b / 0.09) * (b / 0.09);
            const double raised = 0.55 * smoothstep(1.0, 0.45, q);
            const double pits = 0.04 * tileFbm(u, v, 16, 16, 3, kSeed + 7);
            h.at(x, y) = raised + pits;

            // Brushed streaks run along x; soft blotches of wear and dirt over the plate,
            // and the worn tops of the lozenges are brighter.
            const double streak = tileFbm(u, v, 2, 96, 3, kSeed + 1);
            const double scratches = tileFbm(u, v, 6, 160, 2, kSeed + 2);
            const double dirt = smoothstep(-0.2, 0.7, tileFbm(u, v, 2, 2, 5, kSeed + 3));
            const double grey = 0.50 + 0.07 * streak + 0.035 * scratches - 0.06 * dirt +
                                0.06 * smoothstep(0.6, 0.2, q);
            const Color tint = {0.95, 0.97, 1.0};
            albedo[static_cast<size_t>(y) * size + x] =
                tint * grey + Color{0.015, 0.01, 0.0} * dirt;
        }
    return shade(albedo, h, 0.9, 1.1, 0.22);
}

Image makeBrickWall(int size) {
    constexpr int kRows = 8;        // courses per tile
    constexpr int kBricks = 4;      // bricks per course
    constexpr double kMortar = 2.4; // half-width of a mortar joint, texels
    constexpr std::uint32_t kSeed = 313;
    const Color palette[] = {rgb255(150, 66, 44), rgb255(168, 84, 52), rgb255(128, 58, 42),
                             rgb255(142, 76, 56), rgb255(110, 52, 40), rgb255(160, 96, 64)};
    const Color mortar = rgb255(170, 162, 148);
    Field h(size);
    std::vector<Color> albedo(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double u = centre(x, size), v = centre(y, size);
            // The tile's edges cut through the middle of bricks, not along joints.
            const double by = v * kRows + 0.5;
            const int row = wrapIndex(static_cast<int>(by), kRows);
            const double bx = u * kBricks + ((row & 1) ? 0.75 : 0.25);
            const int col = wrapIndex(static_cast<int>(std::floor(bx)), kBricks);
            const double fx = fract(bx), fy = fract(by);
            const double ex = std::min(fx, 1.0 - fx) * size / kBricks;
            const double ey = std::min(fy, 1.0 - fy) * size / kRows;
            const double jitter = 0.8 * tileFbm(u, v, 32, 32, 2, kSeed + 1);
            const double inside = std::min(ex, ey) - kMortar - jitter;
            const double brick = smoothstep(0.0, 2.5, inside);

            const double pick = cellRandom(col, row, kSeed);
            const Color base = palette[static_cast<int>(pick * 6.0) % 6];
            const double mottle = tileFbm(u, v, 8, 16, 4, kSeed + 2);
            const double grit = tileFbm(u, v, 64, 64, 2, kSeed + 3);
            const double shadeOf = 0.9 + 0.2 * cellRandom(col, row, kSeed + 9);
            const Color brickColour = base * (shadeOf + 0.18 * mottle + 0.08 * grit);
            const Color mortarColour = mortar * (0.92 + 0.1 * grit);
            albedo[static_cast<size_t>(y) * size + x] = mix(mortarColour, brickColour, brick);
            h.at(x, y) = brick * (1.0 + 0.12 * mottle) + 0.15 * grit;
        }
    return shade(albedo, h, 0.7, 0.9, 0.05);
}

namespace {

// One piece of wood on the crate face: where its grain runs and how it is coloured.
struct Plank {
    int id;        // for per-plank variation
    double along;  // coordinate along the grain, in face units
    double across; // coordinate across the grain
    double height; // top surface height of the piece
    double edge;   // distance to the piece's border, in texels
};

Color woodColour(const Plank& p, std::uint32_t seed) {
    const double offset = cellRandom(p.id, 0, seed) * 7.0;
    const double warp =
        0.9 * noise2(p.along * 2.0 + offset, p.across * 5.0, kOpenPeriod, kOpenPeriod, seed + 1);
    const double rings = 0.5 + 0.5 * std::sin(2.0 * kPi * (p.across * 11.0 + warp + offset));
    const double fibre =
        noise2(p.along * 4.0, p.across * 90.0 + offset, kOpenPeriod, kOpenPeriod, seed + 2);
    const double knotNoise =
        noise2(p.along * 1.3 + offset, p.across * 1.3, kOpenPeriod, kOpenPeriod, seed + 3);
    const Color light = rgb255(196, 148, 88), dark = rgb255(136, 88, 46);
    const double tone = 0.88 + 0.24 * cellRandom(p.id, 1, seed);
    const double t =
        clamp01(0.55 + 0.3 * rings + 0.15 * fibre - 0.2 * smoothstep(0.45, 0.8, knotNoise));
    return mix(dark, light, t) * tone;
}

} // namespace

Image makeCrate(int size) {
    constexpr double kFrame = 0.13; // width of the border planks, face units
    constexpr double kBrace = 0.12; // width of the diagonal brace
    constexpr int kBoards = 4;      // boards filling the inside
    constexpr double kNailR = 2.4;  // nail head radius, texels
    constexpr std::uint32_t kSeed = 3303;
    const double px = 1.0 / size;
    Field h(size);
    std::vector<Color> albedo(static_cast<size_t>(size) * size);

    // Nail heads: two at each end of the border planks and one at each end of the brace.
    std::vector<std::pair<double, double>> nails;
    for (double a : {kFrame * 0.5, 1.0 - kFrame * 0.5})
        for (double b : {kFrame * 0.28, kFrame * 0.72, 1.0 - kFrame * 0.28, 1.0 - kFrame * 0.72}) {
            nails.push_back({a, b});
        }
    for (double a : {0.5 - 0.12, 0.5 + 0.12})
        for (double b : {kFrame * 0.5, 1.0 - kFrame * 0.5})
            nails.push_back({a, b});
    nails.push_back({kFrame + 0.06, 1.0 - kFrame - 0.06});
    nails.push_back({1.0 - kFrame - 0.06, kFrame + 0.06});

    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double u = centre(x, size), v = centre(y, size);
            Plank p{};
            const bool sideFrame = u < kFrame || u > 1.0 - kFrame;
            const bool endFrame = !sideFrame && (v < kFrame || v > 1.0 - kFrame);
            if (sideFrame) {
                const double lo = u < kFrame ? 0.0 : 1.0 - kFrame;
                p = {u < kFrame ? 0 : 1, v, u - lo, 1.0,
                     std::min({u - lo, lo + kFrame - u, v, 1.0 - v}) / px};
            } else if (endFrame) {
                const double lo = v < kFrame ? 0.0 : 1.0 - kFrame;
                p = {v < kFrame ? 2 : 3, u, v - lo, 0.95,
                     std::min({v - lo, lo + kFrame - v, u - kFrame, 1.0 - kFrame - u}) / px};
            } else {
                // The brace runs from the inner bottom-left corner to the inner top-right.
                const double ax = kFrame, ay = 1.0 - kFrame, bx = 1.0 - kFrame, by = kFrame;
                const double dx = bx - ax, dy = by - ay, len = std::sqrt(dx * dx + dy * dy);
                const double along = ((u - ax) * dx + (v - ay) * dy) / len;
                const double across = ((u - ax) * dy - (v - ay) * dx) / len;
                if (std::fabs(across) < kBrace * 0.5) {
                    p = {4, along, across, 0.7, (kBrace * 0.5 - std::fabs(across)) / px};
                } else {
                    const double inner = (u - kFrame) / (1.0 - 2.0 * kFrame) * kBoards;
                    const int board = std::min(kBoards - 1, static_cast<int>(inner));
                    const double f = fract(inner);
                    const double boardWidth = (1.0 - 2.0 * kFrame) / kBoards;
                    const double edge = std::min(std::min(f, 1.0 - f) * boardWidth / px,
                                                 std::fabs(std::fabs(across) - kBrace * 0.5) / px);
                    p = {5 + board, v, f * boardWidth, 0.35, edge};
                    const double edgeToFrame =
                        std::min({u - kFrame, 1.0 - kFrame - u, v - kFrame, 1.0 - kFrame - v}) / px;
                    p.edge = std::min(p.edge, edgeToFrame + 1.0);
                }
            }
            Color c = woodColour(p, kSeed);
            // Planks are bevelled; a dark gap lies between neighbours.
            const double bevel = smoothstep(0.0, 3.0, p.edge);
            double height = p.height * (0.35 + 0.65 * bevel);
            c = c * (0.45 + 0.55 * smoothstep(0.0, 1.5, p.edge));
            // Weathered darker rim around the whole face, where faces of the crate meet.
            const double rim = std::min(std::min(u, 1.0 - u), std::min(v, 1.0 - v)) / px;
            c = c * (0.72 + 0.28 * smoothstep(0.0, 5.0, rim));

            for (const auto& n : nails) {
                const double ddx = (u - n.first) / px, ddy = (v - n.second) / px;
                const double r = std::sqrt(ddx * ddx + ddy * ddy) / kNailR;
                if (r < 1.3) {
                    const double head = smoothstep(1.15, 0.85, r);
                    c = mix(c, rgb255(70, 70, 74) * (1.0 - 0.3 * r), head);
                    height += 0.25 * std::sqrt(std::max(0.0, 1.0 - r * r));
                }
            }
            albedo[static_cast<size_t>(y) * size + x] = c;
            h.at(x, y) = height;
        }
    return shade(albedo, h, 1.4, 1.6, 0.12);
}

Image makeFlames(int size, bool healing) {
    const std::uint32_t seed = healing ? 2202 : 1101;
    // Palette from the coolest to the hottest part; even the coolest stays bright.
    const Color warm[] = {rgb255(236, 96, 14), rgb255(252, 150, 26), rgb255(255, 206, 64),
                          rgb255(255, 240, 160)};
    const Color cool[] = {rgb255(22, 150, 178), rgb255(38, 206, 190), rgb255(104, 240, 206),
                          rgb255(190, 255, 232)};
    const Color* pal = healing ? cool : warm;
    Image img(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double u = centre(x, size);
            const double v = 1.0 - centre(y, size); // 0 at the bottom, where flames rise from
            // Tongues of varying height, bent by turbulence; everything wraps round in u,
            // where the pickup's quadrics join the image's left and right edges.
            const double wu = u + 0.05 * tileFbm(u, v, 4, 4, 3, seed + 1);
            const double wv = v - 0.12 * tileFbm(u, v, 3, 3, 3, seed + 2);
            const double tongue = 0.45 + 0.22 * tileFbm(wu, 0.37, 6, 1, 3, seed);
            const double body = 1.0 - smoothstep(tongue - 0.35, tongue + 0.08, wv);
            // Taller, thinner licks here and there.
            const double lick = 0.62 + 0.3 * tileFbm(wu, 0.71, 9, 1, 2, seed + 3);
            const double where = smoothstep(-0.05, 0.3, tileFbm(wu, 0.13, 5, 1, 2, seed + 4));
            const double licks = 0.8 * where * (1.0 - smoothstep(lick - 0.3, lick + 0.04, wv));
            // Rising wisps over the flames.
            const double wisps = 0.35 * smoothstep(0.05, 0.5, tileFbm(wu, wv, 8, 2, 3, seed + 5));
            double heat = std::max(body, licks) + wisps * (1.0 - body);
            heat += 0.1 * tileFbm(u, v, 16, 8, 2, seed + 6);
            heat = clamp01(heat);
            const double t = heat * 3.0;
            const int i = std::min(2, static_cast<int>(t));
            img.set(x, y, mix(pal[i], pal[i + 1], smoothstep(0.0, 1.0, t - i)));
        }
    return img;
}

namespace {

// Baked light round a quadric piece: brighter on one side, so the spin shows.
double roundLight(double s) {
    return 0.86 + 0.14 * std::cos(2.0 * kPi * (s - 0.2));
}

// A dark line of width w (in texture units) centred on c, with c on a periodic axis of period 1.
double seam(double a, double c, double w) {
    double d = std::fabs(a - c);
    d = std::min(d, 1.0 - d);
    return 1.0 - smoothstep(w * 0.5, w, d);
}

const Color kPaintRed = rgb255(200, 30, 26);
const Color kPaintWhite = rgb255(232, 232, 226);
const Color kPanelLine = rgb255(60, 60, 64);

} // namespace

Image makeRocketNose(int size) {
    Image img(size, size);
    const double px = 1.0 / size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double s = centre(x, size), t = 1.0 - centre(y, size);
            Color c = kPaintRed;
            if (t < 0.12)
                c = kPaintWhite;
            c = mix(c, kPanelLine, seam(t, 0.12, 2.5 * px));
            // Polished steel tip.
            const double tip = smoothstep(0.76, 0.8, t);
            c = mix(c, rgb255(180, 186, 194) * (0.8 + 0.25 * t), tip);
            // Two portholes on opposite sides.
            for (double ps : {0.25, 0.75}) {
                const double ds = (s - ps) / 0.055, dt = (t - 0.36) / 0.075;
                const double r = std::sqrt(ds * ds + dt * dt);
                c = mix(c, rgb255(200, 204, 210), smoothstep(1.05, 0.95, r));
                c = mix(c,
                        rgb255(30, 60, 110) + Color{0.3, 0.3, 0.3} * smoothstep(0.5, 0.0, r - 0.3),
                        smoothstep(0.8, 0.7, r));
            }
            img.set(x, y, c * roundLight(s));
        }
    return img;
}

Image makeRocketBody(int size) {
    Image img(size, size);
    const double px = 1.0 / size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double s = centre(x, size), t = 1.0 - centre(y, size);
            Color c = kPaintWhite;
            // Roll pattern: alternate black and white quarters in a band.
            if (t > 0.42 && t < 0.62 && (static_cast<int>(s * 4.0) & 1))
                c = rgb255(28, 28, 32);
            if ((t > 0.84 && t < 0.93) || (t > 0.14 && t < 0.2))
                c = kPaintRed;
            // Panel seams around and along, with rivets on the round ones.
            double line = std::max(seam(t, 0.31, 2.0 * px), seam(t, 0.72, 2.0 * px));
            for (int k = 0; k < 4; ++k)
                line = std::max(line, seam(s, 0.125 + 0.25 * k, 2.0 * px) * (t < 0.84 ? 1.0 : 0.0));
            c = mix(c, kPanelLine, 0.8 * line);
            for (double ring : {0.28, 0.75}) {
                const double cell = fract(s * 24.0) - 0.5;
                const double dt = (t - ring) * size / 1.6, ds = cell * size / 24.0 / 1.6;
                const double r = std::sqrt(ds * ds + dt * dt);
                c = mix(c, rgb255(150, 150, 156), smoothstep(1.2, 0.8, r));
            }
            // Soot from the motor on the narrow rear end.
            c = c * (0.6 + 0.4 * smoothstep(0.0, 0.3, t));
            img.set(x, y, c * roundLight(s));
        }
    return img;
}

Image makeRocketTail(int size) {
    Image img(size, size);
    const double px = 1.0 / size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double s = centre(x, size), t = 1.0 - centre(y, size);
            const double brushed = noise2(s * 8.0, t * 64.0, 8, kOpenPeriod, 77);
            Color c = rgb255(76, 80, 88) * (1.0 + 0.08 * brushed);
            // Four red fins painted along the tail.
            for (int k = 0; k < 4; ++k)
                c = mix(c, kPaintRed * 0.9, seam(s, 0.25 * k, 0.09));
            c = mix(c, rgb255(30, 30, 34), seam(t, 0.5, 2.0 * px));
            c = c * (0.5 + 0.5 * smoothstep(0.0, 0.45, t)); // scorched at the nozzle end
            img.set(x, y, c * roundLight(s));
        }
    return img;
}

Image makeRocketMotor(int size) {
    Image img(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double dx = centre(x, size) - 0.5, dy = centre(y, size) - 0.5;
            const double r = 2.0 * std::sqrt(dx * dx + dy * dy); // 1 at the disk's edge
            const double angle = std::atan2(dy, dx);
            Color c;
            if (r > 0.84) {
                // Steel mounting ring with eight bolts.
                c = rgb255(128, 132, 140) * (0.85 + 0.15 * std::cos(angle - 2.3));
                const double boltAngle = fract(angle / (2.0 * kPi) * 8.0) - 0.5;
                const double bx = boltAngle * 2.0 * kPi * 0.92 / 8.0, by = r - 0.92;
                const double br = std::sqrt(bx * bx + by * by) / 0.045;
                c = mix(c, rgb255(50, 50, 56), smoothstep(1.1, 0.8, br));
            } else {
                // Dark bell with machined rings, a soot-black throat and a last glow.
                const double rings = 0.5 + 0.5 * std::sin(r * 60.0);
                c = rgb255(44, 44, 48) * (0.8 + 0.25 * rings);
                c = mix(c, rgb255(12, 10, 10), smoothstep(0.6, 0.45, r));
                c = c + rgb255(200, 70, 10) * (0.55 * smoothstep(0.3, 0.0, r));
                c = mix(c, rgb255(20, 20, 22), smoothstep(0.78, 0.84, r)); // lip under the ring
            }
            img.set(x, y, c);
        }
    return img;
}

Image makeIcon(int size) {
    constexpr int kTexture = 128; // crate picture sampled for the icon's faces
    constexpr int kSuper = 4;     // samples per pixel edge, for smooth outlines
    const double kCos30 = std::sqrt(3.0) / 2.0;
    const Image crate = makeCrate(kTexture);
    auto sample = [&](double u, double v) {
        const int x = std::min(kTexture - 1, std::max(0, static_cast<int>(u * kTexture)));
        const int y = std::min(kTexture - 1, std::max(0, static_cast<int>(v * kTexture)));
        return crate.get(x, y);
    };
    const double scale = size * 0.47; // cube spans 2 units high
    Image img(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            Color sum{0, 0, 0};
            double cover = 0.0;
            for (int j = 0; j < kSuper; ++j)
                for (int i = 0; i < kSuper; ++i) {
                    const double sx = (x + (i + 0.5) / kSuper - size * 0.5) / scale;
                    const double sy = -(y + (j + 0.5) / kSuper - size * 0.5) / scale;
                    // Isometric view from (+x, +y, +z): screen x = (X - Y) cos 30,
                    // screen y = Z - (X + Y) / 2; the faces X = 1, Y = 1 and Z = 1 show.
                    const double tx = (sx / kCos30 + 2.0 * (1.0 - sy)) * 0.5;
                    const double ty = (2.0 * (1.0 - sy) - sx / kCos30) * 0.5;
                    auto in = [](double a) { return a >= 0.0 && a <= 1.0; };
                    if (in(tx) && in(ty)) {
                        sum = sum + sample(tx, ty) * 1.08;
                        cover += 1.0;
                        continue;
                    }
                    const double yR = 1.0 - sx / kCos30, zR = sy + (1.0 + yR) * 0.5;
                    if (in(yR) && in(zR)) {
                        sum = sum + sample(1.0 - yR, 1.0 - zR) * 0.62;
                        cover += 1.0;
                        continue;
                    }
                    const double xL = 1.0 + sx / kCos30, zL = sy + (xL + 1.0) * 0.5;
                    if (in(xL) && in(zL)) {
                        sum = sum + sample(xL, 1.0 - zL) * 0.86;
                        cover += 1.0;
                    }
                }
            if (cover > 0.0)
                img.set(x, y, sum * (1.0 / cover), cover / (kSuper * kSuper));
            else
                img.set(x, y, {0, 0, 0}, 0.0);
        }
    return img;
}

} // namespace gen
