// frame.cpp -- one frame of the game: its steps in order, with the game's rules, the
// clock they read, and the pacing.
#include "game/frame.h"

#include "game/extras.h"
#include "game/fonctions.h"
#include "game/input.h"
#include "game/onlineplay.h"
#include "game/replay.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr int kHitChannel = 1;
constexpr int kHealChannel = 2;
constexpr double kCubeStep = 0.1;     // arena units per frame
constexpr double kBurstOffsetX = 0.5; // bursts start just ahead of what was hit

} // namespace

Uint32 sourceTicks(GameState& s) {
    return s.ticks ? s.ticks(s.ticksContext) : SDL_GetTicks();
}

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

void stepEvents(GameState& s) {
    // An online game's next run begins before a frame, and its restart waits for the run.
    if (s.online) {
        onlineBeforeEvents(s);
    }
    if (s.replay) {
        replayEvents(s);
    } else {
        pollEvents(s);
    }
    if (s.online) {
        onlineAfterEvents(s);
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
// taken here, and drawn over the finished picture at the frame's end. So is the game-over
// view: the camera drops in the first frame that begins without lives.
void stepScoreValue(GameState& s) {
    s.scoreText = shownScore(s);
    s.gameOverView = !hasLives(s);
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

// Last before the swap, so that the score lies over everything the frame drew; so do the
// game-over lines, from the frame whose camera dropped to the one that restarts.
void stepScoreText(GameState& s) {
    const bool over = s.gameOverView && !hasLives(s);
    if (over) {
        s.gameOverScore = s.scoreText;
    } else if (s.gameOverShown) {
        s.bestEarlier = std::max(s.bestEarlier, s.gameOverScore);
    }
    s.gameOverShown = over;
    if (!s.iFont) {
        return;
    }
    drawScore(*s.iFont, s.hud, s.scoreText);
    if (over && s.hintFont) {
        drawGameOver(*s.iFont, *s.hintFont, s.hud, s.joystick != nullptr, s.scoreText,
                     s.bestEarlier);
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

void runFrame(GameState& s) {
    if (s.paused) {
        runPaused(s);
        return;
    }
    for (const FrameStep& step : kFrameSteps) {
        if (step.run == stepPresent) {
            if (s.pauseRequested) {
                keepPausedPicture(s);
            }
            // A replay checked as fast as it goes shows nothing.
            if (s.replay && !replayBeforePresent(s)) {
                continue;
            }
            // Not part of the game's own picture (which a replay compares and a pause
            // keeps): the labels and notices, then the screenshot of what is shown.
            drawSurroundings(s);
            if (s.screenshotDue) {
                takeGameScreenshot(s);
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
