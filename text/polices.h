// polices.h -- a bitmap font built once from a TrueType file, printed as a screen overlay.
#ifndef DODGECRATER_TEXT_POLICES_H
#define DODGECRATER_TEXT_POLICES_H

#include <GL/gl.h>
#include <cstdarg>
#include <cstddef>

// FreeType's face type, kept out of this header.
struct FT_FaceRec_;

// The smallest power of two not below a; 1 for anything up to 1.
int NextPow2(int a);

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
