// startup.cpp -- start-up and shut-down: SDL, the sound layer and the display, the GL
// state the game draws with, its textures, sounds, world, particles, seed and fonts.
#include "game/startup.h"

#include "game/extras.h"
#include "game/input.h"
#include "game/main.h"
#include "game/window.h"
#include "util/gamerand.h"
#include "util/sdlglutils.h"
#include "util/sdlinit.h"
#include "util/windowicon.h"

#include <GL/glu.h>
#include <SDL_image.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int kMixRate = 44100; // Hz
constexpr int kMixChannels = 32;
constexpr int kVolume = 60; // of 255, for every channel
constexpr double kFovDegrees = 70.0;
constexpr double kAspect = 4.0 / 3.0; // kept in full screen too
constexpr double kNear = 1.0;
constexpr double kFar = 1000.0;

} // namespace

bool openDisplay(GameState& s) {
    // The game needs an OpenGL window, which only SDL's X11 driver gives here; without
    // this, a missing display would land in a text-mode driver that cannot do GL. A
    // driver the player names still wins.
    setenv("SDL_VIDEODRIVER", "x11", 0);
    if (initVideoWithRetry(SDL_INIT_VIDEO) != 0) {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) {
            std::fprintf(stderr, "dodgecrater: cannot open the display: DISPLAY is not set\n");
        } else {
            std::fprintf(stderr, "dodgecrater: cannot open the display %s: %s\n", display,
                         SDL_GetError());
        }
        return false;
    }
    // The icon goes to the window manager with the window, so it is set before it opens,
    // and again as the X property once it is open.
    SDL_Surface* icon = nullptr;
    if (s.iconPng) {
        SDL_RWops* rw = SDL_RWFromConstMem(s.iconPng, static_cast<int>(s.iconPngSize));
        icon = rw ? IMG_Load_RW(rw, 1) : nullptr;
        setIconBeforeWindow(icon);
    }
    // Without a sound device the sound layer stays silent and the game plays on.
    if (!s.silent && !FSOUND_Init(kMixRate, kMixChannels, 0)) {
        std::fprintf(stderr, "dodgecrater: no sound device; playing without sound\n");
    }

    s.mod = "dev";
    switch (s.display) {
    case DisplayChoice::FromModFile:
        s.mod = verifieMod();
        break;
    case DisplayChoice::FullScreen:
        s.mod = "game";
        break;
    case DisplayChoice::Window:
        break;
    }
    // SDL 1.2 refuses a full-screen mode larger than the screen; sdl12-compat (the SDL 1.2
    // of current distributions, over SDL 2) grants it as a window bigger than the screen,
    // mostly off it. Asking first gives both the same fallback.
    const bool fits = s.mod != "game" || fullScreenFits();
    // A window of the size the command line asked for, or the usual one.
    const auto window = [&s] {
        return s.windowSize[0] > 0 && s.windowSize[1] > 0
                   ? SDL_SetVideoMode(s.windowSize[0], s.windowSize[1], 32,
                                      SDL_OPENGL | SDL_RESIZABLE)
                   : setMod(std::string());
    };
    s.ecran = !fits ? nullptr : s.mod == "game" ? setMod(s.mod) : window();
    if (!s.ecran && s.mod == "game") {
        std::fprintf(stderr,
                     "dodgecrater: full screen 1280x1024 refused (%s); using a %dx%d window\n",
                     SDL_GetError(), s.windowSize[0] > 0 ? s.windowSize[0] : 640,
                     s.windowSize[1] > 0 ? s.windowSize[1] : 480);
        s.ecran = window();
    }
    setIconProperty(s.ecran ? icon : nullptr);
    SDL_FreeSurface(icon);
    if (!s.ecran) {
        std::fprintf(stderr, "dodgecrater: cannot open an OpenGL window: %s\n", SDL_GetError());
        FSOUND_Close();
        SDL_Quit();
        return false;
    }
    openGamepad(s);
    return true;
}

void prepareGame(GameState& s) {
    glMatrixMode(GL_PROJECTION);
    gluPerspective(kFovDegrees, kAspect, kNear, kFar);

    // Thirty rockets load the same four images: decode each file once.
    beginTextureCache();
    s.textureMetal = loadTexture("data/metal091.jpg", true);
    s.textureCarreaux = loadTexture("data/wall.jpg", true);
    s.textureFeu = loadTexture("data/flammes.jpg", true);
    s.textureFeu2 = loadTexture("data/flammes2.jpg", true);

    s.explosion = nullptr;
    s.heal = nullptr;
    s.explosion = FSOUND_Sample_Load(FSOUND_FREE, "data/Boom.wav", 0, 0, 0);
    s.heal = FSOUND_Sample_Load(FSOUND_FREE, "data/Heal.wav", 0, 0, 0);
    FSOUND_SetVolume(FSOUND_ALL, kVolume);

    SDL_WM_SetCaption("Dodgecrater", nullptr);

    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);

    if (s.ecran) {
        SDL_Flip(s.ecran);
    }
    s.continuer = 1;

    if (!s.seedGiven) {
        s.seed = static_cast<unsigned>(std::time(nullptr));
    }
    resetWorld(s);
    s.skybox.emplace(-10.0f, -10.0f, -10.0f, 20.0f, 20.0f, 20.0f);
    endTextureCache();

    SDL_EnableKeyRepeat(10, 10);
    SDL_ShowCursor(SDL_DISABLE);

    // The texts grow with a picture larger than the window, and their fonts are built at
    // the sizes they are shown at.
    fitPicture(s);
    s.iFont.emplace("data/font.ttf", s.hud.fontPoints);
    s.hintFont.emplace("data/font.ttf", s.hud.hintPoints);
}

void resetWorld(GameState& s) {
    // A recorded game and its replay must build the same particles, whatever a library
    // may have drawn from the generator before: both start it from its initial state.
    if (s.replay) {
        gameSeed(1);
    }
    if (s.builtWorld) {
        // The world as it was built, its textures shared, not loaded again. Building it
        // drew the values of the controller's own particle: they are drawn again, so that
        // the particles below get the values that a fresh build gives them.
        s.controle = s.builtWorld;
        const Explosion drawnAsBuilt;
        static_cast<void>(drawnAsBuilt);
    } else {
        s.controle.emplace(0.0, 0.0, kMaxLives);
        s.builtWorld = s.controle;
    }
    // The particles draw random numbers as they are built, before the seed below, so
    // those first values are the same at every run.
    s.particules.emplace();
    s.particulesBleu.emplace();
    gameSeed(s.seed);

    s.tempsActuel = s.tempsPrecedent = 0;
    s.tempsActuel2 = s.tempsPrecedent2 = 0;
    s.tempsActuel3 = s.tempsPrecedent3 = 0;
    s.tempsActuel4 = s.tempsPrecedent4 = 0;
    s.roquetteZappees = s.roquetteZapEncre = 0;
    for (bool& d : s.direction) {
        d = false;
    }
    s.clic = false;

    s.controle->activerRoquette(0);
    s.controle->activerVie();
}

void restartRulesClock(GameState& s) {
    // The rules read the source's tick less the pauses: counting the time until now as
    // paused takes their clock back to 0, as at the program's start.
    s.pausedMs = (s.paused ? s.pauseStartedAt : sourceTicks(s));
}

void shutDown(GameState& s) {
    finishScreenshots();
    // The font's textures and lists belong to the context, so it goes while the context
    // is still there.
    s.iFont.reset();
    s.hintFont.reset();
    if (s.joystick) {
        SDL_JoystickClose(s.joystick);
        s.joystick = nullptr;
    }
    SDL_Quit();
    FSOUND_Sample_Free(s.explosion);
    FSOUND_Sample_Free(s.heal);
    s.explosion = nullptr;
    s.heal = nullptr;
    FSOUND_Close();
    s.controle.reset();
    s.builtWorld.reset();
}
