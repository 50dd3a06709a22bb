// input.cpp -- the input a frame drains: the keyboard, the mouse, the window's focus and
// the gamepad, turned into the arrow flags, the confirmation, the quit request and the
// pause; and the pause itself: the clock held, the sounds held, the dimmed picture.
#include "game/input.h"

#include "game/extras.h"
#include "game/keptpicture.h"
#include "game/recorder.h"
#include "game/window.h"

namespace {

constexpr float kPausedDim = 0.4f;        // the paused picture keeps this much of its light
constexpr int kPadMinButtonsForStart = 5; // fewer buttons: none of them is taken as Start

} // namespace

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

// Keys outside the game, each acting once per press: held, a key repeats every 10 ms.
enum HeldKey : Uint8 { kHeldMute = 1u << 0, kHeldFullScreen = 1u << 1, kHeldScreenshot = 1u << 2 };

HeldKey heldKeyOf(SDLKey key) {
    switch (key) {
    case SDLK_m:
        return kHeldMute;
    case SDLK_F11:
        return kHeldFullScreen;
    case SDLK_F12:
    case SDLK_PRINT:
        return kHeldScreenshot;
    default:
        return HeldKey(0);
    }
}

void pressOutsideKey(GameState& s, HeldKey key) {
    const bool first = !(s.heldKeys & key);
    s.heldKeys |= key;
    if (!first) {
        return;
    }
    switch (key) {
    case kHeldMute:
        toggleMute(s);
        break;
    case kHeldFullScreen:
        s.fullScreenToggle = true;
        break;
    case kHeldScreenshot:
        s.screenshotDue = true;
        break;
    }
    // Paused, the picture is drawn again to show the notice or to be saved.
    if (s.paused) {
        s.pausePictureDue = true;
    }
}

// Space and the keypad's Enter start a new game after the last life, and do nothing else.
bool atGameOver(const GameState& s) {
    return s.controle && s.controle->getCubeLife() <= 0;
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
        case SDLK_SPACE:
        case SDLK_KP_ENTER:
            if (!pausedOrPausing(s) && atGameOver(s)) {
                s.clic = true;
                s.clicSources |= kFromKeyboard;
            }
            break;
        case SDLK_m:
        case SDLK_F11:
        case SDLK_F12:
        case SDLK_PRINT:
            pressOutsideKey(s, heldKeyOf(e.key.keysym.sym));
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
        case SDLK_m:
        case SDLK_F11:
        case SDLK_F12:
        case SDLK_PRINT:
            s.heldKeys &= static_cast<Uint8>(~heldKeyOf(e.key.keysym.sym));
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
        s.closeRequested = true;
        break;
    case SDL_ACTIVEEVENT:
        // Losing the keyboard or being iconified pauses; only the player resumes. Back
        // in view, the paused picture is shown again.
        if (!e.active.gain && (e.active.state & (SDL_APPINPUTFOCUS | SDL_APPACTIVE))) {
            const bool fromSwitch = s.focusLossIgnoredUntil != 0 &&
                                    tickDiff(static_cast<int>(sourceTicks(s)),
                                             static_cast<int>(s.focusLossIgnoredUntil)) < 0;
            if (!s.paused && !fromSwitch) {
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
    case SDL_VIDEORESIZE:
        // Applied once the pending events are read: dragging a border sends many.
        s.resizeTo[0] = e.resize.w;
        s.resizeTo[1] = e.resize.h;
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
    applyWindowChanges(s);
}

void keepPausedPicture(GameState& s) {
    keepBackBuffer(s.pausedPicture, s.pausedPictureSize);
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
        const Uint32 lasted = sourceTicks(s) - s.pauseStartedAt;
        s.pausedMs += lasted;
        if (s.replay) {
            replayPauseEnded(s, lasted);
        }
        s.paused = false;
        s.pauseRequested = false;
        s.pausePictureDue = false;
        s.pausedPicture.clear();
        s.pausedPicture.shrink_to_fit();
        resumeAllSounds();
    }
}

void drawPausedPicture(GameState& s) {
    if (!s.pausedPicture.empty()) {
        drawKeptPicture(s.pausedPicture, s.pausedPictureSize, kPausedDim);
    }
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const double baseline = viewport[3] / 2.0 - s.hud.pausedRise;
    if (s.iFont) {
        drawCentredText(*s.iFont, s.hud, baseline, "Paused");
    }
    if (s.hintFont) {
        // Every way to resume that this player has.
        drawCentredText(*s.hintFont, s.hud, baseline - s.hud.hintDrop,
                        s.padPauseButton >= 0 ? "P, Pause or Start to resume, Esc to quit"
                                              : "P or Pause to resume, Esc to quit");
    }
    drawSurroundings(s);
}

void runPaused(GameState& s) {
    if (s.pausePictureDue) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawPausedPicture(s);
        if (s.screenshotDue) {
            takeGameScreenshot(s);
        }
        SDL_GL_SwapBuffers();
        s.pausePictureDue = false;
    }
    // Asleep until something happens: a paused game costs next to nothing. A recorded game
    // also wakes for a signal that ends it, which is no event: it looks every 10 ms, as
    // SDL's own wait does.
    bool got = false;
    if (!s.replay) {
        got = SDL_WaitEvent(&s.event) != 0;
    } else {
        while (!(got = SDL_PollEvent(&s.event) != 0) && !replayEndingSignalled(s)) {
            SDL_Delay(10);
        }
    }
    if (got) {
        handleEvent(s, s.event);
        pollEvents(s);
    } else if (!s.replay) {
        SDL_Delay(kPacingWindowMs);
    }
}
