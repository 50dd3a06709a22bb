// window.cpp -- the window's size and full screen, and the picture's place in it.
#include "game/window.h"

#include "game/main.h"

#include <GL/gl.h>
#include <cstdio>

namespace {

constexpr int kAspectWidth = 4; // the game's picture is 4:3, as its projection is
constexpr int kAspectHeight = 3;
constexpr int kDepth = 32;              // bits per pixel
constexpr int kMinWindow = 64;          // pixels: smaller sizes from the window manager are raised
constexpr Uint32 kSwitchFocusMs = 1000; // a focus loss this soon after a switch is the switch's

bool fullScreen(const GameState& s) {
    return s.ecran && (s.ecran->flags & SDL_FULLSCREEN);
}

SDL_Surface* openWindow(int width, int height) {
    return SDL_SetVideoMode(width < kMinWindow ? kMinWindow : width,
                            height < kMinWindow ? kMinWindow : height, kDepth,
                            SDL_OPENGL | SDL_RESIZABLE);
}

} // namespace

PictureRect pictureRect(int width, int height) {
    PictureRect r{0, 0, width, height};
    if (static_cast<long>(width) * kAspectHeight > static_cast<long>(height) * kAspectWidth) {
        r.width = height * kAspectWidth / kAspectHeight;
    } else {
        r.height = width * kAspectHeight / kAspectWidth;
    }
    r.x = (width - r.width) / 2;
    r.y = (height - r.height) / 2;
    return r;
}

void fitPicture(GameState& s) {
    if (!s.ecran) {
        // No display of ours (a test's window): the layout for the viewport as it is.
    } else if (fullScreen(s)) {
        glViewport(0, 0, s.ecran->w, s.ecran->h);
    } else {
        s.windowSize[0] = s.ecran->w;
        s.windowSize[1] = s.ecran->h;
        const PictureRect r = pictureRect(s.ecran->w, s.ecran->h);
        glViewport(r.x, r.y, r.width, r.height);
    }
    // The texts follow the picture's size; their fonts are built again only at a new size.
    const HudLayout before = s.hud;
    s.hud = viewportHudLayout();
    if (s.iFont && s.hud.fontPoints != before.fontPoints) {
        s.iFont.emplace("data/font.ttf", s.hud.fontPoints);
    }
    if (s.hintFont && s.hud.hintPoints != before.hintPoints) {
        s.hintFont.emplace("data/font.ttf", s.hud.hintPoints);
    }
}

void applyWindowChanges(GameState& s) {
    const bool toggle = s.fullScreenToggle;
    const int w = s.resizeTo[0], h = s.resizeTo[1];
    s.fullScreenToggle = false;
    s.resizeTo[0] = s.resizeTo[1] = 0;
    if (!s.ecran) {
        return;
    }
    SDL_Surface* now = nullptr;
    if (toggle && !fullScreen(s)) {
        now = fullScreenFits() ? setMod("game") : nullptr;
        if (!now) {
            std::fprintf(stderr, "dodgecrater: full screen 1280x1024 refused (%s)\n",
                         SDL_GetError());
            now = openWindow(s.ecran->w, s.ecran->h);
        }
    } else if (toggle) {
        now = openWindow(s.windowSize[0] ? s.windowSize[0] : 640,
                         s.windowSize[1] ? s.windowSize[1] : 480);
    } else if (w > 0 && h > 0 && !fullScreen(s) && (w != s.ecran->w || h != s.ecran->h)) {
        now = openWindow(w, h);
    } else {
        return;
    }
    if (!now) {
        std::fprintf(stderr, "dodgecrater: the display refused the change: %s\n", SDL_GetError());
        return;
    }
    s.ecran = now;
    fitPicture(s);
    // A new window (or the full screen) takes the focus from the old one, a little later:
    // that is not the player leaving the game, so for a moment it does not pause it.
    s.focusLossIgnoredUntil = sourceTicks(s) + kSwitchFocusMs;
    if (s.paused) {
        s.pausePictureDue = true;
    }
}
