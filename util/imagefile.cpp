// imagefile.cpp -- format sniffing, header size checks and decoding of trusted image formats.
#include "util/imagefile.h"

#include "util/fileparse.h"
#include "util/picturefit.h"
#include "util/regularfile.h"

#include <SDL_image.h>
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

using fileparse::be16;
using fileparse::be32;
using fileparse::fail;
using fileparse::le16;
using fileparse::le32;

// Width and height as the header gives them, before the limits are applied.
bool sizeInRange(long long w, long long h, ImageInfo& info, std::string* why) {
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) {
        return fail(why, "picture size " + std::to_string(w) + "x" + std::to_string(h) +
                             " is outside 1 to " + std::to_string(kMaxImageSide) + " a side");
    }
    info.width = static_cast<int>(w);
    info.height = static_cast<int>(h);
    return true;
}

// Counts the scans of a JPEG from the marker at `at` the way a decoder meets them: marker
// segments are skipped by their length, and entropy-coded data and stray bytes up to the
// next marker (0xFF followed by anything but a stuffed 0, a fill 0xFF or a restart marker).
// Stops at the end of the picture, or once the count passes `stopAbove`.
int countJpegScans(const unsigned char* d, size_t size, size_t at, int stopAbove) {
    int scans = 0;
    size_t i = at;
    while (i < size) {
        if (d[i] != 0xFF) {
            const void* next = std::memchr(d + i, 0xFF, size - i);
            if (!next) {
                break;
            }
            i = static_cast<size_t>(static_cast<const unsigned char*>(next) - d);
        }
        while (i < size && d[i] == 0xFF) {
            ++i;
        }
        if (i >= size) {
            break;
        }
        const unsigned marker = d[i++];
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            continue; // a stuffed byte, TEM, a restart marker, a stray start of image
        }
        if (marker == 0xD9) {
            break; // end of image: the decoder reads no further
        }
        if (marker == 0xDA && ++scans > stopAbove) {
            break;
        }
        if (i + 2 > size) {
            break;
        }
        const size_t length = be16(d + i);
        if (length < 2) {
            break; // the decoder gives up here
        }
        i += length;
    }
    return scans;
}

// Walks the JPEG markers up to the first frame header, which holds the size.
bool probeJpeg(const unsigned char* d, size_t size, ImageInfo& info, std::string* why) {
    size_t i = 2;
    for (;;) {
        if (i >= size || d[i] != 0xFF) {
            return fail(why, "JPEG without a frame header");
        }
        while (i < size && d[i] == 0xFF) {
            ++i; // fill bytes
        }
        if (i >= size) {
            return fail(why, "JPEG without a frame header");
        }
        const unsigned marker = d[i++];
        // Markers without a length: TEM, the restart markers, a stray start of image.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) {
            return fail(why, "JPEG without a frame header");
        }
        if (i + 2 > size) {
            return fail(why, "JPEG without a frame header");
        }
        const size_t length = be16(d + i);
        if (length < 2) {
            return fail(why, "JPEG with a broken marker length");
        }
        // Start-of-frame markers are C0 to CF, except DHT (C4), JPG (C8) and DAC (CC).
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || i + 7 > size) {
                return fail(why, "JPEG frame header cut short");
            }
            // After the length: precision, then height and width.
            if (!sizeInRange(be16(d + i + 5), be16(d + i + 3), info, why)) {
                return false;
            }
            // Counting stops at the first scan past either limit.
            const long long pixels = static_cast<long long>(info.width) * info.height;
            const int budgetScans = static_cast<int>(
                std::max(1LL, std::min<long long>(kMaxJpegScans, kMaxJpegScanPixels / pixels)));
            const int scans = countJpegScans(d, size, i - 2, budgetScans);
            if (scans > kMaxJpegScans) {
                return fail(why, "JPEG with more than " + std::to_string(kMaxJpegScans) + " scans");
            }
            if (scans > budgetScans) {
                return fail(why, "JPEG of " + std::to_string(info.width) + "x" +
                                     std::to_string(info.height) + " pixels in " +
                                     std::to_string(scans) + " or more scans, more than " +
                                     std::to_string(kMaxJpegScanPixels) + " scans times pixels");
            }
            return true;
        }
        i += length;
    }
}

bool probePng(const unsigned char* d, size_t size, ImageInfo& info, std::string* why) {
    // The signature, then the IHDR chunk: length, type, width, height.
    if (size < 24 || std::memcmp(d + 12, "IHDR", 4) != 0) {
        return fail(why, "PNG without a header chunk");
    }
    return sizeInRange(static_cast<long long>(be32(d + 16)), static_cast<long long>(be32(d + 20)),
                       info, why);
}

// The info header kinds in use: OS/2 1.x (12), Windows 3 (40), the two Adobe variants with
// bit masks (52, 56), and Windows 95 and 98 (108, 124).
bool knownBmpHeader(unsigned long size) {
    for (unsigned long known : {12ul, 40ul, 52ul, 56ul, 108ul, 124ul}) {
        if (size == known) {
            return true;
        }
    }
    return false;
}

// Whether `compression` suits `bits` a pixel: none for any, RLE8 for 8, RLE4 for 4, bit
// fields for 16 and 32.
bool bmpCompressionFits(unsigned long compression, unsigned bits) {
    switch (compression) {
    case 0:
        return true;
    case 1:
        return bits == 8;
    case 2:
        return bits == 4;
    case 3:
        return bits == 16 || bits == 32;
    default:
        return false;
    }
}

bool probeBmp(const unsigned char* d, size_t size, ImageInfo& info, std::string* why) {
    // A 14-byte file header (the offset of the pixel data at byte 10), then the info
    // header, whose own size tells its layout.
    constexpr size_t kFileHeader = 14;
    if (size < kFileHeader + 4) {
        return fail(why, "BMP without an info header");
    }
    const unsigned long headerSize = le32(d + kFileHeader);
    if (!knownBmpHeader(headerSize)) {
        return fail(why, "BMP info header of " + std::to_string(headerSize) +
                             " bytes, not a known kind");
    }
    if (size < kFileHeader + headerSize) {
        return fail(why, "BMP info header cut short");
    }
    long long w = 0, h = 0;
    unsigned planes = 0, bits = 0;
    unsigned long compression = 0;
    if (headerSize == 12) {
        w = le16(d + 18);
        h = le16(d + 20);
        planes = le16(d + 22);
        bits = le16(d + 24);
    } else {
        w = static_cast<int32_t>(static_cast<uint32_t>(le32(d + 18)));
        h = static_cast<int32_t>(static_cast<uint32_t>(le32(d + 22)));
        planes = le16(d + 26);
        bits = le16(d + 28);
        compression = le32(d + 30);
    }
    if (planes != 1) {
        return fail(why, "BMP of " + std::to_string(planes) + " planes");
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return fail(why, "BMP of " + std::to_string(bits) + " bits a pixel");
    }
    if (!bmpCompressionFits(compression, bits)) {
        return fail(why, "BMP compression " + std::to_string(compression) + " with " +
                             std::to_string(bits) + " bits a pixel");
    }
    // A negative height stores the rows top down; the picture is as tall as its absolute
    // value, which -2^31 does not have as an int.
    if (h == INT32_MIN) {
        return fail(why, "BMP height -2147483648 has no size");
    }
    if (h < 0) {
        h = -h;
    }
    if (!sizeInRange(w, h, info, why)) {
        return false;
    }
    // Bit fields with the 40-byte header: the three masks follow it.
    const size_t masks = compression == 3 && headerSize == 40 ? 12 : 0;
    const unsigned long offset = le32(d + 10);
    if (offset < kFileHeader + headerSize + masks || offset >= size) {
        return fail(why, "BMP pixel data at " + std::to_string(offset) + ", outside the file");
    }
    // Uncompressed rows are whole 32-bit words; compressed data has no size to check.
    if (compression == 0 || compression == 3) {
        const unsigned long long rowBytes =
            (static_cast<unsigned long long>(w) * bits + 31) / 32 * 4;
        if (rowBytes * static_cast<unsigned long long>(h) > size - offset) {
            return fail(why, "BMP pixel data cut short: " + std::to_string(size - offset) +
                                 " bytes for " + std::to_string(w) + "x" + std::to_string(h) +
                                 " pixels");
        }
    }
    return true;
}

const char* formatName(ImageFormat f) {
    switch (f) {
    case ImageFormat::Jpeg:
        return "JPEG";
    case ImageFormat::Png:
        return "PNG";
    case ImageFormat::Bmp:
        return "BMP";
    case ImageFormat::Unknown:
        break;
    }
    return "unknown";
}

} // namespace

bool readImageFile(const char* path, std::vector<unsigned char>& bytes, std::string* why) {
    return readRegularFile(path, kMaxImageFileBytes, bytes, why);
}

bool probeImage(const unsigned char* data, size_t size, ImageInfo& info, std::string* why) {
    info = ImageInfo{ImageFormat::Unknown, 0, 0};
    if (!data) {
        return fail(why, "no data");
    }
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bool ok = false;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        info.format = ImageFormat::Jpeg;
        ok = probeJpeg(data, size, info, why);
    } else if (size >= sizeof kPng && std::memcmp(data, kPng, sizeof kPng) == 0) {
        info.format = ImageFormat::Png;
        ok = probePng(data, size, info, why);
    } else if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        info.format = ImageFormat::Bmp;
        ok = probeBmp(data, size, info, why);
    } else {
        return fail(why, "not a JPEG, PNG or BMP picture");
    }
    if (!ok) {
        info = ImageInfo{info.format, 0, 0};
    }
    return ok;
}

namespace {

// SDL_image's own decoder for the format, from memory. Null with SDL_GetError set.
SDL_Surface* decodeWhole(const unsigned char* data, size_t size, const ImageInfo& info) {
    SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
    if (!rw) {
        return nullptr;
    }
    SDL_Surface* picture = nullptr;
    switch (info.format) {
    case ImageFormat::Jpeg:
        picture = IMG_LoadJPG_RW(rw);
        break;
    case ImageFormat::Png:
        picture = IMG_LoadPNG_RW(rw);
        break;
    case ImageFormat::Bmp:
        picture = IMG_LoadBMP_RW(rw);
        break;
    case ImageFormat::Unknown:
        break;
    }
    SDL_RWclose(rw);
    if (!picture) {
        const std::string decoder = IMG_GetError();
        SDL_SetError("%s data the decoder refused: %s", formatName(info.format), decoder.c_str());
    }
    return picture;
}

} // namespace

bool readableSurface(const SDL_Surface* s, std::string* why) {
    if (!s) {
        return fail(why, "no picture");
    }
    const int bytes = s->format ? s->format->BytesPerPixel : 0;
    if (bytes < 1 || bytes > 4) {
        return fail(why, "decoded with " + std::to_string(bytes) + " bytes a pixel");
    }
    if (!s->pixels) {
        return fail(why, "decoded without pixels");
    }
    if (s->w < 0 || s->h < 0 || s->pitch < static_cast<long long>(s->w) * bytes) {
        return fail(why, "decoded with rows of " + std::to_string(s->pitch) + " bytes for " +
                             std::to_string(s->w) + " pixels of " + std::to_string(bytes) +
                             " bytes");
    }
    return true;
}

SDL_Surface* decodeTrustedImage(const unsigned char* data, size_t size, int maxSide,
                                Oversize oversize) {
    std::string why;
    ImageInfo info;
    if (!probeImage(data, size, info, &why)) {
        SDL_SetError("%s", why.c_str());
        return nullptr;
    }
    maxSide = std::max(1, std::min(maxSide, kMaxImageSide));
    if ((info.width > maxSide || info.height > maxSide) && oversize == Oversize::Refuse) {
        SDL_SetError("picture size %dx%d is larger than the limit of %d a side", info.width,
                     info.height, maxSide);
        return nullptr;
    }
    // The smallest power of two that brings both sides within the limit, rounding up.
    int factor = 1;
    while ((info.width + factor - 1) / factor > maxSide ||
           (info.height + factor - 1) / factor > maxSide) {
        factor *= 2;
    }
    // A JPEG is decoded at up to 1/8 of its size by libjpeg itself; pictures that need no
    // reduction go through SDL_image as they always have.
    const int decodedAt = info.format == ImageFormat::Jpeg ? std::min(factor, 8) : 1;
    SDL_Surface* picture = nullptr;
    if (decodedAt > 1) {
        picture = decodeJpegScaled(data, size, decodedAt, &why);
        if (!picture) {
            SDL_SetError("%s", why.c_str());
            return nullptr;
        }
    } else {
        picture = decodeWhole(data, size, info);
        if (!picture) {
            return nullptr;
        }
    }
    const int expectedW = (info.width + decodedAt - 1) / decodedAt;
    const int expectedH = (info.height + decodedAt - 1) / decodedAt;
    if (picture->w != expectedW || picture->h != expectedH) {
        SDL_SetError("%s decoded as %dx%d, its header says %dx%d", formatName(info.format),
                     picture->w, picture->h, info.width, info.height);
        SDL_FreeSurface(picture);
        return nullptr;
    }
    if (!readableSurface(picture, &why)) {
        SDL_SetError("%s %s", formatName(info.format), why.c_str());
        SDL_FreeSurface(picture);
        return nullptr;
    }
    if (factor > decodedAt) {
        SDL_Surface* reduced = boxReduce(picture, factor / decodedAt);
        SDL_FreeSurface(picture);
        if (!reduced) {
            SDL_SetError("no memory to reduce a %dx%d picture", info.width, info.height);
        }
        picture = reduced;
    }
    return picture;
}

SDL_Surface* loadTrustedImage(const char* path, int maxSide, Oversize oversize) {
    std::vector<unsigned char> bytes;
    std::string why;
    if (!readImageFile(path, bytes, &why)) {
        SDL_SetError("%s", why.c_str());
        return nullptr;
    }
    return decodeTrustedImage(bytes.data(), bytes.size(), maxSide, oversize);
}
