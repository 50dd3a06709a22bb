// overlay_pixels.h -- header-only helpers for the tests of texts drawn over the frame: the
// back buffer as pixels, the pixels a text covers drawn alone, and the pixels inside
// primitives caught in window feedback.
#ifndef DODGECRATER_TESTS_SUPPORT_OVERLAY_PIXELS_H
#define DODGECRATER_TESTS_SUPPORT_OVERLAY_PIXELS_H

#include "tests/support/gl_test.h"

#include <GL/gl.h>
#include <SDL.h>
#include <algorithm>
#include <functional>
#include <vector>

namespace testgl {

// A picture of the viewport as 0xRRGGBB values, bottom row first as the GL counts rows,
// so that pixel (x, y) is at [y * width + x].
struct Picture {
    int width = 0, height = 0;
    std::vector<Uint32> px;
    Uint32 at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
};

// The back buffer as it stands: the frame before its swap.
inline Picture backBuffer() {
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    Picture p{vp[2], vp[3], {}};
    std::vector<GLubyte> rgb(static_cast<size_t>(p.width) * p.height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, p.width, p.height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    p.px.resize(static_cast<size_t>(p.width) * p.height);
    for (size_t i = 0; i < p.px.size(); ++i) {
        p.px[i] = (Uint32{rgb[3 * i]} << 16) | (Uint32{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
    }
    return p;
}

// What `draw` puts on a picture cleared to black (or to white) with a cleared depth buffer.
inline Picture drawnAlone(const std::function<void()>& draw, bool onWhite = false) {
    const float c = onWhite ? 1.0f : 0.0f;
    glClearColor(c, c, c, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    draw();
    return backBuffer();
}

// For each pixel: whether a text that `draw` prints touches it at all. The font's glyphs
// add coverage squared and keep the background by one less the coverage, so a faint edge
// shows on white and a nearly solid one on black: a pixel counts when either shows it.
inline std::vector<bool> coveredBy(const std::function<void()>& draw) {
    const Picture black = drawnAlone(draw), white = drawnAlone(draw, true);
    std::vector<bool> covered(black.px.size());
    for (size_t p = 0; p < covered.size(); ++p) {
        covered[p] = black.px[p] != 0 || white.px[p] != 0xFFFFFF;
    }
    return covered;
}

// Whether the point lies inside (or on the edge of) a convex polygon in window coordinates.
inline bool insidePolygon(const std::vector<Vertex>& v, double x, double y) {
    bool anyPositive = false, anyNegative = false;
    for (size_t i = 0; i < v.size(); ++i) {
        const Vertex& a = v[i];
        const Vertex& b = v[(i + 1) % v.size()];
        const double cross = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
        anyPositive = anyPositive || cross > 0;
        anyNegative = anyNegative || cross < 0;
    }
    return !(anyPositive && anyNegative);
}

// For each pixel of a width x height picture: whether its centre lies inside one of the
// polygons, which are in window coordinates.
inline std::vector<bool> pixelsInside(const std::vector<Primitive>& prims, int width, int height) {
    std::vector<bool> in(static_cast<size_t>(width) * height, false);
    for (const Primitive& p : prims) {
        if (p.kind != Primitive::Polygon || p.vertices.size() < 3) {
            continue;
        }
        double x0 = width, x1 = 0, y0 = height, y1 = 0;
        for (const Vertex& v : p.vertices) {
            x0 = std::min(x0, v.x), x1 = std::max(x1, v.x);
            y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
        }
        for (int y = std::max(0, static_cast<int>(y0) - 1); y < std::min(height, int(y1) + 1);
             ++y) {
            for (int x = std::max(0, static_cast<int>(x0) - 1); x < std::min(width, int(x1) + 1);
                 ++x) {
                if (insidePolygon(p.vertices, x + 0.5, y + 0.5)) {
                    in[static_cast<size_t>(y) * width + x] = true;
                }
            }
        }
    }
    return in;
}

} // namespace testgl

#endif
