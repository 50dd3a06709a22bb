// polices.cpp -- rasterises a TrueType font once into per-glyph textures and display lists,
// then prints printf-style text with them.
#include "text/polices.h"

#include <GL/glx.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ft2build.h>
#include <sys/stat.h>
#include <vector>
#include FT_FREETYPE_H
#include FT_BITMAP_H

namespace {

constexpr int kGlyphCount = 256;          // one texture and list per byte value
constexpr FT_UInt kDotsPerInch = 96;      // screen resolution the point size is meant for
constexpr FT_F26Dot6 kFixedPointOne = 64; // 26.6 fixed point
constexpr float kLineGapPixels = 5.0f;    // baseline distance is the point size plus this
constexpr size_t kFormatSlack = 10;       // extra room over the format string's own length
constexpr double kOverlayDepth = 1000.0;  // overlay's near/far planes at -+ this
constexpr int kPointsPerInch = 72;
// A glyph bitmap wider or taller than this many times the pixel size asked for is not
// drawn, and no advance goes further: a font whose em is tiny in its own units (a broken
// or hostile head table) would otherwise make every glyph a texture of thousands of
// pixels a side. Real glyphs stay within about one and a half em.
constexpr int kMaxGlyphEms = 4;

// The largest glyph bitmap side, and advance, in pixels, for a font of `ptSize` points.
int glyphSideLimit(int ptSize) {
    return kMaxGlyphEms * ptSize * static_cast<int>(kDotsPerInch) / kPointsPerInch;
}

// Loads the glyph of a character code without rendering it; FreeType then already knows
// the size of the bitmap that rendering would make. True when that fits within `limit`.
bool loadGlyphWithin(FT_Face face, int ch, int limit) {
    FT_Load_Char(face, static_cast<FT_ULong>(ch), FT_LOAD_DEFAULT);
    const FT_Bitmap& b = face->glyph->bitmap;
    return static_cast<long long>(b.width) <= limit && static_cast<long long>(b.rows) <= limit;
}

// True when no glyph that has ink fits the limit while some do not: such a font draws
// nothing and counts as missing.
bool everyGlyphTooLarge(FT_Face face, int glyphCount, int limit) {
    bool refused = false;
    for (int ch = 0; ch < glyphCount; ++ch) {
        if (!loadGlyphWithin(face, ch, limit)) {
            refused = true;
        } else if (face->glyph->bitmap.width > 0 && face->glyph->bitmap.rows > 0) {
            return false;
        }
    }
    return refused;
}

// Coverage 0 to 255 from one row of an 8-bit bitmap whose values run 0 to grays - 1.
GLubyte scaledCoverage(unsigned value, unsigned grays) {
    return grays > 1 ? static_cast<GLubyte>(value * 255u / (grays - 1)) : 0;
}

// True when a bitmap's buffer holds every row it claims: FreeType can hand back a glyph of
// a damaged bitmap font with a size but no buffer, or with rows shorter than its width.
bool bitmapIsWhole(const FT_Bitmap& b) {
    if (!b.buffer || b.rows == 0 || b.width == 0) {
        return false;
    }
    const size_t width = b.width;
    size_t rowBytes;
    switch (b.pixel_mode) {
    case FT_PIXEL_MODE_MONO: rowBytes = (width + 7) / 8; break;
    case FT_PIXEL_MODE_GRAY2: rowBytes = (width + 3) / 4; break;
    case FT_PIXEL_MODE_GRAY4: rowBytes = (width + 1) / 2; break;
    case FT_PIXEL_MODE_GRAY:
    case FT_PIXEL_MODE_LCD:
    case FT_PIXEL_MODE_LCD_V: rowBytes = width; break;
    case FT_PIXEL_MODE_BGRA: rowBytes = 4 * width; break;
    default: return false;
    }
    const size_t pitch = static_cast<size_t>(b.pitch < 0 ? -static_cast<long>(b.pitch) : b.pitch);
    return pitch >= rowBytes;
}

// Copies a glyph bitmap's coverage into luminance-alpha texels `w` texels a row. Rows are
// `pitch` bytes apart, and a negative pitch stores the bottom row first. Bitmap fonts give
// 1-bit (or other) pixel modes, which FreeType converts to one byte a pixel first.
void copyCoverage(FT_Library library, const FT_Bitmap& source, std::vector<GLubyte>& texels,
                  int w) {
    if (!bitmapIsWhole(source)) {
        return; // an empty glyph rather than a read past the glyph's buffer
    }
    FT_Bitmap converted;
    FT_Bitmap_Init(&converted);
    const FT_Bitmap* b = &source;
    unsigned grays = source.num_grays;
    if (source.pixel_mode != FT_PIXEL_MODE_GRAY) {
        if (FT_Bitmap_Convert(library, &source, &converted, 1) != 0) {
            FT_Bitmap_Done(library, &converted);
            return; // an empty glyph rather than a wrong one
        }
        b = &converted;
        // A converted 1-bit bitmap holds 0 and 1 with num_grays 2.
        grays = converted.num_grays;
    }
    const int rows = static_cast<int>(b->rows);
    const int width = static_cast<int>(b->width);
    const size_t stride = static_cast<size_t>(b->pitch < 0 ? -b->pitch : b->pitch);
    for (int y = 0; y < rows && b->buffer; ++y) {
        const int stored = b->pitch < 0 ? rows - 1 - y : y;
        const unsigned char* row = b->buffer + stride * static_cast<size_t>(stored);
        for (int x = 0; x < width; ++x) {
            const GLubyte coverage = scaledCoverage(row[x], grays);
            const size_t at = 2 * (static_cast<size_t>(x) + static_cast<size_t>(w) * y);
            texels[at] = coverage;
            texels[at + 1] = coverage;
        }
    }
    FT_Bitmap_Done(library, &converted);
}

// The size to rasterise at, and the limit that goes with it; false when no glyph of the
// face fits the limit (and some do not), so that the font counts as missing.
bool prepareFace(FT_Face face, int ptSize, int& limit) {
    FT_Set_Char_Size(face, 0, ptSize * kFixedPointOne, kDotsPerInch, kDotsPerInch);
    limit = glyphSideLimit(ptSize);
    return !everyGlyphTooLarge(face, kGlyphCount, limit);
}

// The glyph of one character code as the font draws it. A glyph larger than `limit` pixels
// a side is empty, with a 1 x 1 transparent texture and no quad; no advance goes beyond
// `limit`.
GlyphImage makeGlyphImage(FT_Face face, int ch, int limit) {
    GlyphImage g;
    // Rendered only once its size is known to fit: rendering the glyphs of a huge em is
    // what costs the time and memory.
    g.quad = loadGlyphWithin(face, ch, limit);
    const FT_GlyphSlot slot = face->glyph;
    if (g.quad) {
        FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL);
        g.width = static_cast<int>(slot->bitmap.width);
        g.rows = static_cast<int>(slot->bitmap.rows);
    }
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    // The 26.6 advance in whole pixels, rounded down (the shift keeps the sign).
    g.advance = static_cast<int>(std::min<FT_Pos>(slot->advance.x >> 6, limit));
    g.texW = NextPow2(g.width);
    g.texH = NextPow2(g.rows);
    // Luminance and alpha both carry the coverage; the padding up to the power-of-two
    // size stays transparent black.
    g.texels.assign(2 * static_cast<size_t>(g.texW) * static_cast<size_t>(g.texH), 0);
    if (g.quad) {
        copyCoverage(slot->library, slot->bitmap, g.texels, g.texW);
    }
    return g;
}

} // namespace

// Stops at 2^30, the largest power of two an int holds, rather than overflow.
int NextPow2(int a) {
    constexpr int kLargest = 1 << 30;
    int rval = 1;
    while (rval < a && rval < kLargest) {
        rval <<= 1;
    }
    return rval;
}

// The projection becomes one unit per viewport pixel with y upwards, from the viewport's
// lower-left corner; the caller's matrix mode survives. A viewport away from the window's
// origin (a picture with bars beside it) gets the same pixels as one at the origin.
void PushScreenCoordinateMatrix() {
    glPushAttrib(GL_TRANSFORM_BIT);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, viewport[2], 0, viewport[3], -kOverlayDepth, kOverlayDepth);
    glPopAttrib();
}

void PopProjectionMatrix() {
    glPushAttrib(GL_TRANSFORM_BIT);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
}

GPFont::GPFont(const char* fontName, int ptSize)
    : listBase(0), texNames{}, glyph_advances{}, buf(nullptr), bfsize(0), loaded(false),
      feedJump(0.0f) {
    // FreeType opens the path as it is: a FIFO would block the start-up and a device
    // never end. Anything but a regular file (after links) counts as missing.
    struct stat st;
    if (!fontName || stat(fontName, &st) != 0 || !S_ISREG(st.st_mode)) {
        return;
    }
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) {
        return;
    }
    FT_Face face;
    if (FT_New_Face(library, fontName, 0, &face) != 0) {
        FT_Done_FreeType(library);
        return;
    }

    int limit = 0;
    if (!prepareFace(face, ptSize, limit)) {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        return;
    }

    buf = new char[1];
    buf[0] = '\0';
    bfsize = 1;

    listBase = glGenLists(kGlyphCount);
    glGenTextures(kGlyphCount, texNames);
    for (int ch = 0; ch < kGlyphCount; ++ch) {
        PreparePixMap(ch, face, limit);
    }

    FT_Done_Face(face);
    FT_Done_FreeType(library);

    feedJump = static_cast<float>(ptSize) + kLineGapPixels;
    loaded = true;
}

GPFont::~GPFont() {
    // The game closes the display before it drops the font; the lists and textures went
    // with the context then, and GL calls without a context must not be made.
    if (loaded && glXGetCurrentContext() != nullptr) {
        glDeleteLists(listBase, kGlyphCount);
        glDeleteTextures(kGlyphCount, texNames);
    }
    delete[] buf;
}

bool GPFont::WereLoadedOk() const {
    return loaded;
}

void GPFont::SetFeedJump(float jump) {
    feedJump = jump;
}

float GPFont::GetFeedJump() const {
    return feedJump;
}

int GPFont::GetStringPixelWidth(const char* message) const {
    if (!loaded) {
        return -1;
    }
    int width = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(message); *p; ++p) {
        width += glyph_advances[*p];
    }
    return width;
}

// Builds the texture and the display list of one character code. The list draws the glyph
// with the pen on the baseline at the origin, then leaves the pen moved by the advance.
void GPFont::PreparePixMap(int ch, FT_FaceRec_* face, int limit) {
    const GlyphImage g = makeGlyphImage(face, ch, limit);

    glBindTexture(GL_TEXTURE_2D, texNames[ch]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // Rows are packed at 2 * w bytes, which the default 4-byte alignment misreads for
    // textures one texel wide.
    GLint oldAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &oldAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, g.texW, g.texH, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE,
                 g.texels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, oldAlignment);

    const float u = static_cast<float>(g.width) / static_cast<float>(g.texW);
    const float v = static_cast<float>(g.rows) / static_cast<float>(g.texH);

    glNewList(listBase + static_cast<GLuint>(ch), GL_COMPILE);
    glBindTexture(GL_TEXTURE_2D, texNames[ch]);
    if (g.quad) {
        glPushMatrix();
        glTranslated(g.left, 0, 0);
        glTranslated(0, g.top - g.rows, 0);
        glBegin(GL_QUADS);
        glTexCoord2d(0, 0);
        glVertex3d(0, g.rows, 0);
        glTexCoord2d(0, v);
        glVertex3d(0, 0, 0);
        glTexCoord2d(u, v);
        glVertex3d(g.width, 0, 0);
        glTexCoord2d(u, 0);
        glVertex3d(g.width, g.rows, 0);
        glEnd();
        glPopMatrix();
    }
    glTranslated(g.advance, 0, 0);
    glEndList();

    glyph_advances[ch] = g.advance;
}

bool buildGlyphImages(const unsigned char* data, size_t size, int ptSize,
                      std::vector<GlyphImage>& glyphs) {
    glyphs.clear();
    FT_Library library;
    if (!data || FT_Init_FreeType(&library) != 0) {
        return false;
    }
    FT_Face face;
    if (FT_New_Memory_Face(library, data, static_cast<FT_Long>(size), 0, &face) != 0) {
        FT_Done_FreeType(library);
        return false;
    }
    int limit = 0;
    const bool built = prepareFace(face, ptSize, limit);
    for (int ch = 0; built && ch < kGlyphCount; ++ch) {
        glyphs.push_back(makeGlyphImage(face, ch, limit));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return built;
}

void GPFont::Print2D(const char* fmt, ...) {
    if (!loaded) {
        return;
    }
    va_list vl;
    va_start(vl, fmt);
    PushScreenCoordinateMatrix();
    PrintCmn(fmt, vl);
    PopProjectionMatrix();
    va_end(vl);
}

// Each glyph's list binds the glyph's own texture. Drawn copy after copy of the whole
// text, a text of n glyphs at k offsets changes texture n * k times, and a software GL
// keeps the full sampling state of every change until the frame ends: an outlined
// game-over screen held some 35 MB that way. Glyph by glyph it changes n times.
void GPFont::Print2DAt(const char* text, const std::vector<std::array<int, 2>>& offsets) {
    if (!loaded) {
        return;
    }
    PushScreenCoordinateMatrix();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    int pen = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        for (const std::array<int, 2>& offset : offsets) {
            glPushMatrix();
            glTranslated(pen + offset[0], offset[1], 0);
            glCallList(listBase + *p);
            glPopMatrix();
        }
        pen += glyph_advances[*p];
    }
    glPopAttrib();
    PopProjectionMatrix();
}

void GPFont::Print3D(const char* fmt, ...) {
    if (!loaded) {
        return;
    }
    va_list vl;
    va_start(vl, fmt);
    PrintCmn(fmt, vl);
    va_end(vl);
}

namespace {

// Swaps the formatting buffer for an empty one of the given capacity.
void replaceBuffer(char*& buf, size_t& bfsize, size_t capacity) {
    delete[] buf;
    buf = new char[capacity];
    buf[0] = '\0';
    bfsize = capacity;
}

// Formats into buf, growing it until the whole text fits. Returns the text's length, or
// -1 when the formatting itself fails (an encoding error), which no buffer size mends.
int formatInto(char*& buf, size_t& bfsize, const char* fmt, va_list vl) {
    const size_t len = std::strlen(fmt);
    if (bfsize <= len) {
        replaceBuffer(buf, bfsize, len + kFormatSlack);
    }
    for (;;) {
        va_list attempt;
        va_copy(attempt, vl);
        const int n = std::vsnprintf(buf, bfsize, fmt, attempt);
        va_end(attempt);
        if (n < 0) {
            return -1;
        }
        if (static_cast<size_t>(n) < bfsize) {
            return n;
        }
        replaceBuffer(buf, bfsize, static_cast<size_t>(n) + 1);
    }
}

} // namespace

// Formats and draws the text at the model-view's origin, each line feedJump below the
// one before; every GL attribute is restored afterwards.
void GPFont::PrintCmn(const char* fmt, va_list vl) {
    if (!loaded) {
        return;
    }
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    const int n = formatInto(buf, bfsize, fmt, vl);
    if (n < 0) {
        glPopAttrib();
        return;
    }

    // Newlines become NULs that end the lines in place; each line is drawn as soon as its
    // end is found, so printing a frame's score allocates nothing.
    glListBase(listBase);
    int start = 0;
    int line = 0;
    for (int k = 0; k <= n; ++k) {
        if (k < n && buf[k] != '\n') {
            continue;
        }
        if (k < n) {
            buf[k] = '\0';
        }
        glPushMatrix();
        glTranslated(0, -static_cast<double>(line) * feedJump, 0);
        glCallLists(k - start, GL_UNSIGNED_BYTE, buf + start);
        glPopMatrix();
        ++line;
        start = k + 1;
    }
    glPopAttrib();
}
