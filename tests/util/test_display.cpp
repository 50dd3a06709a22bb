// The axis cross: where its lines go, and that it leaves the GL as it found it.
#include "tests/support/gl_state.h"
#include "tests/support/gl_test.h"
#include "util/sdlglutils.h"

#include <gtest/gtest.h>

namespace {

// Both tests stack their own translation on the model-view matrix, which belongs to the GL context
// and not to the fixture. SetUp therefore asks for the window first, as GL calls need a context,
// and then starts from the identity.
class DrawAxis : public ::testing::Test {
  protected:
    void SetUp() override {
        testgl::ensureWindow();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
};

TEST_F(DrawAxis, ThreeColouredLinesOfLengthScaleFromTheOrigin) {
    const double kOrigin[3] = {1.0, -2.0, 3.0};
    // The scale belongs on the model-view even when the projection matrix is current:
    // scaling the projection would scale the origin's translation too.
    const struct {
        double scale;
        GLenum mode;
    } cases[] = {{2.5, GL_MODELVIEW}, {-1.5, GL_MODELVIEW}, {2.5, GL_PROJECTION}};
    for (const auto& c : cases) {
        const double scale = c.scale;
        SCOPED_TRACE(scale);
        SCOPED_TRACE(c.mode == GL_MODELVIEW ? "model-view current" : "projection current");
        // The origin is pushed and translated on the model-view stack before the case's matrix
        // mode is chosen. The mode goes back to model-view before glPopMatrix, which would
        // otherwise pop the projection stack.
        const auto prims = testgl::captureFeedback([&] {
            glPushMatrix();
            glTranslated(kOrigin[0], kOrigin[1], kOrigin[2]);
            glMatrixMode(c.mode);
            drawAxis(scale);
            glMatrixMode(GL_MODELVIEW);
            glPopMatrix();
        });
        ASSERT_EQ(prims.size(), 3u);
        // Expected end minus start, then colour, in x, y, z order. With scale 2.5 the first line
        // runs from (1, -2, 3) to (3.5, -2, 3) in red; with -1.5 it ends at (-0.5, -2, 3).
        const struct {
            double dx, dy, dz;
            double r, g, b;
        } lines[] = {{scale, 0, 0, 1, 0, 0}, {0, scale, 0, 0, 1, 0}, {0, 0, scale, 0, 0, 1}};
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            const auto& p = prims[static_cast<size_t>(k)];
            ASSERT_EQ(p.kind, testgl::Primitive::Line);
            ASSERT_EQ(p.vertices.size(), 2u);
            const auto& a = p.vertices[0];
            const auto& b = p.vertices[1];
            const auto& want = lines[k];
            EXPECT_NEAR(a.x, kOrigin[0], 1e-3);
            EXPECT_NEAR(a.y, kOrigin[1], 1e-3);
            EXPECT_NEAR(a.z, kOrigin[2], 1e-3);
            EXPECT_NEAR(b.x - a.x, want.dx, 1e-3);
            EXPECT_NEAR(b.y - a.y, want.dy, 1e-3);
            EXPECT_NEAR(b.z - a.z, want.dz, 1e-3);
            for (const auto& v : p.vertices) {
                EXPECT_NEAR(v.r, want.r, 1e-6);
                EXPECT_NEAR(v.g, want.g, 1e-6);
                EXPECT_NEAR(v.b, want.b, 1e-6);
                EXPECT_NEAR(v.a, 1.0, 1e-6);
            }
        }
    }
}

TEST_F(DrawAxis, LeavesColourMatricesAndStateAsTheyWere) {
    // The translation, colour, texturing, lighting and blend function differ from GL's initial
    // values, so a drawAxis that reset them to defaults instead of restoring them would show up in
    // the comparison.
    glTranslated(0.5, 0.25, -4.0);
    glColor4d(0.2, 0.4, 0.6, 0.8);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_LINE_SMOOTH);
    glLineWidth(1.0f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);

    // Called with the projection matrix current, drawAxis still scales the model-view.
    for (GLenum mode : {GL_MODELVIEW, GL_PROJECTION}) {
        SCOPED_TRACE(mode == GL_MODELVIEW ? "model-view current" : "projection current");
        glMatrixMode(mode);
        // Taken after glMatrixMode, so that the mode under test belongs to the state that has to
        // come back.
        const testgl::GlState before = testgl::glState();
        drawAxis(2.5);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_TRUE(testgl::sameGlState(before, testgl::glState()));
        glMatrixMode(GL_MODELVIEW);
    }
    glDisable(GL_LIGHTING);
    glColor4d(1, 1, 1, 1);
    glLoadIdentity();
}

} // namespace
