// frame.cpp -- start-up, the steps of a frame with the game's rules, pacing, shut-down.
#include "game/frame.h"

#include "game/fonctions.h"
#include "game/main.h"
#include "util/sdlglutils.h"
#include "util/sdlinit.h"

#include <GL/glu.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int kMixRate = 44100; // Hz
constexpr int kMixChannels = 32;
constexpr int kVolume = 60; // of 255, for every channel
constexpr int kHitChannel = 1;
constexpr int kHealChannel = 2;
constexpr double kFovDegrees = 70.0;
constexpr double kAspect = 4.0 / 3.0; // kept in full screen too
constexpr double kNear = 1.0;
constexpr double kFar = 1000.0;
constexpr double kCubeStep = 0.1;     // arena units per frame
constexpr double kBurstOffsetX = 0.5; // bursts start just ahead of what was hit
constexpr double kScoreX = 220.0;     // pixels from the left edge
constexpr double kScoreY = 10.0;      // pixels above the bottom edge

} // namespace

int readTicks(GameState& s) {
    const Uint32 t = s.ticks ? s.ticks(s.ticksContext) : SDL_GetTicks();
    return static_cast<int32_t>(t);
}

PacingDecision pacingDecision(int now, int windowStart) {
    const int d = tickDiff(now, windowStart);
    if (d > kPacingWindowMs) {
        return {0, true};
    }
    // A tick before the window start (d negative) cannot happen with a monotonic clock;
    // it is capped so that it never asks for more than one window of sleep.
    const int wait = d < 0 ? kPacingWindowMs : kPacingWindowMs - d;
    return {static_cast<Uint32>(wait), false};
}

bool hasLives(const GameState& s) {
    return s.controle->getCubeLife() > 0;
}

int deathTint(const GameState& s) {
    return tickDiff(s.tempsActuel3, s.tempsPrecedent3) / kTintStepMs;
}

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
    // Without a sound device the sound layer stays silent and the game plays on.
    FSOUND_Init(kMixRate, kMixChannels, 0);

    s.mod = "dev";
    s.mod = verifieMod();
    // SDL 1.2 refuses a full-screen mode larger than the screen; sdl12-compat (the SDL 1.2
    // of current distributions, over SDL 2) grants it as a window bigger than the screen,
    // mostly off it. Asking first gives both the same fallback.
    const bool fits = s.mod != "game" || fullScreenFits();
    s.ecran = fits ? setMod(s.mod) : nullptr;
    if (!s.ecran && s.mod == "game") {
        std::fprintf(stderr,
                     "dodgecrater: full screen 1280x1024 refused (%s); using a 640x480 window\n",
                     SDL_GetError());
        s.ecran = setMod(std::string());
    }
    if (!s.ecran) {
        std::fprintf(stderr, "dodgecrater: cannot open an OpenGL window: %s\n", SDL_GetError());
        FSOUND_Close();
        SDL_Quit();
        return false;
    }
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

    s.controle.emplace(0.0, 0.0, kMaxLives);
    s.skybox.emplace(-10.0f, -10.0f, -10.0f, 20.0f, 20.0f, 20.0f);
    endTextureCache();
    // The particles draw random numbers as they are built, before the seed below, so
    // those first values are the same at every run.
    s.particules.emplace();
    s.particulesBleu.emplace();
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    s.tempsActuel = s.tempsPrecedent = 0;
    s.tempsActuel2 = s.tempsPrecedent2 = 0;
    s.tempsActuel3 = s.tempsPrecedent3 = 0;
    s.tempsActuel4 = s.tempsPrecedent4 = 0;
    s.roquetteZappees = s.roquetteZapEncre = 0;
    for (bool& d : s.direction) {
        d = false;
    }
    s.clic = false;

    SDL_EnableKeyRepeat(10, 10);
    SDL_ShowCursor(SDL_DISABLE);

    s.controle->activerRoquette(0);
    s.controle->activerVie();

    s.iFont.emplace("data/font.ttf", 37);
}

void handleEvent(GameState& s, const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
        switch (e.key.keysym.sym) {
        case SDLK_UP:
            s.direction[0] = true;
            break;
        case SDLK_DOWN:
            s.direction[1] = true;
            break;
        case SDLK_RIGHT:
            s.direction[2] = true;
            break;
        case SDLK_LEFT:
            s.direction[3] = true;
            break;
        case SDLK_RETURN:
            s.clic = true;
            break;
        case SDLK_ESCAPE:
            s.continuer = 0;
            break;
        default:
            break;
        }
        break;
    case SDL_KEYUP:
        switch (e.key.keysym.sym) {
        case SDLK_UP:
            s.direction[0] = false;
            break;
        case SDLK_DOWN:
            s.direction[1] = false;
            break;
        case SDLK_RIGHT:
            s.direction[2] = false;
            break;
        case SDLK_LEFT:
            s.direction[3] = false;
            break;
        default:
            break;
        }
        break;
    case SDL_MOUSEBUTTONUP:
        s.clic = true;
        break;
    case SDL_QUIT:
        s.continuer = 0;
        break;
    default:
        break;
    }
}

void pollEvents(GameState& s) {
    while (SDL_PollEvent(&s.event)) {
        handleEvent(s, s.event);
    }
}

void stepMoveCube(GameState& s) {
    // Left is direction[3], right direction[2].
    s.controle->deplacerCube(s.direction[0], s.direction[1], s.direction[3], s.direction[2],
                             kCubeStep);
}

void stepClear(GameState&) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void stepLoadModelview(GameState&) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void stepWhite(GameState&) {
    glColor3ub(255, 255, 255);
}

long shownScore(const GameState& s) {
    // %ld wants a long: the scores are ints.
    return hasLives(s) ? static_cast<long>(s.roquetteZappees)
                       : static_cast<long>(s.roquetteZapEncre);
}

void stepScoreText(GameState& s) {
    glTranslated(kScoreX, kScoreY, 0);
    if (s.iFont) {
        s.iFont->Print2D("%ld", shownScore(s));
    }
    glTranslated(-kScoreX, -kScoreY, 0);
}

void stepCamera(GameState& s) {
    const int t = deathTint(s);
    s.controle->placerCam(s.clic, t, t);
}

void stepCube(GameState& s) {
    if (tickDiff(s.tempsActuel2, s.tempsPrecedent2) <= kGraceMs - 1 && hasLives(s)) {
        // Still in the grace period: the crate is added on in yellow.
        glEnable(GL_BLEND);
        glColor3ub(255, 255, 0);
        s.controle->dessinerCube();
        glColor3ub(255, 255, 255);
        glDisable(GL_BLEND);
    } else {
        s.controle->dessinerCube();
    }
}

void stepSkybox(GameState& s) {
    s.skybox->dessiner();
}

void stepArenaCoordinates(GameState& s) {
    if (hasLives(s)) {
        glTranslated(-s.controle->getCubeX(), -s.controle->getCubeY(), 0);
        s.tempsPrecedent3 = s.tempsActuel3;
    } else {
        s.tempsPrecedent2 = s.tempsActuel2;
    }
}

void stepArena(GameState& s) {
    dessiner(&s.textureMetal, &s.textureCarreaux);
}

namespace {

bool graceOver(const GameState& s) {
    return tickDiff(s.tempsActuel2, s.tempsPrecedent2) > kGraceMs;
}

void fireBurst(ParticlePool& pool, double x, double y) {
    for (Explosion& p : pool) {
        p.prendreX(x, y);
        p.active();
    }
}

void drawPool(ParticlePool& pool) {
    Explosion::drawPool(pool.data(), pool.size());
}

} // namespace

void stepHeal(GameState& s) {
    Controle& c = *s.controle;
    s.tempsActuel4 = readTicks(s);
    if (tickDiff(s.tempsActuel4, s.tempsPrecedent4) > kHealIntervalMs) {
        c.activerVie();
        s.tempsPrecedent4 = s.tempsActuel4;
    }
    c.deplacerVie();
    if (c.collisionVie() && graceOver(s)) {
        if (c.getCubeLife() < kMaxLives) {
            c.prendreDegatsCube(true);
        }
        FSOUND_PlaySound(kHealChannel, s.heal);
        fireBurst(*s.particulesBleu, c.getVieX() + kBurstOffsetX, c.getVieY());
        c.retournerVie();
        s.tempsPrecedent4 = s.tempsActuel4;
    }
}

void stepRockets(GameState& s) {
    Controle& c = *s.controle;
    for (int j = 0; j < kRocketsInPlay; ++j) {
        c.deplacerRoquette(j);
        // The schedule compares the absolute tick: after 2^31 ms it reads negative, long
        // after every rocket has entered.
        if (j * kRocketIntervalMs < s.tempsActuel) {
            c.activerRoquette(j);
        }
        if (c.collisionRoquette(j) && graceOver(s)) {
            FSOUND_PlaySound(kHitChannel, s.explosion);
            fireBurst((*s.particules)[static_cast<size_t>(j)], c.getRoquetteX(j) + kBurstOffsetX,
                      c.getRoquetteY(j));
            c.prendreDegatsCube(false);
            c.retournerRoquette(j);
        }
    }
}

void stepScore(GameState& s) {
    if (!hasLives(s)) {
        return;
    }
    int total = 0;
    for (int i = 0; i < kRocketsInPlay; ++i) {
        total += s.controle->getRoquetteZap(i);
    }
    s.roquetteZappees = total;
    s.roquetteZapEncre = 0;
}

void stepParticles(GameState& s) {
    glBindTexture(GL_TEXTURE_2D, s.textureFeu2);
    drawPool(*s.particulesBleu);
    glBindTexture(GL_TEXTURE_2D, s.textureFeu);
    for (ParticlePool& pool : *s.particules) {
        drawPool(pool);
    }
}

void stepGameOver(GameState& s) {
    if (s.roquetteZapEncre == 0 && s.roquetteZappees != 0 && !hasLives(s)) {
        s.roquetteZapEncre = s.roquetteZappees;
    }
    if (!hasLives(s)) {
        for (int i = 0; i < kRocketsInPlay; ++i) {
            s.controle->retourneRoquetteZap(i);
        }
        s.roquetteZappees = 0;
    }
}

void stepClearClic(GameState& s) {
    s.clic = false;
}

void stepPresent(GameState&) {
    glFlush();
    SDL_GL_SwapBuffers();
}

void stepEndTicks(GameState& s) {
    s.tempsActuel = readTicks(s);
    s.tempsActuel2 = readTicks(s);
    if (deathTint(s) <= kTintRefreshLimit) {
        s.tempsActuel3 = readTicks(s);
    }
}

void stepPacing(GameState& s) {
    const PacingDecision p = pacingDecision(s.tempsActuel, s.tempsPrecedent);
    if (p.newWindow) {
        s.tempsPrecedent = s.tempsActuel;
    } else if (s.pacing && p.delayMs > 0) {
        SDL_Delay(p.delayMs);
    }
}

const std::array<FrameStep, kFrameStepCount> kFrameSteps = {{
    {"events", pollEvents},       {"move cube", stepMoveCube},
    {"clear", stepClear},         {"modelview", stepLoadModelview},
    {"white", stepWhite},         {"score text", stepScoreText},
    {"camera", stepCamera},       {"cube", stepCube},
    {"skybox", stepSkybox},       {"arena coords", stepArenaCoordinates},
    {"arena", stepArena},         {"heal pickup", stepHeal},
    {"rockets", stepRockets},     {"score", stepScore},
    {"particles", stepParticles}, {"game over", stepGameOver},
    {"clic", stepClearClic},      {"present", stepPresent},
    {"end ticks", stepEndTicks},  {"pacing", stepPacing},
}};

void runFrame(GameState& s) {
    for (const FrameStep& step : kFrameSteps) {
        step.run(s);
    }
}

void shutDown(GameState& s) {
    // The font's textures and lists belong to the context, so it goes while the context
    // is still there.
    s.iFont.reset();
    SDL_Quit();
    FSOUND_Sample_Free(s.explosion);
    FSOUND_Sample_Free(s.heal);
    s.explosion = nullptr;
    s.heal = nullptr;
    FSOUND_Close();
    s.controle.reset();
}
