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
// size is its absolute value. `why`, when given, says why the data was refused.
bool probeImage(const unsigned char* data, size_t size, ImageInfo& info,
                std::string* why = nullptr);

// readImageFile + probeImage + that format's own decoder only. Null for anything refused,
// for data the decoder rejects, and for a decoded picture whose size differs from its header;
// SDL_GetError then says why. `maxSide` (at most kMaxImageSide) lowers the size limit for a
// caller that has a smaller one. The caller frees the surface.
SDL_Surface* loadTrustedImage(const char* path, int maxSide = kMaxImageSide);

#endif
