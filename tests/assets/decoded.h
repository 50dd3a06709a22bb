// decoded.h -- the generated files read back the way the game reads them: images through
// SDL_image, sounds through SDL's WAV loader.
#ifndef DODGECRATER_TESTS_ASSETS_DECODED_H
#define DODGECRATER_TESTS_ASSETS_DECODED_H

#include <SDL.h>
#include <SDL_image.h>
#include <cstdint>
#include <string>
#include <vector>

namespace assets_test {

// An image as 8-bit RGBA, row 0 at the top. width 0 when it could not be decoded.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    const std::uint8_t* at(int x, int y) const {
        return &rgba[(static_cast<size_t>(y) * width + x) * 4];
    }
};

inline Picture decode(const std::string& path) {
    Picture p;
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded)
        return p;
    // Byte order red, green, blue, alpha in memory on this little-endian machine.
    SDL_PixelFormat format = {};
    format.BitsPerPixel = 32;
    format.BytesPerPixel = 4;
    format.Rmask = 0x000000FF;
    format.Gmask = 0x0000FF00;
    format.Bmask = 0x00FF0000;
    format.Amask = 0xFF000000;
    format.Gshift = 8;
    format.Bshift = 16;
    format.Ashift = 24;
    format.alpha = 255;
    SDL_Surface* rgba = SDL_ConvertSurface(loaded, &format, SDL_SWSURFACE);
    SDL_FreeSurface(loaded);
    if (!rgba)
        return p;
    p.width = rgba->w;
    p.height = rgba->h;
    p.rgba.resize(static_cast<size_t>(p.width) * p.height * 4);
    SDL_LockSurface(rgba);
    for (int y = 0; y < p.height; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch;
        std::copy(row, row + p.width * 4, p.rgba.begin() + static_cast<size_t>(y) * p.width * 4);
    }
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return p;
}

// A WAV file's format and its samples scaled to -1..1 (16-bit mono only; other formats
// leave `samples` empty).
struct Sound {
    bool loaded = false;
    int rate = 0;
    int channels = 0;
    Uint16 format = 0;
    std::vector<double> samples;

    double seconds() const { return rate ? static_cast<double>(samples.size()) / rate : 0.0; }
};

inline Sound decodeWav(const std::string& path) {
    Sound s;
    SDL_AudioSpec wavFormat;
    Uint8* buffer = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(path.c_str(), &wavFormat, &buffer, &length))
        return s;
    s.loaded = true;
    s.rate = wavFormat.freq;
    s.channels = wavFormat.channels;
    s.format = wavFormat.format;
    if (wavFormat.format == AUDIO_S16LSB && wavFormat.channels == 1) {
        for (Uint32 i = 0; i + 1 < length; i += 2) {
            const auto v = static_cast<std::int16_t>(buffer[i] | (buffer[i + 1] << 8));
            s.samples.push_back(v / 32768.0);
        }
    }
    SDL_FreeWAV(buffer);
    return s;
}

} // namespace assets_test

#endif
