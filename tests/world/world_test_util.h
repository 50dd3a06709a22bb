// world_test_util.h -- fixtures shared by the world tests: a data folder of small solid-colour
// images, texture identification, and helpers over captured geometry.
#ifndef DODGECRATER_TESTS_WORLD_WORLD_TEST_UTIL_H
#define DODGECRATER_TESTS_WORLD_WORLD_TEST_UTIL_H

#include "tests/support/feedback_quads.h"
#include "tests/support/gl_test.h"

#include <GL/gl.h>
#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace worldtest {

// One distinct colour per image the world classes load, as 0xRRGGBB.
struct ImageColour {
    const char* file;
    Uint32 rgb;
};
constexpr ImageColour kImages[] = {
    {"crate03.jpg", 0xC08040},       {"rocket_top.jpg", 0xFF0000},
    {"rocket_middle.jpg", 0x00FF00}, {"rocket_bottom.jpg", 0x0000FF},
    {"rocket_motor.jpg", 0xFFFF00},  {"flammes2.jpg", 0xFF00FF},
};

inline Uint32 colourOf(const std::string& file) {
    for (const auto& im : kImages) {
        if (file == im.file) {
            return im.rgb;
        }
    }
    return 0;
}

// Runs the scope with a working directory whose data/ folder holds the images above. They
// are BMP files under the game's .jpg names: the loader recognises BMP by its contents.
class ScopedDataDir {
  public:
    ScopedDataDir() {
        char buf[4096];
        m_old = getcwd(buf, sizeof buf) ? buf : ".";
        const std::string& dir = folder();
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~ScopedDataDir() { (void)chdir(m_old.c_str()); }
    ScopedDataDir(const ScopedDataDir&) = delete;
    ScopedDataDir& operator=(const ScopedDataDir&) = delete;

  private:
    static const std::string& folder() {
        static const std::string dir = [] {
            const std::string root = testgl::tempDir("worlddata");
            const std::string data = root + "/data";
            mkdir(data.c_str(), 0755);
            for (const auto& im : kImages) {
                SDL_Surface* s =
                    SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
                SDL_FillRect(s, nullptr,
                             SDL_MapRGB(s->format, (im.rgb >> 16) & 0xFF, (im.rgb >> 8) & 0xFF,
                                        im.rgb & 0xFF));
                SDL_SaveBMP(s, (data + "/" + im.file).c_str());
                SDL_FreeSurface(s);
            }
            return root;
        }();
        return dir;
    }

    std::string m_old;
};

// Colour (0xRRGGBB) of the first texel of the texture bound to GL_TEXTURE_2D; 0 when the
// binding is the default texture.
inline Uint32 boundTextureColour() {
    if (testgl::boundTexture2D() == 0) {
        return 0;
    }
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<GLubyte> px(static_cast<size_t>(w) * h * 4 + 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return (Uint32(px[0]) << 16) | (Uint32(px[1]) << 8) | px[2];
}

// Axis-aligned extent of a set of captured vertices.
struct Box {
    double minX = std::numeric_limits<double>::infinity(), maxX = -minX;
    double minY = minX, maxY = -minX;
    double minZ = minX, maxZ = -minX;
};

inline Box extentOf(const std::vector<testgl::Vertex>& vs) {
    Box b;
    for (const auto& v : vs) {
        b.minX = std::min(b.minX, v.x);
        b.maxX = std::max(b.maxX, v.x);
        b.minY = std::min(b.minY, v.y);
        b.maxY = std::max(b.maxY, v.y);
        b.minZ = std::min(b.minZ, v.z);
        b.maxZ = std::max(b.maxZ, v.z);
    }
    return b;
}

// A textured corner: texture coordinate and position.
struct Corner {
    double s, t, x, y, z;
};

// The quads of a capture, regrouped by testgl::quadsOf, each as its four corners; a
// capture that is not a sequence of whole quads fails the test.
inline std::vector<std::vector<Corner>> quadCorners(const std::vector<testgl::Primitive>& prims) {
    std::vector<testgl::Quad> quads;
    std::string why;
    EXPECT_TRUE(testgl::quadsOf(prims, quads, &why)) << why;
    std::vector<std::vector<Corner>> out;
    for (const testgl::Quad& q : quads) {
        out.emplace_back();
        for (const testgl::Vertex& v : q) {
            out.back().push_back({v.s, v.t, v.x, v.y, v.z});
        }
    }
    return out;
}

// Same corners (position with its texture coordinate), in any order.
inline ::testing::AssertionResult sameCorners(const std::vector<Corner>& actual,
                                              const std::vector<Corner>& expected,
                                              double tol = 1e-4) {
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << actual.size() << " corners, expected " << expected.size();
    }
    for (const Corner& e : expected) {
        const bool found = std::any_of(actual.begin(), actual.end(), [&](const Corner& a) {
            return std::fabs(a.x - e.x) < tol && std::fabs(a.y - e.y) < tol &&
                   std::fabs(a.z - e.z) < tol && std::fabs(a.s - e.s) < tol &&
                   std::fabs(a.t - e.t) < tol;
        });
        if (!found) {
            return ::testing::AssertionFailure()
                   << "no corner (" << e.x << ", " << e.y << ", " << e.z << ") with texcoord ("
                   << e.s << ", " << e.t << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// Checks the rocket shape flown along +x at (x, lane, 0): 1.3 behind to 1.6 ahead of x,
// 0.5 across at its widest, and spun by 8 degrees per unit of x (every vertex on the rim of
// the nose base sits at that angle plus a whole number of 18-degree slices).
inline void expectRocketShapeAt(const std::vector<testgl::Primitive>& prims, double x,
                                double lane) {
    const auto vs = testgl::allVertices(prims);
    ASSERT_FALSE(vs.empty());
    const Box b = extentOf(vs);
    constexpr double kTol = 1e-4;
    EXPECT_NEAR(b.minX, x - 1.3, kTol);
    EXPECT_NEAR(b.maxX, x + 1.6, kTol);
    double widest = 0;
    int rim = 0;
    const double spin = 8.0 * x;
    for (const auto& v : vs) {
        const double r = std::hypot(v.y - lane, v.z);
        widest = std::max(widest, r);
        if (std::fabs(v.x - x) < kTol && std::fabs(r - 0.5) < kTol) {
            ++rim;
            const double deg = std::atan2(v.z, v.y - lane) * 180.0 / M_PI;
            double off = std::fmod(deg - spin, 18.0);
            off = std::min(std::fabs(off), 18.0 - std::fabs(off));
            EXPECT_LT(off, 0.05) << "rim vertex at " << deg << " degrees, spin " << spin;
        }
    }
    EXPECT_NEAR(widest, 0.5, kTol);
    EXPECT_GT(rim, 0);
}

} // namespace worldtest

#endif
