// polices.h -- a bitmap font built once from a TrueType file, printed as a screen overlay.
#ifndef DODGECRATER_TEXT_POLICES_H
#define DODGECRATER_TEXT_POLICES_H

#include <GL/gl.h>
#include <array>
#include <cstdarg>
#include <cstddef>
#include <vector>

// FreeType's face type, kept out of this header.
struct FT_FaceRec_;

// The smallest power of two not below a; 1 for anything up to 1.
int NextPow2(int a);

// One glyph as the font draws it, made by FreeType before any GL object exists.
struct GlyphImage {
    bool quad = false;           // drawn as a quad; false beyond the size limit
    int width = 0, rows = 0;     // the bitmap's size (0 x 0 beyond the limit)
    int left = 0, top = 0;       // the bitmap's place from the pen
    int advance = 0;             // of the pen, in whole pixels
    int texW = 1, texH = 1;      // the texture's size: NextPow2 of the bitmap's
    std::vector<GLubyte> texels; // luminance and alpha, texW x texH, top row first
};

// What building a font does with FreeType, for a font file held in memory: the glyph of each
// of the 256 character codes at `ptSize` points, as GPFont draws it. False (and no glyph)
// when FreeType cannot read the data as a font, or when the font would count as missing.
// Makes no GL call.
bool buildGlyphImages(const unsigned char* data, size_t size, int ptSize,
                      std::vector<GlyphImage>& glyphs);

// Switches the projection to window pixels (origin bottom left) and back.
void PushScreenCoordinateMatrix();
void PopProjectionMatrix();

class GPFont {
  public:
    GPFont(const char* fontName, int ptSize);
    ~GPFont();
    GPFont(const GPFont&) = delete;
    GPFont& operator=(const GPFont&) = delete;

    bool WereLoadedOk() const;
    // printf-style text as a 2D overlay in window pixels, at the model-view's origin.
    void Print2D(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // A one-line text as a 2D overlay, drawn once at each pixel offset (x, y) from the
    // model-view's origin, glyph by glyph: all the copies of one glyph, then the next.
    void Print2DAt(const char* text, const std::vector<std::array<int, 2>>& offsets);
    // The same in the current projection and transform.
    void Print3D(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int GetStringPixelWidth(const char* message) const;
    void SetFeedJump(float jump);
    float GetFeedJump() const;

  private:
    void PreparePixMap(int ch, FT_FaceRec_* face, int limit);
    void PrintCmn(const char* fmt, va_list vl);

    GLuint listBase;
    GLuint texNames[256];
    int glyph_advances[256];
    char* buf;
    size_t bfsize;
    bool loaded;
    float feedJump;
};

#endif
