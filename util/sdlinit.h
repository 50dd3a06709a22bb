// sdlinit.h -- starting SDL's video with a few retries.
#ifndef DODGECRATER_UTIL_SDLINIT_H
#define DODGECRATER_UTIL_SDLINIT_H

#include <SDL.h>

// An X server can refuse a connection for a moment: Xvfb started without -noreset
// resets when its last client leaves, and SDL 1.2 opens the display twice at start-up,
// so the second connection can meet the reset. The video start is therefore tried up to
// `attempts` times, `pauseMs` apart, as long as the refusal comes without a word: a server
// that gives a reason (Xlib prints "Authorization required" on stderr) is not asked again,
// and a line the libraries print is shown once however often it comes. Returns 0 once the
// subsystems in `flags` run, else -1 with SDL_Init's last error. SDL's fatal-signal handler is
// always left out (SDL_INIT_NOPARACHUTE); SIGINT and SIGTERM still arrive as quit events.
int initVideoWithRetry(Uint32 flags = SDL_INIT_VIDEO, int attempts = 10, int pauseMs = 100);

#endif
