// frame.cpp -- start-up, the steps of a frame with the game's rules, pacing, shut-down.
#include "game/frame.h"

#include "game/fonctions.h"
#include "game/main.h"
#include "game/replay.h"
#include "util/sdlglutils.h"
#include "util/sdlinit.h"

#include <GL/glu.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>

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

constexpr float kPausedDim = 0.4f;        // the paused picture keeps this much of its light
constexpr int kPadMinButtonsForStart = 5; // fewer buttons: none of them is taken as Start

} // namespace

namespace {

Uint32 sourceTicks(GameState& s) {
    return s.ticks ? s.ticks(s.ticksContext) : SDL_GetTicks();
}

} // namespace

int readTicks(GameState& s) {
    // Paused time does not pass: the clock stops at the pause and takes up again from
    // there, all pauses left out. Unsigned arithmetic keeps this right across the wrap.
    const Uint32 t = s.paused ? s.pauseStartedAt : sourceTicks(s);
    const int now = static_cast<int32_t>(t - s.pausedMs);
    // A recording notes every tick the frame reads; a replay gives back the recorded ones.
    return s.replay ? replayTick(s, now) : now;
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
    openGamepad(s);
    return true;
}

void openGamepad(GameState& s) {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0 || SDL_NumJoysticks() < 1) {
        return;
    }
    s.joystick = SDL_JoystickOpen(0);
    if (!s.joystick) {
        return;
    }
    SDL_JoystickEventState(SDL_ENABLE);
    // Pads with more than the four face buttons put Start last; on a smaller one every
    // button stays a confirmation.
    const int buttons = SDL_JoystickNumButtons(s.joystick);
    s.padPauseButton = buttons >= kPadMinButtonsForStart ? buttons - 1 : -1;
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

    // A recorded game and its replay must build the same particles, whatever a library
    // may have drawn from the generator before: both start it from its initial state.
    if (s.replay) {
        std::srand(1);
    }
    s.controle.emplace(0.0, 0.0, kMaxLives);
    s.skybox.emplace(-10.0f, -10.0f, -10.0f, 20.0f, 20.0f, 20.0f);
    endTextureCache();
    // The particles draw random numbers as they are built, before the seed below, so
    // those first values are the same at every run.
    s.particules.emplace();
    s.particulesBleu.emplace();
    if (!s.seedGiven) {
        s.seed = static_cast<unsigned>(std::time(nullptr));
    }
    std::srand(s.seed);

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

    // The texts grow with a picture larger than the window, and their fonts are built at
    // the sizes they are shown at.
    s.hud = viewportHudLayout();
    s.iFont.emplace("data/font.ttf", s.hud.fontPoints);
    s.hintFont.emplace("data/font.ttf", s.hud.hintPoints);
}

namespace {

// The pad's arrows: its hat and its stick, either of them.
void updatePadDirection(GameState& s) {
    const int x = s.padStick[0], y = s.padStick[1];
    s.padDirection[kArrowUp] = (s.padHat & SDL_HAT_UP) || y < 0;
    s.padDirection[kArrowDown] = (s.padHat & SDL_HAT_DOWN) || y > 0;
    s.padDirection[kArrowRight] = (s.padHat & SDL_HAT_RIGHT) || x > 0;
    s.padDirection[kArrowLeft] = (s.padHat & SDL_HAT_LEFT) || x < 0;
}

bool pausedOrPausing(const GameState& s) {
    return s.paused || s.pauseRequested;
}

// A pause asked for during a frame begins once that frame is shown; a resume is at once.
void togglePause(GameState& s, InputSource from) {
    if (s.paused) {
        setPaused(s, false);
    } else {
        s.pauseRequested = !s.pauseRequested;
        s.pauseSource = from;
    }
}

} // namespace

void handleEvent(GameState& s, const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
        switch (e.key.keysym.sym) {
        case SDLK_UP:
            s.direction[kArrowUp] = true;
            break;
        case SDLK_DOWN:
            s.direction[kArrowDown] = true;
            break;
        case SDLK_RIGHT:
            s.direction[kArrowRight] = true;
            break;
        case SDLK_LEFT:
            s.direction[kArrowLeft] = true;
            break;
        case SDLK_RETURN:
            // A confirmation during the pause would restart the game on the resume.
            if (!pausedOrPausing(s)) {
                s.clic = true;
                s.clicSources |= kFromKeyboard;
            }
            break;
        case SDLK_ESCAPE:
            s.continuer = 0;
            break;
        case SDLK_p:
        case SDLK_PAUSE:
            // Held, the key repeats every 10 ms: only the first press toggles.
            if (!s.pauseKeyHeld) {
                togglePause(s, kFromKeyboard);
            }
            s.pauseKeyHeld = true;
            break;
        default:
            break;
        }
        break;
    case SDL_KEYUP:
        switch (e.key.keysym.sym) {
        case SDLK_UP:
            s.direction[kArrowUp] = false;
            break;
        case SDLK_DOWN:
            s.direction[kArrowDown] = false;
            break;
        case SDLK_RIGHT:
            s.direction[kArrowRight] = false;
            break;
        case SDLK_LEFT:
            s.direction[kArrowLeft] = false;
            break;
        case SDLK_p:
        case SDLK_PAUSE:
            s.pauseKeyHeld = false;
            break;
        default:
            break;
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (!pausedOrPausing(s)) {
            s.clic = true;
            s.clicSources |= kFromMouse;
        }
        break;
    case SDL_QUIT:
        s.continuer = 0;
        break;
    case SDL_ACTIVEEVENT:
        // Losing the keyboard or being iconified pauses; only the player resumes. Back
        // in view, the paused picture is shown again.
        if (!e.active.gain && (e.active.state & (SDL_APPINPUTFOCUS | SDL_APPACTIVE))) {
            if (!s.paused) {
                s.pauseRequested = true;
                s.pauseSource = kFromFocus;
            }
        } else if (e.active.gain && s.paused) {
            s.pausePictureDue = true;
        }
        break;
    case SDL_VIDEOEXPOSE:
        if (s.paused) {
            s.pausePictureDue = true;
        }
        break;
    case SDL_JOYAXISMOTION:
        if (e.jaxis.which == 0 && e.jaxis.axis < 2) {
            const int v = e.jaxis.value;
            s.padStick[e.jaxis.axis] = v < -kPadDeadZone ? -1 : v > kPadDeadZone ? 1 : 0;
            updatePadDirection(s);
        }
        break;
    case SDL_JOYHATMOTION:
        if (e.jhat.which == 0 && e.jhat.hat == 0) {
            s.padHat = e.jhat.value;
            updatePadDirection(s);
        }
        break;
    case SDL_JOYBUTTONDOWN:
        if (e.jbutton.which != 0) {
            break;
        }
        if (e.jbutton.button == s.padPauseButton) {
            togglePause(s, kFromPad);
        } else if (!pausedOrPausing(s)) {
            s.clic = true;
            s.clicSources |= kFromPad;
        }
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

void stepEvents(GameState& s) {
    if (s.replay) {
        replayEvents(s);
    } else {
        pollEvents(s);
    }
}

void stepMoveCube(GameState& s) {
    const auto held = [&s](Arrow a) { return s.direction[a] || s.padDirection[a]; };
    // The controller takes left before right.
    s.controle->deplacerCube(held(kArrowUp), held(kArrowDown), held(kArrowLeft), held(kArrowRight),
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

// The score the frame shows is the one as it began, before this frame's rockets count:
// taken here, and drawn over the finished picture at the frame's end.
void stepScoreValue(GameState& s) {
    s.scoreText = shownScore(s);
}

void stepCamera(GameState& s) {
    // A long last frame of the tint clock leaves it past 255: the scene stays near white.
    const int t = std::min(deathTint(s), 255);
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

// Centred on the crate: the crate's drawing left its translation on the model-view.
void stepSkybox(GameState& s) {
    s.skybox->dessiner();
}

// Undoes the crate's translation, so that what follows is drawn in arena coordinates.
// It also holds one clock reference at the end tick of the frame before: while the cube
// has lives the death tint's (tempsPrecedent3), so that once the last life is lost the
// tint counts up from the last frame with lives; without lives the grace period's
// (tempsPrecedent2), so that a new game's grace is counted from its last frame without
// lives.
void stepArenaCoordinates(GameState& s) {
    if (hasLives(s)) {
        glTranslated(-s.controle->getCubeX(), -s.controle->getCubeY(), 0);
        s.tempsPrecedent3 = s.tempsActuel3;
    } else {
        s.tempsPrecedent2 = s.tempsActuel2;
    }
}

// The arena comes before the sky, which lies beyond everything in it: depth testing then
// leaves the same picture, and the GL does not shade the sky behind the floor and walls,
// most of the window on a software renderer. The arena is drawn in arena
// coordinates, undoing the crate's translation on a copy of the model-view so that the
// sky after it is still centred on the crate; the matrices are the very ones the sky-first
// order used. Only the crate is drawn before it, which matters: the grace-period crate is
// added onto what the picture holds.
void stepArena(GameState& s) {
    const bool crateDrawn = hasLives(s);
    if (crateDrawn) {
        glPushMatrix();
        glTranslated(-s.controle->getCubeX(), -s.controle->getCubeY(), 0);
    }
    dessiner(&s.textureMetal, &s.textureCarreaux);
    if (crateDrawn) {
        glPopMatrix();
    }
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
            ++s.livesGivenBack;
        }
        ++s.pickups;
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
            ++s.hits;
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

// Last before the swap, so that the score lies over everything the frame drew.
void stepScoreText(GameState& s) {
    if (s.iFont) {
        drawScore(*s.iFont, s.hud, s.scoreText);
    }
}

// The swap flushes the GL's pending work itself; a glFlush before it only made the
// renderer finish the frame twice.
void stepPresent(GameState&) {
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

namespace {

// Sized by its initialiser, so a step taken out leaves no empty entry behind.
constexpr FrameStep kFrameStepList[] = {
    {"events", stepEvents},
    {"move cube", stepMoveCube},
    {"clear", stepClear},
    {"modelview", stepLoadModelview},
    {"white", stepWhite},
    {"score value", stepScoreValue},
    {"camera", stepCamera},
    {"cube", stepCube},
    {"arena", stepArena},
    {"skybox", stepSkybox},
    {"arena coords", stepArenaCoordinates},
    {"heal pickup", stepHeal},
    {"rockets", stepRockets},
    {"score", stepScore},
    {"particles", stepParticles},
    {"game over", stepGameOver},
    {"clic", stepClearClic},
    {"score text", stepScoreText},
    {"present", stepPresent},
    {"end ticks", stepEndTicks},
    {"pacing", stepPacing},
};

constexpr bool everyStepRuns() {
    for (const FrameStep& step : kFrameStepList) {
        if (!step.run || !step.name) {
            return false;
        }
    }
    return true;
}
static_assert(everyStepRuns(), "a frame step without a function or a name");

} // namespace

const FrameStepTable kFrameSteps{kFrameStepList, std::size(kFrameStepList)};

namespace {

// Keeps the frame about to be shown, from the back buffer, whose content is only
// defined until the swap.
void keepFramePicture(GameState& s) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    s.pausedPictureSize[0] = viewport[2];
    s.pausedPictureSize[1] = viewport[3];
    s.pausedPicture.assign(static_cast<size_t>(viewport[2]) * viewport[3] * 3, 0);
    glPushAttrib(GL_PIXEL_MODE_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(viewport[0], viewport[1], viewport[2], viewport[3], GL_RGB, GL_UNSIGNED_BYTE,
                 s.pausedPicture.data());
    glPopClientAttrib();
    glPopAttrib();
}

} // namespace

void runFrame(GameState& s) {
    if (s.paused) {
        runPaused(s);
        return;
    }
    for (const FrameStep& step : kFrameSteps) {
        if (step.run == stepPresent) {
            if (s.pauseRequested) {
                keepFramePicture(s);
            }
            // A replay checked as fast as it goes shows nothing.
            if (s.replay && !replayBeforePresent(s)) {
                continue;
            }
        }
        step.run(s);
    }
    if (s.replay) {
        replayFrameEnd(s);
    }
    // A pause asked for in this frame's events begins now that the frame is whole: the
    // clock stops at its end tick, and its picture is the one kept.
    if (s.pauseRequested) {
        s.pauseRequested = false;
        setPaused(s, true);
    }
}

void setPaused(GameState& s, bool paused) {
    if (paused == s.paused) {
        return;
    }
    if (paused) {
        s.pauseStartedAt = sourceTicks(s);
        s.paused = true;
        s.pausePictureDue = true;
        pauseAllSounds();
    } else {
        s.pausedMs += sourceTicks(s) - s.pauseStartedAt;
        s.paused = false;
        s.pauseRequested = false;
        s.pausePictureDue = false;
        s.pausedPicture.clear();
        s.pausedPicture.shrink_to_fit();
        resumeAllSounds();
    }
}

void drawPausedPicture(GameState& s) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const GLsizei w = viewport[2], h = viewport[3];
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, w, 0, h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    if (!s.pausedPicture.empty()) {
        glPixelTransferf(GL_RED_SCALE, kPausedDim);
        glPixelTransferf(GL_GREEN_SCALE, kPausedDim);
        glPixelTransferf(GL_BLUE_SCALE, kPausedDim);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glRasterPos2i(0, 0);
        glDrawPixels(s.pausedPictureSize[0], s.pausedPictureSize[1], GL_RGB, GL_UNSIGNED_BYTE,
                     s.pausedPicture.data());
    }
    glColor3ub(255, 255, 255);
    const double baseline = h / 2.0 - s.hud.pausedRise;
    if (s.iFont) {
        const char* text = "Paused";
        glPushMatrix();
        glTranslated((w - s.iFont->GetStringPixelWidth(text)) / 2.0, baseline, 0);
        s.iFont->Print2D("%s", text);
        glPopMatrix();
    }
    if (s.hintFont) {
        const char* hint = "P to resume, Esc to quit";
        glPushMatrix();
        glTranslated((w - s.hintFont->GetStringPixelWidth(hint)) / 2.0, baseline - s.hud.hintDrop,
                     0);
        s.hintFont->Print2D("%s", hint);
        glPopMatrix();
    }

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
}

void runPaused(GameState& s) {
    if (s.pausePictureDue) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawPausedPicture(s);
        SDL_GL_SwapBuffers();
        s.pausePictureDue = false;
    }
    // Asleep until something happens: a paused game costs next to nothing.
    if (SDL_WaitEvent(&s.event)) {
        handleEvent(s, s.event);
        pollEvents(s);
    } else {
        SDL_Delay(kPacingWindowMs);
    }
}

void shutDown(GameState& s) {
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
}
