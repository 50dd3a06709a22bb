// The skybox: its six faces at +-30 about the current origin, which image each direction
// shows, and the texture state it leaves.
#include "effects/Skybox.h"
#include "tests/support/feedback_quads.h"
#include "tests/support/gl_state.h"
#include "tests/support/gl_test.h"

#include <GL/glu.h>
#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Rgb {
    Uint8 r, g, b;
};

// One solid colour per sky image, unlike anything else the tests load.
constexpr Rgb kSouth{201, 17, 33};
constexpr Rgb kNorth{23, 187, 41};
constexpr Rgb kDown{29, 43, 199};
constexpr Rgb kUp{211, 197, 19};
constexpr Rgb kWest{181, 31, 173};
constexpr Rgb kEast{37, 179, 191};

struct SkyImage {
    const char* file;
    Rgb colour;
};
constexpr SkyImage kImages[] = {
    {"islands_south.jpg", kSouth}, {"islands_north.jpg", kNorth}, {"islands_down.jpg", kDown},
    {"islands_up.jpg", kUp},       {"islands_west.jpg", kWest},   {"islands_east.jpg", kEast},
};

// Writes a solid 2 x 2 BMP under the ".jpg" name the skybox asks for: the image loader
// recognises BMP by its header, whatever the extension.
void writeSolidImage(const std::string& path, Rgb c) {
    SDL_Surface* s = SDL_CreateRGBSurface(0, 2, 2, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0);
    ASSERT_NE(s, nullptr);
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, c.r, c.g, c.b));
    ASSERT_EQ(SDL_SaveBMP(s, path.c_str()), 0);
    SDL_FreeSurface(s);
}

// The colour of a texture's first texel, or nothing when it is not a 2 x 2 texture.
bool textureColour(GLuint name, Rgb& out) {
    GLint previous = testgl::boundTexture2D();
    glBindTexture(GL_TEXTURE_2D, name);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    bool ok = false;
    if (w == 2 && h == 2) {
        Uint8 px[16];
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        out = {px[0], px[1], px[2]};
        ok = true;
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return ok;
}

bool sameColour(Rgb a, Rgb b, int tolerance = 0) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

class SkyboxTest : public ::testing::Test {
  protected:
    // One skybox for the whole suite, built from images of our own in a scratch folder,
    // with a position and size unlike the game's: they must not matter.
    static void SetUpTestSuite() {
        testgl::ensureWindow();
        if (sky) {
            return;
        }
        const std::string dir = testgl::tempDir("sky");
        ASSERT_EQ(mkdir((dir + "/data").c_str(), 0755), 0);
        for (const SkyImage& im : kImages) {
            writeSolidImage(dir + "/data/" + im.file, im.colour);
        }
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        sky.reset(new Skybox(5.0f, -7.0f, 100.0f, 1.0f, 2.0f, 3.0f));
        ASSERT_EQ(chdir(here), 0);
    }

    void SetUp() override {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor4d(1, 1, 1, 1);
    }

    static std::unique_ptr<Skybox> sky;
};
std::unique_ptr<Skybox> SkyboxTest::sky;

// Corners of each face in drawing order (east, north, west, south, up, down), in units of
// 30; every face's texture coordinates run (0,1) (0,0) (1,0) (1,1).
constexpr int kFaceCorners[6][4][3] = {
    {{+1, +1, +1}, {+1, +1, -1}, {-1, +1, -1}, {-1, +1, +1}},
    {{+1, -1, +1}, {+1, -1, -1}, {+1, +1, -1}, {+1, +1, +1}},
    {{-1, -1, +1}, {-1, -1, -1}, {+1, -1, -1}, {+1, -1, +1}},
    {{-1, +1, +1}, {-1, +1, -1}, {-1, -1, -1}, {-1, -1, +1}},
    {{+1, +1, +1}, {-1, +1, +1}, {-1, -1, +1}, {+1, -1, +1}},
    {{+1, +1, -1}, {-1, +1, -1}, {-1, -1, -1}, {+1, -1, -1}},
};
constexpr int kTexCorners[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};

TEST_F(SkyboxTest, FacesLieAtThirtyAboutTheCurrentOrigin) {
    const double off[3] = {1.5, -2.0, 3.0};
    glTranslated(off[0], off[1], off[2]);

    std::vector<testgl::Quad> quads;
    std::string why;
    ASSERT_TRUE(testgl::quadsOf(testgl::captureFeedback([] { sky->dessiner(); }), quads, &why))
        << why;
    ASSERT_EQ(quads.size(), 6u);
    for (int f = 0; f < 6; ++f) {
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << "face " << f << " vertex " << k);
            const testgl::Vertex& v = quads[f][k];
            EXPECT_NEAR(v.x, off[0] + 30.0 * kFaceCorners[f][k][0], 1e-3);
            EXPECT_NEAR(v.y, off[1] + 30.0 * kFaceCorners[f][k][1], 1e-3);
            EXPECT_NEAR(v.z, off[2] + 30.0 * kFaceCorners[f][k][2], 1e-3);
            EXPECT_EQ(v.s, kTexCorners[k][0]);
            EXPECT_EQ(v.t, kTexCorners[k][1]);
        }
    }
}

TEST_F(SkyboxTest, LeavesTheDownFaceBoundAndItsTexturesClamped) {
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glColor4d(0.5, 0.25, 1.0, 0.75);
    const testgl::GlState before = testgl::glState();

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "first drawing" : "second drawing");
        sky->dessiner();
        Rgb bound{};
        ASSERT_TRUE(textureColour(static_cast<GLuint>(testgl::boundTexture2D()), bound));
        EXPECT_TRUE(sameColour(bound, kDown));
        EXPECT_TRUE(testgl::sameGlState(before, testgl::glState(), {"texture binding"}));
    }
    glDisable(GL_DEPTH_TEST);

    // Find the skybox's six textures by their colours and look at their wrap modes.
    int found[6] = {0, 0, 0, 0, 0, 0};
    for (GLuint name = 1; name < 4096; ++name) {
        Rgb c{};
        if (!glIsTexture(name) || !textureColour(name, c)) {
            continue;
        }
        for (int k = 0; k < 6; ++k) {
            if (!sameColour(c, kImages[k].colour)) {
                continue;
            }
            ++found[k];
            glBindTexture(GL_TEXTURE_2D, name);
            GLint wrapS = 0, wrapT = 0;
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
            EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE) << kImages[k].file;
            EXPECT_EQ(wrapT, GL_CLAMP_TO_EDGE) << kImages[k].file;
        }
    }
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(found[k], 1) << kImages[k].file;
    }
}

struct Direction {
    const char* name;
    double dx, dy, dz; // where the viewer at the origin looks
    double ux, uy, uz; // which way is up on screen
    Rgb expected;
};

class SkyboxView : public SkyboxTest, public ::testing::WithParamInterface<Direction> {};

TEST_P(SkyboxView, ViewerAtTheOriginSeesTheImageOfThatDirection) {
    const Direction& d = GetParam();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPerspective(70.0, 640.0 / 480.0, 1.0, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    gluLookAt(0, 0, 0, d.dx, d.dy, d.dz, d.ux, d.uy, d.uz);
    glEnable(GL_TEXTURE_2D);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    sky->dessiner();
    Uint8 px[4] = {0, 0, 0, 0};
    glReadPixels(320, 240, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);

    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    const Rgb seen{px[0], px[1], px[2]};
    EXPECT_TRUE(sameColour(seen, d.expected, 2))
        << "saw " << int(seen.r) << "," << int(seen.g) << "," << int(seen.b);
}

INSTANTIATE_TEST_SUITE_P(Directions, SkyboxView,
                         ::testing::Values(Direction{"north", 1, 0, 0, 0, 0, 1, kNorth},
                                           Direction{"south", -1, 0, 0, 0, 0, 1, kSouth},
                                           Direction{"east", 0, 1, 0, 0, 0, 1, kEast},
                                           Direction{"west", 0, -1, 0, 0, 0, 1, kWest},
                                           Direction{"up", 0, 0, 1, 1, 0, 0, kUp},
                                           Direction{"down", 0, 0, -1, 1, 0, 0, kDown}),
                         [](const ::testing::TestParamInfo<Direction>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
