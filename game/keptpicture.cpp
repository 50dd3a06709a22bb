// keptpicture.cpp -- reading the back buffer, and drawing the picture back.
#include "game/keptpicture.h"

#include <cstddef>

// Copies the back buffer's viewport into memory as RGB, and later paints such a copy back, dimmed
// and stretched to fit. The bytes and their size belong together: the drawing reads width x height
// x 3 bytes, 921600 for 640 x 480. The two overlay calls must be paired, as they push and pop GL's
// matrix and attribute stacks.
void keepBackBuffer(std::vector<GLubyte>& rgb, GLint size[2]) {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    size[0] = viewport[2];
    size[1] = viewport[3];
    rgb.assign(static_cast<std::size_t>(viewport[2]) * viewport[3] * 3, 0);
    glPushAttrib(GL_PIXEL_MODE_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // Rows must follow each other without padding: at the default alignment of 4, a row of 5
    // pixels would take 16 bytes instead of 15 and overrun the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(viewport[0], viewport[1], viewport[2], viewport[3], GL_RGB, GL_UNSIGNED_BYTE,
                 rgb.data());
    glPopClientAttrib();
    glPopAttrib();
}

void beginPixelOverlay() {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, viewport[2], 0, viewport[3], -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

void endPixelOverlay() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopClientAttrib();
    // Last, so that it also restores the matrix mode the calls above changed.
    glPopAttrib();
}

void drawKeptPicture(const std::vector<GLubyte>& rgb, const GLint size[2], float light) {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    beginPixelOverlay();
    // A picture kept at another size (the window resized or switched to full screen since)
    // is stretched over the viewport; one of the viewport's size is drawn pixel for pixel.
    if (size[0] > 0 && size[1] > 0 && (size[0] != viewport[2] || size[1] != viewport[3])) {
        // Kept at 640 x 480 and drawn over 1280 x 960, each pixel covers 2 x 2.
        glPixelZoom(static_cast<float>(viewport[2]) / size[0],
                    static_cast<float>(viewport[3]) / size[1]);
    }
    glPixelTransferf(GL_RED_SCALE, light);
    glPixelTransferf(GL_GREEN_SCALE, light);
    glPixelTransferf(GL_BLUE_SCALE, light);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glRasterPos2i(0, 0);
    glDrawPixels(size[0], size[1], GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    endPixelOverlay();
}
