// xpm.cpp -- two-colour cursors: pictures written as XPM source text, and XPM data
// turned into SDL cursors.
#include "util/atomicfile.h"
#include "util/imagefile.h"
#include "util/rgbalayout.h"
#include "util/sdlglutils.h"

#include <SDL_image.h>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

// The surface the picture is read from is in the RGBA layout: red in the low byte.
constexpr int kPixelBits = 32;

// A channel at this value or above counts as "on": opaque for alpha, light for colour.
constexpr Uint8 kChannelHalf = 128;
// Cursor bitmaps pack 8 pixels into a byte, so widths come in whole bytes.
constexpr int kPixelsPerByte = 8;

// Positions in the array: the values string, three colour strings, then the pixel rows;
// the hotspot string follows the last row.
constexpr size_t kValuesIndex = 0;
constexpr size_t kFirstRowIndex = 4;

// Sizes beyond any real cursor. They also keep SDL's own buffers (8 bytes a pixel)
// and its int arithmetic on w * h far from overflowing.
constexpr int kMaxCursorSide = 1024;

char pixelCharacter(Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
    if (a < kChannelHalf) {
        return ' ';
    }
    if (r >= kChannelHalf || g >= kChannelHalf || b >= kChannelHalf) {
        return '.';
    }
    return 'X';
}

// The picture on a 32-bit RGBA surface, so that every pixel reads the same way.
SDL_Surface* toRGBA(SDL_Surface* picture) {
    SDL_Surface* rgba = SDL_CreateRGBSurface(0, picture->w, picture->h, kPixelBits, kRedMask,
                                             kGreenMask, kBlueMask, kAlphaMask);
    if (!rgba) {
        return nullptr;
    }
    // With SDL_SRCALPHA set, SDL blends an RGBA source onto the (all-zero) target and
    // leaves the target's alpha at 0, which would make every pixel transparent. Turned
    // off, the blit copies colour and alpha as they are. Colour keys still apply: keyed
    // pixels are skipped and stay transparent.
    SDL_SetAlpha(picture, 0, SDL_ALPHA_OPAQUE);
    if (SDL_UpperBlit(picture, nullptr, rgba, nullptr) != 0) {
        SDL_FreeSurface(rgba);
        return nullptr;
    }
    return rgba;
}

Uint32 pixelAt(const SDL_Surface* s, int x, int y) {
    const Uint8* row = static_cast<const Uint8*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
    Uint32 p;
    std::memcpy(&p, row + static_cast<size_t>(x) * 4, sizeof p);
    return p;
}

// The array's variable name: the path as given, up to its first full stop.
std::string variableName(const char* imagefile) {
    const char* dot = std::strchr(imagefile, '.');
    return dot ? std::string(imagefile, dot) : std::string(imagefile);
}

bool writeXPM(FILE* out, const std::string& name, SDL_Surface* rgba) {
    const int height = rgba->h;
    const int width = (rgba->w + kPixelsPerByte - 1) / kPixelsPerByte * kPixelsPerByte;
    std::fprintf(out, "const char *%s[] =\n", name.c_str());
    std::fprintf(out, "\t{\n");
    std::fprintf(out, "\t\t/* width height num_colors chars_per_pixel */\n");
    std::fprintf(out, "\t\t\" %d %d 3 1 \",\n", width, height);
    std::fprintf(out, "\t\t/* colors */\n");
    std::fprintf(out, "\t\t\"X c #000000\",\n");
    std::fprintf(out, "\t\t\". c #ffffff\",\n");
    std::fprintf(out, "\t\t\"  c None\",\n");
    std::fprintf(out, "\t\t/* pixels */\n");

    SDL_LockSurface(rgba);
    std::string row;
    for (int y = 0; y < height; ++y) {
        row.assign("\t\t\"");
        for (int x = 0; x < rgba->w; ++x) {
            Uint8 r, g, b, a;
            SDL_GetRGBA(pixelAt(rgba, x, y), rgba->format, &r, &g, &b, &a);
            row += pixelCharacter(r, g, b, a);
        }
        row.append(static_cast<size_t>(width - rgba->w), ' ');
        row += "\",\n";
        std::fputs(row.c_str(), out);
    }
    SDL_UnlockSurface(rgba);

    std::fprintf(out, "\t\t\"0,0\"\n");
    std::fprintf(out, "\t};\n");
    return !std::ferror(out);
}

// Reads an optionally signed decimal integer after optional white space, as "%d" does,
// but without undefined behaviour on overflow: values past INT_MAX fail.
bool readInt(const char*& p, int& value) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (*p < '0' || *p > '9') {
        return false;
    }
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > INT_MAX) {
            return false;
        }
    }
    value = static_cast<int>(negative ? -v : v);
    return true;
}

struct CursorLayout {
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
};

// Everything cursorFromXPM needs, checked before any of it is used. Reads no entry at
// or past xpm[count], and no row character past the width.
std::string checkLayout(const char* const* xpm, size_t count, CursorLayout& layout) {
    if (!xpm || count <= kValuesIndex || !xpm[kValuesIndex]) {
        return "the values string is missing";
    }
    const char* p = xpm[kValuesIndex];
    if (!readInt(p, layout.width) || !readInt(p, layout.height)) {
        return "the values string does not start with a width and a height";
    }
    if (layout.width <= 0 || layout.width % kPixelsPerByte != 0) {
        return "width " + std::to_string(layout.width) + " is not a positive multiple of 8";
    }
    if (layout.height <= 0) {
        return "height " + std::to_string(layout.height) + " is not positive";
    }
    if (layout.width > kMaxCursorSide || layout.height > kMaxCursorSide) {
        return "size " + std::to_string(layout.width) + "x" + std::to_string(layout.height) +
               " is larger than the limit of " + std::to_string(kMaxCursorSide) + " a side";
    }
    const size_t rows = static_cast<size_t>(layout.height);
    for (size_t row = 0; row < rows; ++row) {
        const size_t index = kFirstRowIndex + row;
        if (index >= count || !xpm[index]) {
            return "pixel row " + std::to_string(row) + " is missing";
        }
        const size_t length = strnlen(xpm[index], static_cast<size_t>(layout.width));
        if (length < static_cast<size_t>(layout.width)) {
            return "pixel row " + std::to_string(row) + " has " + std::to_string(length) +
                   " characters, fewer than the width " + std::to_string(layout.width);
        }
    }
    const size_t hotIndex = kFirstRowIndex + rows;
    if (hotIndex >= count || !xpm[hotIndex]) {
        return "the hotspot string is missing";
    }
    p = xpm[hotIndex];
    bool readable = readInt(p, layout.hotX) && *p++ == ',' && readInt(p, layout.hotY);
    while (readable && (*p == ' ' || *p == '\t')) {
        ++p;
    }
    if (!readable || *p != '\0') {
        return "the hotspot string is not two numbers \"x,y\"";
    }
    if (layout.hotX < 0 || layout.hotY < 0 || layout.hotX >= layout.width ||
        layout.hotY >= layout.height) {
        return "hotspot (" + std::to_string(layout.hotX) + "," + std::to_string(layout.hotY) +
               ") lies outside the cursor";
    }
    return std::string();
}

} // namespace

int XPMFromImage(const char* imagefile, const char* XPMfile) {
    if (!imagefile || !XPMfile) {
        return -1;
    }
    // Writing over the picture itself would lose it once the output is renamed into place.
    struct stat in, out;
    if (stat(imagefile, &in) == 0 && stat(XPMfile, &out) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino) {
        SDL_SetError("will not replace %s: it is the picture being read", XPMfile);
        return -1;
    }
    // Nothing larger than a cursor can be: the text would be refused when read back.
    SDL_Surface* picture = loadTrustedImage(imagefile, kMaxCursorSide);
    if (!picture) {
        const std::string why = SDL_GetError();
        SDL_SetError("cannot read %s: %s", imagefile, why.c_str());
        return -1;
    }
    if (picture->w <= 0 || picture->h <= 0) {
        SDL_SetError("cannot read %s: the picture is empty (%dx%d)", imagefile, picture->w,
                     picture->h);
        SDL_FreeSurface(picture);
        return -1;
    }
    SDL_Surface* rgba = toRGBA(picture);
    SDL_FreeSurface(picture);
    if (!rgba) {
        return -1;
    }
    AtomicFile file(XPMfile);
    const bool written = file.stream() && writeXPM(file.stream(), variableName(imagefile), rgba);
    SDL_FreeSurface(rgba);
    if (!written || !file.commit()) {
        SDL_SetError("%s",
                     file.error().empty() ? "cannot write the XPM file" : file.error().c_str());
        return -1;
    }
    return 0;
}

std::string xpmCursorProblem(const char* const* xpm, size_t count) {
    CursorLayout layout;
    return checkLayout(xpm, count, layout);
}

SDL_Cursor* cursorFromXPM(const char* const* xpm, size_t count) {
    CursorLayout layout;
    const std::string problem = checkLayout(xpm, count, layout);
    if (!problem.empty()) {
        SDL_SetError("%s", problem.c_str());
        return nullptr;
    }
    // SDL_CreateCursor dereferences the video device, which exists only once video is up.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_SetError("SDL video is not initialised");
        return nullptr;
    }
    const int rowBytes = layout.width / kPixelsPerByte;
    std::vector<Uint8> data(static_cast<size_t>(rowBytes) * layout.height, 0);
    std::vector<Uint8> mask(data.size(), 0);
    // Leftmost pixel in the most significant bit; "X" is black, "." white, anything
    // else transparent.
    size_t byte = 0;
    for (int row = 0; row < layout.height; ++row) {
        const char* pixels = xpm[kFirstRowIndex + static_cast<size_t>(row)];
        for (int col = 0; col < layout.width; ++col, ++pixels) {
            if (col % kPixelsPerByte == 0) {
                byte = static_cast<size_t>(row) * rowBytes + col / kPixelsPerByte;
            }
            const Uint8 bit = static_cast<Uint8>(0x80u >> (col % kPixelsPerByte));
            if (*pixels == 'X') {
                data[byte] |= bit;
                mask[byte] |= bit;
            } else if (*pixels == '.') {
                mask[byte] |= bit;
            }
        }
    }
    return SDL_CreateCursor(data.data(), mask.data(), layout.width, layout.height, layout.hotX,
                            layout.hotY);
}

SDL_Cursor* cursorFromXPM(const char* xpm[]) {
    if (!xpm || !xpm[kValuesIndex]) {
        SDL_SetError("the values string is missing");
        return nullptr;
    }
    // Only as many entries as the format calls for are looked at; a null entry ends the
    // array early.
    const char* p = xpm[kValuesIndex];
    int width = 0, height = 0;
    size_t wanted = 1;
    if (readInt(p, width) && readInt(p, height) && height > 0 && height <= kMaxCursorSide) {
        wanted = kFirstRowIndex + static_cast<size_t>(height) + 1;
    }
    size_t count = 1;
    while (count < wanted && xpm[count]) {
        ++count;
    }
    return cursorFromXPM(xpm, count);
}
