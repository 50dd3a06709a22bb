// imagefile.cpp -- format sniffing, header size checks and decoding of trusted image formats.
#include "util/imagefile.h"

#include "util/fileparse.h"
#include "util/regularfile.h"

#include <SDL_image.h>
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

using fileparse::be16;
using fileparse::be32;
using fileparse::le16;
using fileparse::le32;
using fileparse::fail;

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
            return sizeInRange(be16(d + i + 5), be16(d + i + 3), info, why);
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

bool probeBmp(const unsigned char* d, size_t size, ImageInfo& info, std::string* why) {
    // A 14-byte file header, then the info header, whose own size tells its layout.
    if (size < 18) {
        return fail(why, "BMP without an info header");
    }
    const unsigned long headerSize = le32(d + 14);
    if (headerSize == 12) {
        if (size < 26) {
            return fail(why, "BMP info header cut short");
        }
        return sizeInRange(le16(d + 18), le16(d + 20), info, why);
    }
    if (headerSize < 16 || size < 26) {
        return fail(why, "BMP info header cut short");
    }
    const long long w = static_cast<int32_t>(static_cast<uint32_t>(le32(d + 18)));
    long long h = static_cast<int32_t>(static_cast<uint32_t>(le32(d + 22)));
    // A negative height stores the rows top down; the picture is as tall as its absolute
    // value, which -2^31 does not have as an int.
    if (h == INT32_MIN) {
        return fail(why, "BMP height -2147483648 has no size");
    }
    if (h < 0) {
        h = -h;
    }
    return sizeInRange(w, h, info, why);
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

SDL_Surface* loadTrustedImage(const char* path, int maxSide) {
    std::vector<unsigned char> bytes;
    std::string why;
    if (!readImageFile(path, bytes, &why)) {
        SDL_SetError("%s", why.c_str());
        return nullptr;
    }
    ImageInfo info;
    if (!probeImage(bytes.data(), bytes.size(), info, &why)) {
        SDL_SetError("%s", why.c_str());
        return nullptr;
    }
    if (info.width > maxSide || info.height > maxSide) {
        SDL_SetError("picture size %dx%d is larger than the limit of %d a side", info.width,
                     info.height, maxSide);
        return nullptr;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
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
        return nullptr;
    }
    if (picture->w != info.width || picture->h != info.height) {
        SDL_SetError("%s decoded as %dx%d, its header says %dx%d", formatName(info.format),
                     picture->w, picture->h, info.width, info.height);
        SDL_FreeSurface(picture);
        return nullptr;
    }
    return picture;
}
