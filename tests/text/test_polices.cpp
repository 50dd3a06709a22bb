// The bitmap font: glyph quads and pen travel checked against FreeType's own metrics, line
// breaks, buffer growth, glyph textures, the GL state around printing, and a font that
// failed to load or outlives its context.
#include "tests/support/feedback_quads.h"
#include "tests/support/gl_state.h"
#include "tests/support/gl_test.h"
#include "tests/support/hostile.h"
#include "text/polices.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <fstream>
#include <ft2build.h>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include FT_FREETYPE_H
// Last: Xlib's macros (None, Bool) would clash with GoogleTest's names.
#include <GL/glx.h>

// Pass-throughs that count the font's deletions, so a test can tell whether they were made.
namespace {
int deleteListsCalls = 0;
int deleteTexturesCalls = 0;
} // namespace

extern "C" void glDeleteLists(GLuint list, GLsizei range) {
    using Fn = void (*)(GLuint, GLsizei);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "glDeleteLists"));
    ++deleteListsCalls;
    real(list, range);
}

extern "C" void glDeleteTextures(GLsizei n, const GLuint* textures) {
    using Fn = void (*)(GLsizei, const GLuint*);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "glDeleteTextures"));
    ++deleteTexturesCalls;
    real(n, textures);
}

namespace {

constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr int kGameSize = 37;
constexpr int kWatchdogSeconds = 20; // far beyond one print, far below the suite's timeout

// A glyph as FreeType renders it on its own, the reference for what the font draws.
struct Glyph {
    int left = 0, top = 0, width = 0, rows = 0, advance = 0;
    std::vector<unsigned char> coverage; // rows top first, width bytes each
};

Glyph renderGlyph(int ptSize, int ch, const char* path = kFontPath) {
    Glyph g;
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) != 0) {
        ADD_FAILURE() << "FreeType did not start";
        return g;
    }
    if (FT_New_Face(lib, path, 0, &face) != 0) {
        ADD_FAILURE() << "cannot open " << path;
        FT_Done_FreeType(lib);
        return g;
    }
    FT_Set_Char_Size(face, 0, ptSize * 64, 96, 96);
    FT_Load_Char(face, static_cast<FT_ULong>(ch), FT_LOAD_RENDER);
    const FT_GlyphSlot slot = face->glyph;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(slot->bitmap.width);
    g.rows = static_cast<int>(slot->bitmap.rows);
    g.advance = static_cast<int>(slot->advance.x >> 6);
    for (int y = 0; y < g.rows; ++y) {
        const unsigned char* row = slot->bitmap.buffer + y * slot->bitmap.pitch;
        g.coverage.insert(g.coverage.end(), row, row + g.width);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return g;
}

int nextPow2(int a) {
    int p = 1;
    while (p < a) {
        p *= 2;
    }
    return p;
}

class FontTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        testgl::ensureWindow();
        if (!font) {
            font.reset(new GPFont(kFontPath, kGameSize));
        }
    }

    void SetUp() override {
        ASSERT_TRUE(font->WereLoadedOk());
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor4d(1, 1, 1, 1);
    }

    // The glyph quads that print() draws with the pen at (x, y) in window pixels.
    static std::vector<testgl::Quad> quadsAt(double x, double y,
                                             const std::function<void()>& print) {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glTranslated(x, y, 0);
        const auto prims = testgl::captureWindowFeedback(print);
        glPopMatrix();
        std::vector<testgl::Quad> quads;
        std::string why;
        if (!testgl::quadsOf(prims, quads, &why)) {
            ADD_FAILURE() << why;
        }
        return quads;
    }

    static std::unique_ptr<GPFont> font;
};
std::unique_ptr<GPFont> FontTest::font;

// Expects q to be glyph g drawn with the pen at (penX, penY).
void expectGlyphQuad(const testgl::Quad& q, const Glyph& g, double penX, double penY) {
    const double x0 = penX + g.left, x1 = x0 + g.width;
    const double y1 = penY + g.top, y0 = y1 - g.rows;
    const float u = static_cast<float>(g.width) / static_cast<float>(nextPow2(g.width));
    const float v = static_cast<float>(g.rows) / static_cast<float>(nextPow2(g.rows));
    const double expected[4][4] = {{x0, y1, 0, 0}, {x0, y0, 0, v}, {x1, y0, u, v}, {x1, y1, u, 0}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "corner " << k);
        EXPECT_NEAR(q[k].x, expected[k][0], 1e-3);
        EXPECT_NEAR(q[k].y, expected[k][1], 1e-3);
        EXPECT_NEAR(q[k].s, expected[k][2], 1e-6);
        EXPECT_NEAR(q[k].t, expected[k][3], 1e-6);
    }
}

TEST_F(FontTest, GlyphQuadsSitOnTheBaselineAndThePenMovesByTheAdvance) {
    // 'j' hangs below the baseline and starts left of the pen; 'A' sits on the baseline.
    const Glyph a = renderGlyph(kGameSize, 'A');
    const Glyph j = renderGlyph(kGameSize, 'j');
    ASSERT_LT(j.top, j.rows) << "j should descend below the baseline";
    glColor4d(1.0, 0.5, 0.25, 1.0);

    const auto quads = quadsAt(100, 200, [] { font->Print2D("%c%s", 'A', "jA"); });
    ASSERT_EQ(quads.size(), 3u);
    expectGlyphQuad(quads[0], a, 100, 200);
    expectGlyphQuad(quads[1], j, 100 + a.advance, 200);
    expectGlyphQuad(quads[2], a, 100 + a.advance + j.advance, 200);
    EXPECT_NEAR(quads[1][0].g, 0.5, 1e-3); // tinted by the caller's colour
}

// The outline's way of printing: every copy of one glyph, at each offset from its pen, before
// the next glyph, so that a glyph's texture is bound once for all its copies.
TEST_F(FontTest, PrintAtOffsetsDrawsEachGlyphsCopiesTogetherAtItsPenPlusTheOffset) {
    const Glyph a = renderGlyph(kGameSize, 'A');
    const Glyph j = renderGlyph(kGameSize, 'j');
    const std::vector<std::array<int, 2>> offsets = {{-2, 1}, {0, 0}, {3, -2}};
    const auto quads = quadsAt(100, 200, [&] { font->Print2DAt("Aj", offsets); });
    ASSERT_EQ(quads.size(), 6u);
    for (size_t i = 0; i < offsets.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "offset " << i);
        expectGlyphQuad(quads[i], a, 100 + offsets[i][0], 200 + offsets[i][1]);
        expectGlyphQuad(quads[3 + i], j, 100 + a.advance + offsets[i][0], 200 + offsets[i][1]);
    }
    EXPECT_TRUE(quadsAt(100, 200, [&] { font->Print2DAt("", offsets); }).empty());
    EXPECT_TRUE(quadsAt(100, 200, [] { font->Print2DAt("Aj", {}); }).empty());
}

// Glyphs beyond four times the pixel size asked for are not drawn: 197 pixels at 37 points.
constexpr int kGlyphLimit = 4 * kGameSize * 96 / 72;

// The game's font loses nothing to that limit: every code prints as FreeType renders it.
TEST_F(FontTest, EveryGlyphOfTheGameFontIsDrawnAsFreeTypeRendersIt) {
    for (int ch = 1; ch < 256; ++ch) {
        if (ch == '\n') {
            continue; // ends the line instead
        }
        SCOPED_TRACE(testing::Message() << "code " << ch);
        const Glyph g = renderGlyph(kGameSize, ch);
        const char text[2] = {static_cast<char>(ch), '\0'};
        EXPECT_EQ(font->GetStringPixelWidth(text), g.advance);
        if (g.width > 0 && g.rows > 0) {
            const auto quads = quadsAt(300, 200, [&] { font->Print2D("%s", text); });
            ASSERT_EQ(quads.size(), 1u);
            expectGlyphQuad(quads[0], g, 300, 200);
        }
    }
}

TEST_F(FontTest, EachLineStartsAtThePenFeedJumpBelowTheOneBefore) {
    const Glyph a = renderGlyph(kGameSize, 'A');
    EXPECT_FLOAT_EQ(font->GetFeedJump(), kGameSize + 5.0f);

    auto quads = quadsAt(100, 300, [] { font->Print2D("A\nAA\n"); });
    ASSERT_EQ(quads.size(), 3u); // the trailing newline's empty line draws nothing
    expectGlyphQuad(quads[0], a, 100, 300);
    expectGlyphQuad(quads[1], a, 100, 300 - 42);
    expectGlyphQuad(quads[2], a, 100 + a.advance, 300 - 42);

    font->SetFeedJump(100.0f);
    EXPECT_FLOAT_EQ(font->GetFeedJump(), 100.0f);
    quads = quadsAt(100, 300, [] { font->Print2D("A\n\nA"); });
    font->SetFeedJump(kGameSize + 5.0f);
    ASSERT_EQ(quads.size(), 2u);
    expectGlyphQuad(quads[1], a, 100, 300 - 200);
}

TEST_F(FontTest, PixelWidthIsHowFarThePenTravels) {
    // The pen's travel over a text shows as the shift of a marker glyph printed after it.
    const auto alone = quadsAt(10, 200, [] { font->Print2D("|"); });
    ASSERT_EQ(alone.size(), 1u);
    for (const char* text : {"", "A", "Hello, World", "1 2  3", "\xe9t\xe9 -42"}) {
        SCOPED_TRACE(text);
        const auto quads = quadsAt(10, 200, [&] { font->Print2D("%s|", text); });
        ASSERT_FALSE(quads.empty());
        EXPECT_NEAR(quads.back()[0].x - alone[0][0].x, font->GetStringPixelWidth(text), 1e-3);
    }
    EXPECT_EQ(font->GetStringPixelWidth(""), 0);
    EXPECT_EQ(font->GetStringPixelWidth("AA"), 2 * renderGlyph(kGameSize, 'A').advance);
}

TEST_F(FontTest, EmptyTextDrawsNothing) {
    EXPECT_TRUE(quadsAt(100, 100, [] { font->Print2D("%s", ""); }).empty());
    EXPECT_TRUE(quadsAt(100, 100, [] { font->Print2D("\n"); }).empty());
}

// True when q has glyph g's height, baseline offset and texture coordinates, whatever
// the horizontal scale it was drawn at.
bool hasShapeOf(const testgl::Quad& q, const Glyph& g, double penY) {
    testgl::Quad expected{};
    const float u = static_cast<float>(g.width) / static_cast<float>(nextPow2(g.width));
    const float v = static_cast<float>(g.rows) / static_cast<float>(nextPow2(g.rows));
    const double top = penY + g.top, bottom = top - g.rows;
    expected[0] = {q[0].x, top, 0, 0, 0, 0, 0, 0, 0};
    expected[1] = {q[1].x, bottom, 0, 0, 0, 0, 0, 0, v};
    expected[2] = {q[2].x, bottom, 0, 0, 0, 0, 0, u, v};
    expected[3] = {q[3].x, top, 0, 0, 0, 0, 0, u, 0};
    for (int k = 0; k < 4; ++k) {
        expected[k].z = q[k].z;
        if (!testgl::sameVertex(q[k], expected[k])) {
            return false;
        }
    }
    return true;
}

TEST_F(FontTest, TextsOfAnyLengthArePrintedWhole) {
    // Squeezed horizontally so that even long texts stay inside the window. The lengths
    // cross every capacity the buffer grows through, and texts that exactly fill it.
    const Glyph x = renderGlyph(kGameSize, 'x');
    for (size_t len : {1, 2, 9, 10, 11, 12, 20, 21, 22, 23, 40, 41, 42, 43, 44, 45, 100, 1500}) {
        SCOPED_TRACE(testing::Message() << "length " << len);
        const std::string text(len, 'x');
        const auto quads = quadsAt(1, 200, [&] {
            glScaled(0.01, 1, 1);
            font->Print2D("%s", text.c_str());
        });
        ASSERT_EQ(quads.size(), len);
        for (size_t k = 0; k < len; ++k) {
            ASSERT_TRUE(hasShapeOf(quads[k], x, 200)) << "glyph " << k << " is not an x";
        }
    }
    // A long format string with a short result, then a longer one again.
    const auto quads = quadsAt(1, 200, [] {
        glScaled(0.01, 1, 1);
        font->Print2D("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx%.0s", "ignored");
        font->Print2D("%d%s", 12345, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
    });
    ASSERT_EQ(quads.size(), 40u + 55u);
    EXPECT_TRUE(hasShapeOf(quads.back(), x, 200));
}

TEST_F(FontTest, TextThatCannotBeFormattedPrintsNothing) {
    // U+0100 has no encoding in the C locale, so the formatting itself fails and no buffer
    // size mends it: the call must give up rather than grow the buffer forever. Run apart,
    // with a watchdog, so that a loop fails the test instead of hanging the suite.
    const auto child = [] {
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(kWatchdogSeconds));
            _exit(4);
        }).detach();
        const wchar_t bad[] = {0x100, 0};
        const bool nothing = quadsAt(100, 100, [&] { font->Print2D("x%lsx", bad); }).empty();
        const bool fine = quadsAt(100, 100, [] { font->Print2D("xx"); }).size() == 2;
        _exit(nothing && fine ? 0 : 1);
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

struct CallerState {
    const char* name;
    bool blend, texture2D, depthTest;
    GLenum blendSrc, blendDst;
    GLuint listBase;
};

class FontState : public FontTest, public ::testing::WithParamInterface<CallerState> {};

TEST_P(FontState, PrintingLeavesTheCallersStateAsItWas) {
    const CallerState& c = GetParam();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-1, 1, -0.75, 0.75, 1, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslated(220, 10, 0);
    c.blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    c.texture2D ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
    c.depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    glBlendFunc(c.blendSrc, c.blendDst);
    glListBase(c.listBase);
    glColor4d(0.2, 0.4, 0.6, 0.8);

    const testgl::GlState before = testgl::glState();
    font->Print2D("Score %ld\n%s", 1234L, "two");
    EXPECT_TRUE(testgl::sameGlState(before, testgl::glState()));
    font->Print3D("%d", 7);
    EXPECT_TRUE(testgl::sameGlState(before, testgl::glState()));
    font->Print2DAt("two", {{1, -1}, {0, 2}});
    EXPECT_TRUE(testgl::sameGlState(before, testgl::glState()));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glListBase(0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

INSTANTIATE_TEST_SUITE_P(
    Callers, FontState,
    ::testing::Values(CallerState{"game_like", false, true, true, GL_SRC_ALPHA, GL_ONE, 0},
                      CallerState{"all_off", false, false, false, GL_ONE, GL_ZERO, 0},
                      CallerState{"blending_other_lists", true, true, false, GL_DST_COLOR,
                                  GL_SRC_COLOR, 77}),
    [](const ::testing::TestParamInfo<CallerState>& info) { return std::string(info.param.name); });

TEST(NextPow2, SmallestPowerOfTwoNotBelowStoppingAtTwoToThe30) {
    const int cases[][2] = {{-5, 1},  {0, 1},    {1, 1},       {2, 2},
                            {3, 4},   {4, 4},    {5, 8},       {37, 64},
                            {64, 64}, {65, 128}, {1000, 1024}, {(1 << 30) + 1, 1 << 30}};
    for (const auto& c : cases) {
        EXPECT_EQ(NextPow2(c[0]), c[1]) << "NextPow2(" << c[0] << ")";
    }
}

// Reads a texture back as RGBA bytes, rows from t = 0.
std::vector<unsigned char> readTexture(GLuint name, int& w, int& h) {
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

TEST(FontTextures, EachGlyphTextureHoldsItsCoverageInAPowerOfTwoTexture) {
    testgl::ensureWindow();
    // A glyph one pixel wide and several tall shows whether the rows were read at their
    // packed 2-byte length; look for one at a small size.
    int size = 0, thin = 0;
    for (int s = 4; s <= 16 && !thin; ++s) {
        for (int ch = 33; ch < 127 && !thin; ++ch) {
            const Glyph g = renderGlyph(s, ch);
            if (g.width == 1 && g.rows >= 3) {
                size = s;
                thin = ch;
            }
        }
    }
    ASSERT_NE(thin, 0) << "no glyph one pixel wide at small sizes";

    GPFont small(kFontPath, size);
    ASSERT_TRUE(small.WereLoadedOk());
    // Construction leaves code 255's texture bound; the 256 names come as one block.
    const GLint last = testgl::boundTexture2D();
    ASSERT_GT(last, 255);
    for (int ch : {int(' '), thin, int('W'), 255}) {
        SCOPED_TRACE(testing::Message() << "size " << size << " code " << ch);
        const Glyph g = renderGlyph(size, ch);
        const GLuint name = static_cast<GLuint>(last - 255 + ch);
        ASSERT_TRUE(glIsTexture(name));
        int w = 0, h = 0;
        const auto px = readTexture(name, w, h);
        ASSERT_EQ(w, nextPow2(g.width));
        ASSERT_EQ(h, nextPow2(g.rows));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const unsigned char c = (x < g.width && y < g.rows)
                                            ? g.coverage[static_cast<size_t>(y * g.width + x)]
                                            : 0;
                const unsigned char* t = &px[static_cast<size_t>(y * w + x) * 4];
                ASSERT_EQ((std::array<int, 4>{t[0], t[1], t[2], t[3]}),
                          (std::array<int, 4>{c, c, c, c}))
                    << "texel " << x << "," << y;
            }
        }
    }
}

TEST(FontTextures, DestructionDeletesTheListsAndTextures) {
    testgl::ensureWindow();
    GLuint lastTexture = 0;
    {
        GPFont f(kFontPath, 12);
        ASSERT_TRUE(f.WereLoadedOk());
        lastTexture = static_cast<GLuint>(testgl::boundTexture2D());
        ASSERT_TRUE(glIsTexture(lastTexture));
        deleteListsCalls = deleteTexturesCalls = 0;
    }
    EXPECT_EQ(deleteListsCalls, 1);
    EXPECT_EQ(deleteTexturesCalls, 1);
    EXPECT_FALSE(glIsTexture(lastTexture));
}

TEST(FontTextures, DestroyedAfterTheContextClosedMakesNoGlCall) {
    // Closing the display in this process would take the window from every later test,
    // so the font outlives its context in a fresh copy of the test program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testgl::ensureWindow();
            GPFont* f = new GPFont(kFontPath, 12);
            if (!f->WereLoadedOk()) {
                _exit(2);
            }
            SDL_Quit();
            if (glXGetCurrentContext() != nullptr) {
                _exit(3);
            }
            deleteListsCalls = deleteTexturesCalls = 0;
            delete f;
            _exit(deleteListsCalls + deleteTexturesCalls == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// GL calls other than vertex data are errors between glBegin and glEnd, so wrapping an
// operation in them shows whether it made any.
bool makesNoGlCall(const std::function<void()>& operation) {
    while (glGetError() != GL_NO_ERROR) {
    }
    glBegin(GL_POINTS);
    operation();
    glEnd();
    return glGetError() == GL_NO_ERROR;
}

struct UnusableFile {
    const char* name;
    const char* contents; // written to a scratch file; null for a path that does not exist
    unsigned em = 0;      // instead, the game's font with this many units per em
};

// DejaVu Sans Bold with its head table's units per em changed, in a scratch file.
std::string fontWithEm(unsigned em) {
    std::ifstream in(kFontPath, std::ios::binary);
    const hostile::Bytes font = hostile::withUnitsPerEm(
        hostile::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), em);
    const std::string path = testgl::tempDir("fontem") + "/font.ttf";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(font.data()),
               static_cast<std::streamsize>(font.size()));
    return path;
}

class FontNotLoaded : public FontTest, public ::testing::WithParamInterface<UnusableFile> {};

TEST_P(FontNotLoaded, PrintsNothingMeasuresMinusOneAndReleasesNothing) {
    std::string path = "/nonexistent/dodgecrater/font.ttf";
    if (GetParam().em) {
        path = fontWithEm(GetParam().em);
    } else if (GetParam().contents) {
        path = testgl::tempDir("font") + "/font.ttf";
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(GetParam().contents, file);
        std::fclose(file);
    }
    // The probe does see the calls of a font that did load.
    ASSERT_FALSE(makesNoGlCall([] { font->Print2D("%s", ""); }));

    std::unique_ptr<GPFont> f;
    EXPECT_TRUE(makesNoGlCall([&] { f.reset(new GPFont(path.c_str(), kGameSize)); }));
    EXPECT_FALSE(f->WereLoadedOk());
    EXPECT_EQ(f->GetStringPixelWidth("abc"), -1);
    EXPECT_TRUE(makesNoGlCall([&] { f->Print2D("%d", 42); }));
    EXPECT_TRUE(makesNoGlCall([&] { f->Print3D("%s", "text"); }));
    EXPECT_TRUE(testgl::captureWindowFeedback([&] { f->Print2D("abc"); }).empty());
    deleteListsCalls = deleteTexturesCalls = 0;
    EXPECT_TRUE(makesNoGlCall([&] { f.reset(); }));
    EXPECT_EQ(deleteListsCalls + deleteTexturesCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, FontNotLoaded,
                         ::testing::Values(UnusableFile{"missing", nullptr},
                                           UnusableFile{"not_a_font", "just some text\n"},
                                           UnusableFile{"empty", ""},
                                           // Every glyph over 3000 pixels tall at 37 points.
                                           UnusableFile{"em_of_32_units", nullptr, 32}),
                         [](const ::testing::TestParamInfo<UnusableFile>& info) {
                             return std::string(info.param.name);
                         });

// With 128 units per em instead of 2048 every glyph comes out sixteen times too large: those
// beyond the limit become empty (a 1 x 1 transparent texture, no quad), the few small ones
// that stay within it are drawn as they are, and no advance goes beyond the limit.
TEST(FontSmallEm, GlyphsBeyondFourEmsAreEmptyAndNoAdvanceGoesFurther) {
    testgl::ensureWindow();
    const std::string path = fontWithEm(128);
    GPFont small(path.c_str(), kGameSize);
    ASSERT_TRUE(small.WereLoadedOk());
    const GLint last = testgl::boundTexture2D(); // code 255's, the last of a block of 256
    int refused = 0, drawn = 0;
    for (int ch = 1; ch < 256; ++ch) {
        if (ch == '\n') {
            continue;
        }
        SCOPED_TRACE(testing::Message() << "code " << ch);
        const Glyph g = renderGlyph(kGameSize, ch, path.c_str());
        const char text[2] = {static_cast<char>(ch), '\0'};
        EXPECT_EQ(small.GetStringPixelWidth(text), std::min(g.advance, kGlyphLimit));
        // The pen placed so that the glyph, small enough or not, lies inside the window.
        const double penX = 320.0 - g.left - g.width / 2, penY = 240.0 - g.top + g.rows / 2;
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glTranslated(penX, penY, 0);
        std::vector<testgl::Quad> quads;
        ASSERT_TRUE(testgl::quadsOf(
            testgl::captureWindowFeedback([&] { small.Print2D("%s", text); }), quads));
        glPopMatrix();
        if (g.width > kGlyphLimit || g.rows > kGlyphLimit) {
            ++refused;
            EXPECT_TRUE(quads.empty());
            int w = 0, h = 0;
            const auto px = readTexture(static_cast<GLuint>(last - 255 + ch), w, h);
            EXPECT_EQ(w * h, 1);
            EXPECT_EQ(px, std::vector<unsigned char>(4, 0));
        } else if (g.width > 0 && g.rows > 0) {
            ++drawn;
            ASSERT_EQ(quads.size(), 1u);
            expectGlyphQuad(quads[0], g, penX, penY);
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(drawn, 0) << "no glyph small enough: the font would count as missing";
}

// The font's FreeType half, from a font file held in memory (what the fuzz target runs):
// the glyphs come out as the font draws them, and a file that is no usable font gives none.
TEST(BuildGlyphImages, FromMemoryTheGlyphsAreTheFontsOwn) {
    std::ifstream in(kFontPath, std::ios::binary);
    const hostile::Bytes font((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    std::vector<GlyphImage> glyphs;
    ASSERT_TRUE(buildGlyphImages(font.data(), font.size(), kGameSize, glyphs));
    ASSERT_EQ(glyphs.size(), 256u);
    for (int ch : {int(' '), int('A'), int('j'), 255}) {
        SCOPED_TRACE(testing::Message() << "code " << ch);
        const Glyph g = renderGlyph(kGameSize, ch);
        const GlyphImage& mine = glyphs[static_cast<size_t>(ch)];
        EXPECT_TRUE(mine.quad);
        ASSERT_EQ(mine.width, g.width);
        ASSERT_EQ(mine.rows, g.rows);
        EXPECT_EQ(mine.left, g.left);
        EXPECT_EQ(mine.top, g.top);
        EXPECT_EQ(mine.advance, g.advance);
        ASSERT_EQ(mine.texW, nextPow2(g.width));
        for (int y = 0; y < g.rows; ++y) {
            for (int x = 0; x < g.width; ++x) {
                ASSERT_EQ(mine.texels[2 * static_cast<size_t>(y * mine.texW + x)],
                          g.coverage[static_cast<size_t>(y * g.width + x)]);
            }
        }
    }
    const hostile::Bytes tiny = hostile::withUnitsPerEm(font, 32);
    EXPECT_FALSE(buildGlyphImages(tiny.data(), tiny.size(), kGameSize, glyphs));
    EXPECT_TRUE(glyphs.empty());
    const hostile::Bytes text = {'n', 'o', ' ', 'f', 'o', 'n', 't'};
    EXPECT_FALSE(buildGlyphImages(text.data(), text.size(), kGameSize, glyphs));
    EXPECT_FALSE(buildGlyphImages(font.data(), font.size() / 50, kGameSize, glyphs));
}

} // namespace
