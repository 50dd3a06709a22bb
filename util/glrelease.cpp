// glrelease.cpp -- letting go of the window's OpenGL context.
#include "util/glrelease.h"

#include <GL/glx.h>

bool releaseGLXContext() {
    if (!glXGetCurrentContext()) {
        return false;
    }
    return glXMakeCurrent(glXGetCurrentDisplay(), None, nullptr) == True;
}
