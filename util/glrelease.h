// glrelease.h -- letting go of the window's OpenGL context.
#ifndef DODGECRATER_UTIL_GLRELEASE_H
#define DODGECRATER_UTIL_GLRELEASE_H

// Makes no GL context current on this thread when the current one is GLX's (the window's
// on X, with either SDL library). From then on the GL's calls do nothing, at almost no
// cost, and glGet leaves what it is given. True when the context was let go; false when
// there was none or it is not GLX's (it then stays current).
bool releaseGLXContext();

#endif
