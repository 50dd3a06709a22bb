// display.cpp -- the largest full-screen mode, and an axis cross for finding one's bearings.
#include "util/sdlglutils.h"

int initFullScreen(GLuint* width, GLuint* height) {
    // SDL 1.2 dereferences its video device in SDL_ListModes; without one there is
    // nothing to switch, and the caller has made a mistake worth reporting.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_SetError("SDL video is not initialised");
        return -1;
    }
    const Uint32 flags = SDL_FULLSCREEN | SDL_OPENGL;
    SDL_Rect** modes = SDL_ListModes(nullptr, flags);
    // No list at all, or any size allowed: there is no largest mode to pick.
    if (modes == nullptr || modes == reinterpret_cast<SDL_Rect**>(-1) || modes[0] == nullptr) {
        return 0;
    }
    // SDL lists modes from the largest down.
    const SDL_Rect* largest = modes[0];
    if (width) {
        *width = largest->w;
    }
    if (height) {
        *height = largest->h;
    }
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    const int depth = info && info->vfmt ? info->vfmt->BitsPerPixel : 0;
    return SDL_SetVideoMode(largest->w, largest->h, depth, flags) ? 0 : -1;
}

void drawAxis(double scale) {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // The attribute stack holds the matrix mode, so the caller's mode comes back too.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();

    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(2.0f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    glScaled(scale, scale, scale);
    glBegin(GL_LINES);
    glColor3ub(255, 0, 0);
    glVertex3i(0, 0, 0);
    glVertex3i(1, 0, 0);
    glColor3ub(0, 255, 0);
    glVertex3i(0, 0, 0);
    glVertex3i(0, 1, 0);
    glColor3ub(0, 0, 255);
    glVertex3i(0, 0, 0);
    glVertex3i(0, 0, 1);
    glEnd();

    glPopMatrix();
    glPopAttrib();
}
