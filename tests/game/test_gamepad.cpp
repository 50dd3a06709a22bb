// The gamepad through SDL's event queue: hat and stick as arrows, buttons as Enter and
// Start, and the crate moving under them.
#include "game/frame.h"
#include "tests/support/gl_test.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

SDL_Event axis(Uint8 which, Sint16 value) {
    SDL_Event e{};
    e.type = SDL_JOYAXISMOTION;
    e.jaxis.type = SDL_JOYAXISMOTION;
    e.jaxis.axis = which;
    e.jaxis.value = value;
    return e;
}

SDL_Event hat(Uint8 value, Uint8 index = 0) {
    SDL_Event e{};
    e.type = SDL_JOYHATMOTION;
    e.jhat.type = SDL_JOYHATMOTION;
    e.jhat.hat = index;
    e.jhat.value = value;
    return e;
}

SDL_Event button(Uint8 index, Uint8 pad = 0) {
    SDL_Event e{};
    e.type = SDL_JOYBUTTONDOWN;
    e.jbutton.type = SDL_JOYBUTTONDOWN;
    e.jbutton.which = pad;
    e.jbutton.button = index;
    e.jbutton.state = SDL_PRESSED;
    return e;
}

SDL_Event key(Uint8 type, SDLKey sym) {
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.keysym.sym = sym;
    return e;
}

void pushAll(const std::vector<SDL_Event>& events) {
    SDL_Event drop;
    while (SDL_PollEvent(&drop)) {
    }
    for (SDL_Event e : events) {
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }
}

struct PadCase {
    const char* name;
    std::vector<SDL_Event> events;
    bool up, down, right, left;
};

constexpr Sint16 kFull = 32767;
constexpr Sint16 kEdge = kPadDeadZone; // still inside the dead zone

TEST(Gamepad, HatAndStickActAsArrows) {
    testgl::ensureWindow();
    const PadCase cases[] = {
        {"hat up", {hat(SDL_HAT_UP)}, true, false, false, false},
        {"hat down", {hat(SDL_HAT_DOWN)}, false, true, false, false},
        {"hat right", {hat(SDL_HAT_RIGHT)}, false, false, true, false},
        {"hat left", {hat(SDL_HAT_LEFT)}, false, false, false, true},
        {"hat up-right", {hat(SDL_HAT_RIGHTUP)}, true, false, true, false},
        {"hat down-left", {hat(SDL_HAT_LEFTDOWN)}, false, true, false, true},
        {"hat back to centre",
         {hat(SDL_HAT_UP), hat(SDL_HAT_CENTERED)},
         false,
         false,
         false,
         false},
        {"a second hat is not read", {hat(SDL_HAT_UP, 1)}, false, false, false, false},
        {"stick left", {axis(0, -kFull)}, false, false, false, true},
        {"stick right", {axis(0, kFull)}, false, false, true, false},
        {"stick up", {axis(1, -kFull)}, true, false, false, false},
        {"stick down", {axis(1, kFull)}, false, true, false, false},
        {"stick diagonal", {axis(0, kFull), axis(1, -kFull)}, true, false, true, false},
        {"dead zone edge", {axis(0, kEdge), axis(1, -kEdge)}, false, false, false, false},
        {"just past it", {axis(0, kEdge + 1), axis(1, -kEdge - 1)}, true, false, true, false},
        {"stick back in the dead zone", {axis(0, kFull), axis(0, 900)}, false, false, false, false},
        {"a third axis is not read", {axis(2, kFull)}, false, false, false, false},
        // The hat and the stick each hold their own: one centring leaves the other.
        {"hat centred, stick held",
         {axis(1, -kFull), hat(SDL_HAT_UP), hat(SDL_HAT_CENTERED)},
         true,
         false,
         false,
         false},
        {"stick centred, hat held",
         {hat(SDL_HAT_LEFT), axis(0, -kFull), axis(0, 0)},
         false,
         false,
         false,
         true},
    };
    for (const PadCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameState s;
        s.continuer = 1;
        pushAll(c.events);
        pollEvents(s);
        EXPECT_EQ(s.padDirection[kArrowUp], c.up);
        EXPECT_EQ(s.padDirection[kArrowDown], c.down);
        EXPECT_EQ(s.padDirection[kArrowRight], c.right);
        EXPECT_EQ(s.padDirection[kArrowLeft], c.left);
        for (bool d : s.direction) {
            EXPECT_FALSE(d) << "the keyboard's flags are the keyboard's";
        }
        EXPECT_FALSE(s.clic);
        EXPECT_FALSE(s.paused);
    }
}

TEST(Gamepad, ButtonsConfirmAndStartPauses) {
    testgl::ensureWindow();
    GameState s;
    s.continuer = 1;
    pushAll({button(0)});
    pollEvents(s);
    EXPECT_TRUE(s.clic) << "without a Start button, any button is Enter";
    s.clic = false;

    s.padPauseButton = 9;
    for (Uint8 b : {0, 3, 8}) {
        pushAll({button(b)});
        pollEvents(s);
        EXPECT_TRUE(s.clic) << int(b);
        s.clic = false;
    }
    pushAll({button(5, 1)});
    pollEvents(s);
    EXPECT_FALSE(s.clic) << "only the first pad is read";

    pushAll({button(9)});
    pollEvents(s);
    EXPECT_TRUE(s.pauseRequested) << "paused once the frame is over";
    EXPECT_FALSE(s.clic) << "Start is not Enter";
    setPaused(s, true); // as the frame's end does
    pushAll({button(2), hat(SDL_HAT_UP)});
    pollEvents(s);
    EXPECT_FALSE(s.clic) << "no confirmation while paused";
    EXPECT_TRUE(s.padDirection[kArrowUp]) << "the hat is followed through the pause";
    pushAll({button(9)});
    pollEvents(s);
    EXPECT_FALSE(s.paused);
}

TEST(Gamepad, MovesTheCrateWithTheKeyboardAndWithoutIt) {
    testgl::ensureWindow();
    GameState s;
    s.continuer = 1;
    s.controle.emplace(0.0, 0.0, kMaxLives);
    struct Step {
        std::vector<SDL_Event> events;
        double dx, dy;
    } steps[] = {
        {{hat(SDL_HAT_UP)}, -0.1, 0.0},
        {{hat(SDL_HAT_RIGHTUP)}, -0.05, 0.05},
        {{hat(SDL_HAT_CENTERED), axis(0, -kFull)}, 0.0, -0.1},
        {{axis(0, 0), axis(1, kFull)}, 0.1, 0.0},
        // The keyboard's right arrow and the stick's down: a diagonal of the two.
        {{key(SDL_KEYDOWN, SDLK_RIGHT)}, 0.05, 0.05},
        // The stick let go while the key is held: the key still moves the crate.
        {{axis(1, 0)}, 0.0, 0.1},
        {{key(SDL_KEYUP, SDLK_RIGHT)}, 0.0, 0.0},
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        SCOPED_TRACE(i);
        const double x = s.controle->getCubeX(), y = s.controle->getCubeY();
        pushAll(steps[i].events);
        pollEvents(s);
        stepMoveCube(s);
        EXPECT_NEAR(s.controle->getCubeX() - x, steps[i].dx, 1e-12);
        EXPECT_NEAR(s.controle->getCubeY() - y, steps[i].dy, 1e-12);
    }
}

} // namespace
