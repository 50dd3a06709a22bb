// sdlinit.cpp -- SDL_Init retried against a display that refuses for a moment.
#include "util/sdlinit.h"

#include <cstdio>
#include <ctime>
#include <set>
#include <string>
#include <unistd.h>

namespace {

// Runs SDL_Init with whatever it writes to standard error (the X libraries write there
// themselves, not through SDL) collected instead of shown. Without a place to collect it,
// it goes to standard error as usual and nothing is returned.
int initCollectingStderr(Uint32 flags, std::string& said) {
    said.clear();
    std::fflush(stderr);
    FILE* collected = std::tmpfile();
    const int saved = collected ? dup(STDERR_FILENO) : -1;
    if (saved < 0 || dup2(fileno(collected), STDERR_FILENO) < 0) {
        if (saved >= 0) {
            close(saved);
        }
        if (collected) {
            std::fclose(collected);
        }
        return SDL_Init(flags);
    }
    const int result = SDL_Init(flags);
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::rewind(collected);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, collected)) > 0) {
        said.append(buf, n);
    }
    std::fclose(collected);
    return result;
}

// Passes on the lines of `said` that have not been passed on before.
void passOn(const std::string& said, std::set<std::string>& shown) {
    size_t start = 0;
    while (start < said.size()) {
        const size_t end = said.find('\n', start);
        const std::string line =
            said.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
        if (shown.insert(line).second) {
            std::fputs(line.c_str(), stderr);
        }
        start = end == std::string::npos ? said.size() : end + 1;
    }
}

} // namespace

int initVideoWithRetry(Uint32 flags, int attempts, int pauseMs) {
    std::string lastError;
    std::set<std::string> shown;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // No parachute: SDL's handler for fatal signals shuts SDL down from inside the
        // handler, which deadlocks when the signal came in an X or GL call and leaves a
        // frozen window. Without it a crash ends the process at once.
        std::string said;
        if (initCollectingStderr(flags | SDL_INIT_NOPARACHUTE, said) == 0) {
            passOn(said, shown);
            // sdl12-compat answers 0 to the start that follows a failed one, with nothing
            // started: only what SDL reports as running counts.
            const Uint32 wanted = flags & ~static_cast<Uint32>(SDL_INIT_NOPARACHUTE);
            if (SDL_WasInit(wanted) == wanted) {
                return 0;
            }
        } else {
            lastError = SDL_GetError();
            passOn(said, shown);
        }
        SDL_Quit();
        // A server in the middle of a reset drops the connection without a word; one that
        // answers with a reason ("Authorization required", which Xlib prints) will answer
        // the same way again.
        if (!said.empty()) {
            break;
        }
        // SDL_Delay needs SDL's timer, which SDL_Quit just shut down.
        timespec pause{pauseMs / 1000, (pauseMs % 1000) * 1000000L};
        nanosleep(&pause, nullptr);
    }
    SDL_SetError("%s", lastError.c_str());
    return -1;
}
