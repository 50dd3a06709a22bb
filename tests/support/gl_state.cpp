// gl_state.cpp -- reading and comparing the GL state snapshot.
#include "tests/support/gl_state.h"

#include <GL/gl.h>
#include <cmath>
#include <set>
#include <sstream>

namespace testgl {

namespace {

// Reads GL state into a map of named lists of doubles and compares two such maps item by item. The
// snapshot only queries the GL, so it needs a current context; the comparison works on the maps
// alone. Each row of the capability table becomes one item under its own name, so a new row is
// captured, compared and open to exemption with no other change.
struct Capability {
    const char* name;
    GLenum cap;
};

// Everything the game, its effects and its font switch on or off somewhere.
constexpr Capability kCapabilities[] = {
    {"GL_ALPHA_TEST", GL_ALPHA_TEST},
    {"GL_BLEND", GL_BLEND},
    {"GL_COLOR_MATERIAL", GL_COLOR_MATERIAL},
    {"GL_CULL_FACE", GL_CULL_FACE},
    {"GL_DEPTH_TEST", GL_DEPTH_TEST},
    {"GL_FOG", GL_FOG},
    {"GL_LIGHT0", GL_LIGHT0},
    {"GL_LIGHTING", GL_LIGHTING},
    {"GL_LINE_SMOOTH", GL_LINE_SMOOTH},
    {"GL_NORMALIZE", GL_NORMALIZE},
    {"GL_POINT_SMOOTH", GL_POINT_SMOOTH},
    {"GL_POLYGON_OFFSET_FILL", GL_POLYGON_OFFSET_FILL},
    {"GL_SCISSOR_TEST", GL_SCISSOR_TEST},
    {"GL_STENCIL_TEST", GL_STENCIL_TEST},
    {"GL_TEXTURE_2D", GL_TEXTURE_2D},
    {"GL_TEXTURE_GEN_S", GL_TEXTURE_GEN_S},
    {"GL_TEXTURE_GEN_T", GL_TEXTURE_GEN_T},
};

// `count` must cover all that the GL returns for `what`, since glGetDoublev writes its full set of
// values whatever the vector's size: 16 for a matrix, 4 for the colour.
std::vector<double> doubles(GLenum what, int count) {
    std::vector<double> v(static_cast<size_t>(count));
    glGetDoublev(what, v.data());
    return v;
}

// Each name must stand for a single integer, as there is room for just one per query.
std::vector<double> integers(std::initializer_list<GLenum> what) {
    std::vector<double> v;
    for (GLenum w : what) {
        GLint i = 0;
        glGetIntegerv(w, &i);
        v.push_back(i);
    }
    return v;
}

} // namespace

GlState glState() {
    GlState s;
    s["modelview"] = doubles(GL_MODELVIEW_MATRIX, 16);
    s["projection"] = doubles(GL_PROJECTION_MATRIX, 16);
    s["texture matrix"] = doubles(GL_TEXTURE_MATRIX, 16);
    // The matrix queries see only the top of each stack; the depth shows a push left without its
    // pop even when the top matrix is equal.
    s["modelview depth"] = integers({GL_MODELVIEW_STACK_DEPTH});
    s["projection depth"] = integers({GL_PROJECTION_STACK_DEPTH});
    s["texture depth"] = integers({GL_TEXTURE_STACK_DEPTH});
    s["attrib depth"] = integers({GL_ATTRIB_STACK_DEPTH, GL_CLIENT_ATTRIB_STACK_DEPTH});
    s["matrix mode"] = integers({GL_MATRIX_MODE});
    s["texture binding"] = integers({GL_TEXTURE_BINDING_2D});
    s["list base"] = integers({GL_LIST_BASE});
    s["blend func"] = integers({GL_BLEND_SRC, GL_BLEND_DST});
    s["colour"] = doubles(GL_CURRENT_COLOR, 4);
    s["line width"] = doubles(GL_LINE_WIDTH, 1);
    for (const Capability& c : kCapabilities) {
        s[c.name] = {glIsEnabled(c.cap) ? 1.0 : 0.0};
    }
    return s;
}

::testing::AssertionResult sameGlState(const GlState& before, const GlState& after,
                                       std::initializer_list<const char*> except,
                                       double tolerance) {
    std::ostringstream why;
    std::set<std::string> skip;
    for (const char* name : except) {
        if (!before.count(name)) {
            why << " unknown state item \"" << name << "\";";
        }
        skip.insert(name);
    }
    // Walks `before` only, so an item found just in `after` goes unreported.
    for (const auto& [name, was] : before) {
        if (skip.count(name)) {
            continue;
        }
        const auto now = after.find(name);
        // The size check comes first and keeps the index below within both lists.
        bool same = now != after.end() && now->second.size() == was.size();
        for (size_t k = 0; same && k < was.size(); ++k) {
            // The tolerance applies to flags and depths too: at 1.0, a capability going from 0 to
            // 1 would pass. A NaN fails the comparison and counts as a change.
            same = std::fabs(now->second[k] - was[k]) <= tolerance;
        }
        if (!same) {
            why << " " << name << " was";
            for (double d : was) {
                // Default stream precision is six digits, so 1 and 1.0000001 both print as 1
                // though they differ at tolerance 0.
                why << " " << d;
            }
            why << ", is";
            if (now != after.end()) {
                for (double d : now->second) {
                    why << " " << d;
                }
            }
            why << ";";
        }
    }
    // Any text means failure, such as " GL_BLEND was 0, is 1;".
    const std::string text = why.str();
    if (text.empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "GL state changed:" << text;
}

} // namespace testgl
