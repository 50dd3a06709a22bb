// gl_test.h -- a real SDL window with a Mesa GL context for tests, and ways to look at
// what the GL received.
#ifndef DODGECRATER_TESTS_SUPPORT_GL_TEST_H
#define DODGECRATER_TESTS_SUPPORT_GL_TEST_H

#include <GL/gl.h>
#include <SDL.h>
#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace testgl {

// Opens (once per process) a 640 x 480 OpenGL window, retrying an X server that
// refuses for a moment.
// Aborts the test program when no window can be had: every GL test needs one.
void ensureWindow(int width = 640, int height = 480, Uint32 extraFlags = 0);

// One vertex as GL feedback reports it, mapped back to the coordinates the drawing
// code gave (the model-view is applied: these are coordinates in the frame current
// before the capture started).
struct Vertex {
    double x, y, z;
    double r, g, b, a;
    double s, t;
};

struct Primitive {
    enum Kind { Point, Line, Polygon, Bitmap, Other } kind;
    std::vector<Vertex> vertices;
};

// Runs `draw` in feedback mode under an orthographic projection wide enough for
// coordinates within +-range, and returns what the GL emitted. The projection, the
// viewport and the model-view in place before the call are restored; the model-view
// used during the capture is the one the caller set up.
std::vector<Primitive> captureFeedback(const std::function<void()>& draw, double range = 64.0);

// Runs `draw` in feedback mode under the projection and viewport that are current and
// returns what the GL emitted in window coordinates (x, y in pixels from the viewport's
// lower-left corner, z the depth in 0..1).
std::vector<Primitive> windowFeedback(const std::function<void()>& draw);

// Every vertex of every primitive, in order.
std::vector<Vertex> allVertices(const std::vector<Primitive>& prims);

std::array<double, 16> currentMatrix(GLenum which); // GL_MODELVIEW_MATRIX or GL_PROJECTION_MATRIX
GLint boundTexture2D();
std::array<double, 4> currentColor();

// Largest absolute difference between two column-major matrices.
double matrixDiff(const std::array<double, 16>& a, const std::array<double, 16>& b);

// A small solid-colour or patterned image written to a temporary file for the loaders.
// Pixels are 0xRRGGBBAA, rows top first. Written as PNG (with alpha when asked).
std::string writeImage(const std::string& name, int w, int h, const std::vector<Uint32>& rgba,
                       bool withAlpha);

// The names in a folder, without "." and "..".
std::set<std::string> listDir(const std::string& dir);

// A fresh empty directory under the system's temporary folder, removed with what it holds
// when the test program exits normally.
std::string tempDir(const std::string& tag);

} // namespace testgl

#endif
