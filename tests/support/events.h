// events.h -- SDL events as the tests push them into the real event queue: keys, mouse
// buttons, window focus and the gamepad's axes, hats and buttons.
#ifndef DODGECRATER_TESTS_SUPPORT_EVENTS_H
#define DODGECRATER_TESTS_SUPPORT_EVENTS_H

#include <SDL.h>

namespace testev {

// Builds zeroed SDL events and fills the union member that matches the type; fields a builder does
// not set stay zero, and pushing the event is left to the caller.
inline SDL_Event plainEvent(Uint8 type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

inline SDL_Event keyEvent(Uint8 type, SDLKey sym) {
    SDL_Event e = plainEvent(type);
    e.key.type = type;
    // Any type other than SDL_KEYDOWN is marked as released.
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    return e;
}

// `which` names the mouse button and goes in button.button; the device index and pointer position
// stay 0.
inline SDL_Event mouseButtonEvent(Uint8 type, Uint8 which) {
    SDL_Event e = plainEvent(type);
    e.button.type = type;
    e.button.button = which;
    return e;
}

inline SDL_Event activeEvent(Uint8 gain, Uint8 state) {
    SDL_Event e = plainEvent(SDL_ACTIVEEVENT);
    e.active.type = SDL_ACTIVEEVENT;
    e.active.gain = gain;
    e.active.state = state;
    return e;
}

// jaxis.which stays 0, so the motion is reported for pad 0.
inline SDL_Event joyAxisEvent(Uint8 axis, Sint16 value) {
    SDL_Event e = plainEvent(SDL_JOYAXISMOTION);
    e.jaxis.type = SDL_JOYAXISMOTION;
    e.jaxis.axis = axis;
    e.jaxis.value = value;
    return e;
}

// `value` is a mask of SDL_HAT_ bits, so diagonals combine two; 0 is the centred hat.
inline SDL_Event joyHatEvent(Uint8 value, Uint8 hat = 0) {
    SDL_Event e = plainEvent(SDL_JOYHATMOTION);
    e.jhat.type = SDL_JOYHATMOTION;
    e.jhat.hat = hat;
    e.jhat.value = value;
    return e;
}

inline SDL_Event joyButtonEvent(Uint8 button, Uint8 pad = 0) {
    SDL_Event e = plainEvent(SDL_JOYBUTTONDOWN);
    e.jbutton.type = SDL_JOYBUTTONDOWN;
    e.jbutton.which = pad;
    e.jbutton.button = button;
    e.jbutton.state = SDL_PRESSED;
    return e;
}

} // namespace testev

#endif
