// displaylost.h -- a call for the moment the connection to the X display breaks.
#ifndef DODGECRATER_UTIL_DISPLAYLOST_H
#define DODGECRATER_UTIL_DISPLAYLOST_H

// Has Xlib call `handler` when the connection to the display breaks (the server died), or
// the game's window is gone (the window manager killed the client that owned it), in place
// of its own message and exit. The handler must make no X call; should it return, the
// process exits with status 1.
void whenDisplayLost(void (*handler)());

#endif
