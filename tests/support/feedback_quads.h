// feedback_quads.h -- header-only helpers for tests that look at quads in GL feedback:
// Mesa reports each GL_QUADS quad as two triangles, and overlays drawn in window pixels
// want raw window coordinates rather than captureFeedback's mapped ones.
#ifndef DODGECRATER_TESTS_SUPPORT_FEEDBACK_QUADS_H
#define DODGECRATER_TESTS_SUPPORT_FEEDBACK_QUADS_H

#include "tests/support/gl_test.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace testgl {

using Quad = std::array<Vertex, 4>;

inline bool sameVertex(const Vertex& a, const Vertex& b, double eps = 1e-4) {
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps &&
           std::fabs(a.s - b.s) < eps && std::fabs(a.t - b.t) < eps;
}

// Puts the quads back together in the order they were given, from 4-vertex polygons or
// from triangle pairs split as (v0 v1 v3)(v1 v2 v3) or (v0 v1 v2)(v0 v2 v3). Returns false
// (with the reason in *why) when the primitives are not a sequence of whole quads.
inline bool quadsOf(const std::vector<Primitive>& prims, std::vector<Quad>& out,
                    std::string* why = nullptr) {
    auto fail = [&](const std::string& reason) {
        if (why) {
            *why = reason;
        }
        return false;
    };
    out.clear();
    for (size_t k = 0; k < prims.size(); ++k) {
        const Primitive& p = prims[k];
        if (p.kind != Primitive::Polygon) {
            return fail("a primitive that is not a polygon");
        }
        if (p.vertices.size() == 4) {
            out.push_back({p.vertices[0], p.vertices[1], p.vertices[2], p.vertices[3]});
            continue;
        }
        if (p.vertices.size() != 3 || k + 1 >= prims.size() || prims[k + 1].vertices.size() != 3) {
            return fail("a polygon that is neither a quad nor half of a triangle pair");
        }
        const auto& t0 = p.vertices;
        const auto& t1 = prims[k + 1].vertices;
        if (sameVertex(t0[1], t1[0]) && sameVertex(t0[2], t1[2])) {
            out.push_back({t0[0], t0[1], t1[1], t0[2]});
        } else if (sameVertex(t0[0], t1[0]) && sameVertex(t0[2], t1[1])) {
            out.push_back({t0[0], t0[1], t0[2], t1[2]});
        } else {
            return fail("two triangles that do not share a diagonal");
        }
        ++k;
    }
    return true;
}

// Runs `draw` in GL_3D_COLOR_TEXTURE feedback with the caller's projection and a
// width x height viewport at the origin, and returns the vertices in window coordinates
// (x, y in pixels from the lower-left corner, z the depth in 0..1).
inline std::vector<Primitive> captureWindowFeedback(const std::function<void()>& draw,
                                                    int width = 640, int height = 480) {
    GLint oldViewport[4];
    glGetIntegerv(GL_VIEWPORT, oldViewport);
    glViewport(0, 0, width, height);
    std::vector<Primitive> prims = windowFeedback(draw);
    glViewport(oldViewport[0], oldViewport[1], oldViewport[2], oldViewport[3]);
    return prims;
}

} // namespace testgl

#endif
