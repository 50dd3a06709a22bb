// windowicon.cpp -- the window's icon, through SDL and as the X property.
#include "util/windowicon.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <vector>

void setIconBeforeWindow(SDL_Surface* icon) {
    if (icon) {
        SDL_WM_SetIcon(icon, nullptr);
    }
}

bool setIconProperty(SDL_Surface* icon) {
    if (!icon) {
        return false;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) {
        return false;
    }
    SDL_Surface* argb = SDL_CreateRGBSurface(SDL_SWSURFACE, icon->w, icon->h, 32, 0x00FF0000,
                                             0x0000FF00, 0x000000FF, 0xFF000000);
    if (!argb) {
        return false;
    }
    // A straight copy of the pixels, alpha included.
    SDL_SetAlpha(icon, 0, 255);
    SDL_BlitSurface(icon, nullptr, argb, nullptr);
    // The property's format 32 is a C long an item, whatever a long's size: width, height,
    // then one ARGB pixel an item, rows from the top.
    std::vector<unsigned long> data;
    data.reserve(2 + static_cast<size_t>(argb->w) * argb->h);
    data.push_back(static_cast<unsigned long>(argb->w));
    data.push_back(static_cast<unsigned long>(argb->h));
    SDL_LockSurface(argb);
    for (int y = 0; y < argb->h; ++y) {
        const Uint32* row = reinterpret_cast<const Uint32*>(
            static_cast<const Uint8*>(argb->pixels) + y * argb->pitch);
        for (int x = 0; x < argb->w; ++x) {
            data.push_back(row[x]);
        }
    }
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
    Display* display = info.info.x11.display;
    if (info.info.x11.lock_func) {
        info.info.x11.lock_func();
    }
    const Atom netWmIcon = XInternAtom(display, "_NET_WM_ICON", False);
    const Window window = info.info.x11.wmwindow ? info.info.x11.wmwindow : info.info.x11.window;
    XChangeProperty(display, window, netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<int>(data.size()));
    XFlush(display);
    if (info.info.x11.unlock_func) {
        info.info.x11.unlock_func();
    }
    return true;
}
