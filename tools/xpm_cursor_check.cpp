// xpm_cursor_check.cpp -- tells whether an XPM file makes a cursor, and which one.
#include "util/sdlglutils.h"
#include "util/sdlinit.h"
#include "util/xpmtext.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char* const kUsage =
    "usage: xpm-cursor-check FILE.xpm\n"
    "Reads the array of strings declared in FILE.xpm as a C compiler would, builds a cursor\n"
    "from it as the game's cursorFromXPM does, and prints \"cursor WxH, hotspot (x,y)\", or\n"
    "why the data is not a valid cursor (exit status 1).\n"
    "SDL video is started to create the cursor: on the X display when DISPLAY is set,\n"
    "otherwise on SDL's display-less dummy driver (SDL_VIDEODRIVER overrides both).\n";

bool readWholeFile(const char* path, std::string& text) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        return false;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
    }
    const bool ok = !std::ferror(f);
    const int savedErrno = errno;
    std::fclose(f);
    errno = savedErrno;
    return ok;
}

// An X server may refuse a connection for a moment (see initVideoWithRetry); the
// cursor needs SDL video up.
bool startVideo() {
    if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY")) {
        // Without a display SDL would fall through to drivers that take over the
        // terminal; the dummy driver builds cursors in memory all the same.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    if (initVideoWithRetry(SDL_INIT_VIDEO) != 0) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "xpm-cursor-check: cannot start SDL video%s%s: %s\n",
                     display ? " on display " : "", display ? display : "", SDL_GetError());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "xpm-cursor-check: expected one FILE.xpm (see --help)\n");
        return 2;
    }
    const char* path = argv[1];
    std::string text;
    if (!readWholeFile(path, text)) {
        std::fprintf(stderr, "xpm-cursor-check: cannot read %s: %s\n", path, std::strerror(errno));
        return 1;
    }

    std::vector<std::string> strings;
    std::string error;
    if (!parseXpmText(text, strings, &error)) {
        std::fprintf(stderr, "xpm-cursor-check: %s: not XPM source: %s\n", path, error.c_str());
        return 1;
    }
    std::vector<const char*> array;
    for (const std::string& s : strings) {
        array.push_back(s.c_str());
    }

    const std::string problem = xpmCursorProblem(array.data(), array.size());
    if (!problem.empty()) {
        std::fprintf(stderr, "xpm-cursor-check: %s: not a valid cursor: %s\n", path,
                     problem.c_str());
        return 1;
    }
    if (!startVideo()) {
        return 1;
    }
    SDL_Cursor* cursor = cursorFromXPM(array.data(), array.size());
    if (!cursor) {
        std::fprintf(stderr, "xpm-cursor-check: %s: SDL refused the cursor: %s\n", path,
                     SDL_GetError());
        SDL_Quit();
        return 1;
    }
    std::printf("cursor %dx%d, hotspot (%d,%d)\n", cursor->area.w, cursor->area.h, cursor->hot_x,
                cursor->hot_y);
    SDL_FreeCursor(cursor);
    SDL_Quit();
    return 0;
}
