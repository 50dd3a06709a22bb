// What the pictures must do in the game: the arena textures repeat without seams, the
// six sky faces meet without seams, the flame texels are all bright flame colours, and
// islands stand on every side of the horizon.
#include "tests/assets/decoded.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using assets_test::Picture;

int channelDiff(const std::uint8_t* a, const std::uint8_t* b) {
    int d = 0;
    for (int c = 0; c < 3; ++c)
        d += std::abs(a[c] - b[c]);
    return d;
}

// Mean difference between column x and column x + 1 (wrapping to column 0), or between
// row y and row y + 1 when `rows` is set.
double pairDiff(const Picture& p, int i, bool rows) {
    const int n = rows ? p.width : p.height;
    const int limit = rows ? p.height : p.width;
    const int j = (i + 1) % limit;
    double sum = 0.0;
    for (int k = 0; k < n; ++k)
        sum += rows ? channelDiff(p.at(k, i), p.at(k, j)) : channelDiff(p.at(i, k), p.at(j, k));
    return sum / n;
}

class Tiling : public ::testing::TestWithParam<const char*> {};

// Repeated over the arena, the last column meets the first and the last row the first:
// that join must be no harsher than neighbouring columns or rows inside the picture.
TEST_P(Tiling, WrapEdgeIsNoHarsherThanInside) {
    const Picture p = assets_test::decode(GetParam());
    ASSERT_GT(p.width, 0);
    for (bool rows : {false, true}) {
        SCOPED_TRACE(rows ? "top meets bottom" : "left meets right");
        const int n = rows ? p.height : p.width;
        std::vector<double> inside;
        for (int i = 0; i + 1 < n; ++i)
            inside.push_back(pairDiff(p, i, rows));
        std::sort(inside.begin(), inside.end());
        const double typical = inside[inside.size() / 2];
        const double wrap = pairDiff(p, n - 1, rows);
        EXPECT_LE(wrap, 1.5 * typical + 2.0) << "typical " << typical;
        EXPECT_LE(wrap, inside.back()) << "the join is the harshest line in the picture";
    }
}

INSTANTIATE_TEST_SUITE_P(ArenaTextures, Tiling,
                         ::testing::Values("data/metal091.jpg", "data/wall.jpg"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "floor" : "wall");
                         });

// The skybox's faces as it draws them: the corners that take texture coordinates
// (0,1), (0,0), (1,0) and (1,1), on a box of half-size 1.
struct Face {
    const char* path;
    std::array<std::array<int, 3>, 4> corner;
};

const Face kFaces[] = {
    {"data/islands_east.jpg", {{{1, 1, 1}, {1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}}}},
    {"data/islands_north.jpg", {{{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}}}},
    {"data/islands_west.jpg", {{{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}}}},
    {"data/islands_south.jpg", {{{-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}}}},
    {"data/islands_up.jpg", {{{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}}}},
    {"data/islands_down.jpg", {{{1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}}}},
};

// One border of a face image, walked from one box corner to another. The image's top-left
// pixel shows (0,1) (row 0 is uploaded last, so it is t = 1), bottom-left (0,0),
// bottom-right (1,0), top-right (1,1).
struct Border {
    int from, to; // indices into Face::corner
    int x0, y0, dx, dy;
};

std::vector<Border> borders(int n) {
    return {{0, 1, 0, 0, 0, 1},     // left column, top to bottom
            {1, 2, 0, n - 1, 1, 0}, // bottom row, left to right
            {3, 2, n - 1, 0, 0, 1}, // right column, top to bottom
            {0, 3, 0, 0, 1, 0}};    // top row, left to right
}

TEST(SkyboxFaces, MeetWithoutSeamsAlongEveryCubeEdge) {
    std::vector<Picture> pics;
    for (const Face& f : kFaces) {
        pics.push_back(assets_test::decode(f.path));
        ASSERT_GT(pics.back().width, 0) << f.path;
        ASSERT_EQ(pics.back().width, pics.front().width) << "faces of one size";
    }
    const int n = pics.front().width;
    int sharedEdges = 0;
    for (size_t a = 0; a < 6; ++a)
        for (size_t b = a + 1; b < 6; ++b)
            for (const Border& ea : borders(n))
                for (const Border& eb : borders(n)) {
                    const auto& ca = kFaces[a].corner;
                    const auto& cb = kFaces[b].corner;
                    const bool same = ca[ea.from] == cb[eb.from] && ca[ea.to] == cb[eb.to];
                    const bool reversed = ca[ea.from] == cb[eb.to] && ca[ea.to] == cb[eb.from];
                    if (!same && !reversed)
                        continue;
                    ++sharedEdges;
                    SCOPED_TRACE(std::string(kFaces[a].path) + " meets " + kFaces[b].path);
                    double sum = 0.0;
                    int worst = 0;
                    for (int k = 0; k < n; ++k) {
                        const int kb = same ? k : n - 1 - k;
                        const std::uint8_t* pa = pics[a].at(ea.x0 + k * ea.dx, ea.y0 + k * ea.dy);
                        const std::uint8_t* pb = pics[b].at(eb.x0 + kb * eb.dx, eb.y0 + kb * eb.dy);
                        const int d = channelDiff(pa, pb);
                        sum += d;
                        worst = std::max(worst, d);
                    }
                    // Decoded JPEG, so not exact: a few levels on average, no stray spike.
                    EXPECT_LT(sum / n, 6.0);
                    EXPECT_LT(worst, 40);
                }
    EXPECT_EQ(sharedEdges, 12) << "a cube has twelve edges";
}

TEST(SkyboxFaces, EverySideShowsIslandsOnTheHorizon) {
    for (const char* path : {"data/islands_north.jpg", "data/islands_east.jpg",
                             "data/islands_south.jpg", "data/islands_west.jpg"}) {
        SCOPED_TRACE(path);
        const Picture p = assets_test::decode(path);
        ASSERT_GT(p.width, 0);
        // Green land in the band just above the middle row, where the horizon lies.
        int land = 0;
        for (int y = p.height / 2 - p.height / 8; y < p.height / 2; ++y)
            for (int x = 0; x < p.width; ++x) {
                const std::uint8_t* c = p.at(x, y);
                if (c[1] > c[0] + 8 && c[1] > c[2] + 8)
                    ++land;
            }
        EXPECT_GT(land, 300);
        // Sky above, sea below: the top row is lighter than the bottom row.
        double top = 0.0, bottom = 0.0;
        for (int x = 0; x < p.width; ++x) {
            top += p.at(x, 0)[0] + p.at(x, 0)[1] + p.at(x, 0)[2];
            bottom +=
                p.at(x, p.height - 1)[0] + p.at(x, p.height - 1)[1] + p.at(x, p.height - 1)[2];
        }
        EXPECT_GT(top, bottom * 1.5);
    }
}

struct FlameFamily {
    const char* path;
    double minHue, maxHue; // degrees
};

// Hue in degrees, saturation and value (0..1) of one pixel.
void hsv(const std::uint8_t* c, double& hue, double& sat, double& val) {
    const double r = c[0] / 255.0, g = c[1] / 255.0, b = c[2] / 255.0;
    const double hi = std::max({r, g, b}), lo = std::min({r, g, b}), d = hi - lo;
    val = hi;
    sat = hi > 0.0 ? d / hi : 0.0;
    if (d <= 0.0)
        hue = 0.0;
    else if (hi == r)
        hue = 60.0 * std::fmod((g - b) / d + 6.0, 6.0);
    else if (hi == g)
        hue = 60.0 * ((b - r) / d + 2.0);
    else
        hue = 60.0 * ((r - g) / d + 4.0);
}

class Flames : public ::testing::TestWithParam<FlameFamily> {};

// A particle shows a single texel, wherever it falls: every one must look like fire.
TEST_P(Flames, EveryTexelIsBrightAndInItsColourFamily) {
    const Picture p = assets_test::decode(GetParam().path);
    ASSERT_GT(p.width, 0);
    int bad = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            double hue, sat, val;
            hsv(p.at(x, y), hue, sat, val);
            const bool ok =
                val >= 0.6 && sat >= 0.2 && hue >= GetParam().minHue && hue <= GetParam().maxHue;
            if (!ok && bad++ < 5)
                ADD_FAILURE() << "texel (" << x << ", " << y << "): hue " << hue << ", saturation "
                              << sat << ", value " << val;
        }
    EXPECT_EQ(bad, 0);
}

INSTANTIATE_TEST_SUITE_P(ParticleTextures, Flames,
                         ::testing::Values(FlameFamily{"data/flammes.jpg", 12.0, 60.0},
                                           FlameFamily{"data/flammes2.jpg", 150.0, 200.0}),
                         [](const ::testing::TestParamInfo<FlameFamily>& info) {
                             return std::string(info.index == 0 ? "fire" : "healing");
                         });

} // namespace
