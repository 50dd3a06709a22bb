// imagefile.h -- image files read safely: only regular files, only formats and sizes whose
// decoders we trust, checked from the header before anything is decoded.
#ifndef DODGECRATER_UTIL_IMAGEFILE_H
#define DODGECRATER_UTIL_IMAGEFILE_H

#include <SDL.h>
#include <cstddef>
#include <string>
#include <vector>

// Largest width or height accepted, in pixels. The game's pictures are 512 at most; this
// keeps a decoded picture under 256 MB while leaving room for anything a player would use.
constexpr int kMaxImageSide = 8192;

// Largest image file read, in bytes. The game's images are under 1 MB.
constexpr size_t kMaxImageFileBytes = 64u << 20;

// Most scans a JPEG may hold. Encoders write one (baseline) to a dozen or two (progressive
// scripts); each scan costs the decoder a pass over the whole picture, and an empty one
// costs the pass without adding anything, so a file of a few hundred bytes a scan can
// keep it busy for minutes.
constexpr int kMaxJpegScans = 100;

// Most scans times pixels a JPEG of more than one scan may hold: the pixels of one
// 8192 x 8192 pass. Such a JPEG (progressive, as most are) keeps every coefficient of the
// full-size picture while it decodes and visits them all at each scan, whatever scale it is
// decoded at, so its cost grows with both. Within this budget a 2048 x 2048 picture may
// have 16 scans and a 2560 x 2560 one the usual 10; a single scan is always allowed, for a
// single-scan (baseline) JPEG is decoded as it streams, at the reduced scale.
constexpr long long kMaxJpegScanPixels = 1LL << 26;

// Largest side a texture is made at: twice the game's own pictures, and more than a
// 1280 x 1024 screen shows of a wall or a sky face. Larger pictures are halved until they
// fit (see decodeTrustedImage).
constexpr int kMaxTextureSide = 1024;

// Reads a whole image file: false for a path that is not a regular file after links (a
// folder, a FIFO, a device), an unreadable file, or one larger than kMaxImageFileBytes.
// Opening never blocks, whatever the path names. `why`, when given, says what went wrong.
bool readImageFile(const char* path, std::vector<unsigned char>& bytes, std::string* why = nullptr);

enum class ImageFormat { Unknown, Jpeg, Png, Bmp };

struct ImageInfo {
    ImageFormat format;
    int width;
    int height;
};

// Format from the first bytes, size from the header; false for any other format, or a width
// or height of 0 or above kMaxImageSide. A BMP's negative height means top-down rows: the
// size is its absolute value. A BMP must also have a known kind of info header, one plane,
// 1, 4, 8, 16, 24 or 32 bits a pixel with a compression that fits them, and its pixel data
// inside the file; a JPEG at most kMaxJpegScans scans. `why`, when given, says why the data
// was refused.
bool probeImage(const unsigned char* data, size_t size, ImageInfo& info,
                std::string* why = nullptr);

// Whether a decoded surface can be read at all: 1 to 4 bytes a pixel, pixels present, and
// rows at least as long as the width. A decoder builds its surface from the header it
// read, and one whose header made no sense can hand back a pixel size or a (16-bit,
// wrapping) pitch that SDL's conversion would read far past the pixels. `why`, when given,
// says what is wrong.
bool readableSurface(const SDL_Surface* s, std::string* why = nullptr);

// What decoding does with a picture larger than the side it is given.
enum class Oversize {
    Refuse, // no picture
    Reduce, // halved, both sides alike, until it fits
};

// probeImage + that format's own decoder only, for a picture held in memory. Null for
// anything refused, for data the decoder rejects, for a decoded picture whose size differs
// from its header, and for one the decoder handed back in a shape nothing can read (bytes
// a pixel outside 1 to 4, no pixels, rows shorter than the width); SDL_GetError then says
// why. A picture larger than `maxSide` (at most kMaxImageSide) a side is refused or reduced
// as `oversize` says. Reduced, a JPEG is decoded at 1/2, 1/4 or 1/8 of its size (the
// full-size picture is never held, though a progressive JPEG keeps its full-size
// coefficients while it is decoded) and whatever is still too large, like a PNG or a BMP,
// goes through a box filter after decoding; each side becomes its size divided by the
// same power of two, rounded up. The caller frees the surface.
SDL_Surface* decodeTrustedImage(const unsigned char* data, size_t size, int maxSide,
                                Oversize oversize = Oversize::Refuse);

// readImageFile + decodeTrustedImage.
SDL_Surface* loadTrustedImage(const char* path, int maxSide = kMaxImageSide,
                              Oversize oversize = Oversize::Refuse);

#endif
