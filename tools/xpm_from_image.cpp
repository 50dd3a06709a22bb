// xpm_from_image.cpp -- writes a picture as XPM source text for a two-colour cursor.
#include "util/sdlglutils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const char* const kUsage =
    "usage: xpm-from-image IMAGE OUTPUT.xpm\n"
    "Writes IMAGE (any format SDL_image reads) as XPM source text declaring an array of\n"
    "strings: dark opaque pixels become 'X' (black), light opaque ones '.' (white), pixels\n"
    "with alpha below 128 ' ' (transparent). The width is rounded up to a multiple of 8;\n"
    "the hotspot string is \"0,0\". The array is named after IMAGE up to its first '.'.\n";

// Flushes standard output; false (with one line on stderr) when what was printed did not
// all get out, as on a full disk or /dev/full.
bool stdoutWritten() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "xpm-from-image: cannot write to standard output: %s\n",
                     std::strerror(errno));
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
    if (argc != 3) {
        std::fprintf(stderr, "xpm-from-image: expected IMAGE and OUTPUT.xpm (see --help)\n");
        return 2;
    }
    if (XPMFromImage(argv[1], argv[2]) != 0) {
        std::fprintf(stderr, "xpm-from-image: %s\n", SDL_GetError());
        return 1;
    }
    std::printf("wrote %s\n", argv[2]);
    return stdoutWritten() ? 0 : 1;
}
