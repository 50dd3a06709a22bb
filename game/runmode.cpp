// runmode.cpp -- mod.txt and the display it selects.
#include "game/main.h"

#include <cstdio>
#include <sys/stat.h>

namespace {

constexpr int kWindowWidth = 640; // pixels
constexpr int kWindowHeight = 480;
constexpr int kFullWidth = 1280;
constexpr int kFullHeight = 1024;
constexpr int kDepth = 32; // bits per pixel

// Only the first bytes can ever match "game"; a huge mod.txt is not read whole.
constexpr long kModReadLimit = 4096;

} // namespace

std::string verifieMod() {
    // fopen succeeds on a folder named mod.txt, and reading it then fails: treat any
    // non-regular file as absent.
    struct stat info;
    if (stat("mod.txt", &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::string();
    }
    FILE* file = std::fopen("mod.txt", "r");
    if (!file) {
        return std::string();
    }
    std::string mod;
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        if (static_cast<long>(mod.size()) >= kModReadLimit) {
            // Longer than any run mode: the content cannot be "game", and what was read
            // already says so.
            break;
        }
        mod.push_back(static_cast<char>(c));
    }
    std::fclose(file);
    return mod;
}

SDL_Surface* setMod(std::string mod) {
    // The window may be resized by the window manager; the picture keeps its aspect in it.
    if (mod == "game") {
        return SDL_SetVideoMode(kFullWidth, kFullHeight, kDepth, SDL_OPENGL | SDL_FULLSCREEN);
    }
    return SDL_SetVideoMode(kWindowWidth, kWindowHeight, kDepth, SDL_OPENGL | SDL_RESIZABLE);
}

bool fullScreenFits() {
    if (SDL_VideoModeOK(kFullWidth, kFullHeight, kDepth, SDL_OPENGL | SDL_FULLSCREEN) != 0) {
        return true;
    }
    SDL_SetError("No video mode large enough for %dx%d", kFullWidth, kFullHeight);
    return false;
}
