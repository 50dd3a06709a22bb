// xpm_from_image.cpp -- writes a picture as XPM source text for a two-colour cursor.
#include "util/sdlglutils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const char* const kUsage =
    "usage: xpm-from-image IMAGE OUTPUT.xpm\n"
    "Writes IMAGE (a JPEG, PNG or BMP file, 1 to 1024 pixels a side) as XPM source text\n"
    "declaring an array of strings: dark opaque pixels become 'X' (black), light opaque ones\n"
    "'.' (white), pixels with alpha below 128 ' ' (transparent). The width is rounded up to\n"
    "a multiple of 8; the hotspot string is \"0,0\". The array is named after IMAGE up to its\n"
    "first '.'. OUTPUT is replaced only when it is a writable regular file other than IMAGE.\n";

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
