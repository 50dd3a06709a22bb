/* sendclose.c -- asks a window to close as a window manager does (WM_DELETE_WINDOW), for
 * the tests of a game ended by its window's close button on a display with no manager.
 *   sendclose WINDOW_ID */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: sendclose WINDOW_ID\n", stderr);
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fputs("sendclose: cannot open the display\n", stderr);
        return 1;
    }
    const Window w = (Window)strtoul(argv[1], NULL, 0);
    XEvent e = {0};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
    XCloseDisplay(d);
    return sent ? 0 : 1;
}
