// displaylost.cpp -- Xlib's I/O error handler, passed on to a function of the caller's.
#include "util/displaylost.h"

#include <X11/Xlib.h>
#include <cstdio>
#include <unistd.h>

namespace {

void (*g_handler)() = nullptr;
int (*g_previousErrorHandler)(Display*, XErrorEvent*) = nullptr;

[[noreturn]] void lost() {
    if (g_handler) {
        g_handler();
    }
    std::fputs("dodgecrater: the connection to the display is lost\n", stderr);
    std::fflush(stderr);
    _exit(1);
}

extern "C" int onIOError(Display*) {
    lost();
}

// SDL 1.2 talks to the server on two connections. When the window manager kills the
// client that owns the window (xkill), the one that draws finds its window gone: a
// protocol error, not a broken connection, but the game is as lost. Other errors go to
// the handler that was there (SDL's, which ignores a few and ends the process on others).
extern "C" int onError(Display* d, XErrorEvent* e) {
    if (e->error_code == BadWindow || e->error_code == BadDrawable) {
        lost();
    }
    return g_previousErrorHandler ? g_previousErrorHandler(d, e) : 0;
}

} // namespace

void whenDisplayLost(void (*handler)()) {
    g_handler = handler;
    XSetIOErrorHandler(onIOError);
    g_previousErrorHandler = XSetErrorHandler(onError);
}
