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

// More text than any valid cursor takes: a 1024 x 1024 cursor is about 1 MB of XPM, and
// comments or spacing would have to outweigh the pixels eight times over to reach this.
constexpr size_t kMaxTextBytes = 8u << 20;

// Reads at most kMaxTextBytes: a device such as /dev/zero never ends on its own.
bool readWholeFile(const char* path, std::string& text, std::string& why) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        why = std::strerror(errno);
        return false;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (text.size() + n > kMaxTextBytes) {
            std::fclose(f);
            why =
                "larger than " + std::to_string(kMaxTextBytes >> 20) + " MB, more than any cursor";
            return false;
        }
        text.append(buf, n);
    }
    const bool ok = !std::ferror(f);
    if (!ok) {
        why = std::strerror(errno);
    }
    std::fclose(f);
    return ok;
}

// Flushes standard output; false (with one line on stderr) when what was printed did not
// all get out, as on a full disk or /dev/full.
bool stdoutWritten() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "xpm-cursor-check: cannot write to standard output: %s\n",
                     std::strerror(errno));
        return false;
    }
    return true;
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
        return stdoutWritten() ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "xpm-cursor-check: expected one FILE.xpm (see --help)\n");
        return 2;
    }
    const char* path = argv[1];
    std::string text, why;
    if (!readWholeFile(path, text, why)) {
        std::fprintf(stderr, "xpm-cursor-check: cannot read %s: %s\n", path, why.c_str());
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
    return stdoutWritten() ? 0 : 1;
}
