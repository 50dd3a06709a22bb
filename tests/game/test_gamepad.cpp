// The gamepad through SDL's event queue: hat and stick as arrows, buttons as Enter and
// Start, and the crate moving under them.
#include "game/frame.h"
#include "game/input.h"
#include "tests/support/events.h"
#include "tests/support/gl_test.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace testev;





// Empties the queue before filling it, so events left by opening the window or by the previous
// step cannot mix with the ones under test. The loop copies each event because SDL_PushEvent takes
// a non-const pointer. A failed ASSERT_EQ returns from this helper, not from the test that called
// it.
void pushAll(const std::vector<SDL_Event>& events) {
    SDL_Event drop;
    while (SDL_PollEvent(&drop)) {
    }
    for (SDL_Event e : events) {
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }
}

// The events are pushed in order and read by a single pollEvents, so the four flags describe the
// state after the last of them.
struct PadCase {
    const char* name;
    std::vector<SDL_Event> events;
    // Four bools in a row, so a swapped pair in a table row still compiles. The order is that of
    // the checks below: up, down, right, left.
    bool up, down, right, left;
};

// 32767 rather than -32768 because it can be negated within Sint16, giving a full push both ways.
constexpr Sint16 kFull = 32767;
// Two rows pin the comparison as strict on both sides: kEdge and -kEdge give no arrow, kEdge + 1
// and -kEdge - 1 give right and up.
constexpr Sint16 kEdge = kPadDeadZone; // still inside the dead zone

TEST(Gamepad, HatAndStickActAsArrows) {
    testgl::ensureWindow();
    const PadCase cases[] = {
        {"hat up", {joyHatEvent(SDL_HAT_UP)}, true, false, false, false},
        {"hat down", {joyHatEvent(SDL_HAT_DOWN)}, false, true, false, false},
        {"hat right", {joyHatEvent(SDL_HAT_RIGHT)}, false, false, true, false},
        {"hat left", {joyHatEvent(SDL_HAT_LEFT)}, false, false, false, true},
        {"hat up-right", {joyHatEvent(SDL_HAT_RIGHTUP)}, true, false, true, false},
        {"hat down-left", {joyHatEvent(SDL_HAT_LEFTDOWN)}, false, true, false, true},
        {"hat back to centre",
         {joyHatEvent(SDL_HAT_UP), joyHatEvent(SDL_HAT_CENTERED)},
         false,
         false,
         false,
         false},
        {"a second hat is not read", {joyHatEvent(SDL_HAT_UP, 1)}, false, false, false, false},
        {"stick left", {joyAxisEvent(0, -kFull)}, false, false, false, true},
        {"stick right", {joyAxisEvent(0, kFull)}, false, false, true, false},
        {"stick up", {joyAxisEvent(1, -kFull)}, true, false, false, false},
        {"stick down", {joyAxisEvent(1, kFull)}, false, true, false, false},
        {"stick diagonal", {joyAxisEvent(0, kFull), joyAxisEvent(1, -kFull)}, true, false, true, false},
        {"dead zone edge", {joyAxisEvent(0, kEdge), joyAxisEvent(1, -kEdge)}, false, false, false, false},
        {"just past it", {joyAxisEvent(0, kEdge + 1), joyAxisEvent(1, -kEdge - 1)}, true, false, true, false},
        {"stick back in the dead zone", {joyAxisEvent(0, kFull), joyAxisEvent(0, 900)}, false, false, false, false},
        {"a third axis is not read", {joyAxisEvent(2, kFull)}, false, false, false, false},
        // The hat and the stick each hold their own: one centring leaves the other.
        {"hat centred, stick held",
         {joyAxisEvent(1, -kFull), joyHatEvent(SDL_HAT_UP), joyHatEvent(SDL_HAT_CENTERED)},
         true,
         false,
         false,
         false},
        {"stick centred, hat held",
         {joyHatEvent(SDL_HAT_LEFT), joyAxisEvent(0, -kFull), joyAxisEvent(0, 0)},
         false,
         false,
         false,
         true},
    };
    for (const PadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each case: pad flags are levels that stay until a centring event, so a
        // shared one would carry the last hat or stick position over.
        GameState s;
        s.continuer = 1;
        pushAll(c.events);
        pollEvents(s);
        EXPECT_EQ(s.padDirection[kArrowUp], c.up);
        EXPECT_EQ(s.padDirection[kArrowDown], c.down);
        EXPECT_EQ(s.padDirection[kArrowRight], c.right);
        EXPECT_EQ(s.padDirection[kArrowLeft], c.left);
        // The pad writes padDirection and leaves direction alone. With shared flags, centring the
        // stick would release an arrow key that is still down.
        for (bool d : s.direction) {
            EXPECT_FALSE(d) << "the keyboard's flags are the keyboard's";
        }
        EXPECT_FALSE(s.clic);
        EXPECT_FALSE(s.paused);
    }
}

// One state passes through all the steps, so their order matters: no Start button, then button 9
// as Start, then paused, then resumed.
TEST(Gamepad, ButtonsConfirmAndStartPauses) {
    testgl::ensureWindow();
    GameState s;
    s.continuer = 1;
    pushAll({joyButtonEvent(0)});
    pollEvents(s);
    EXPECT_TRUE(s.clic) << "without a Start button, any button is Enter";
    // Lowered by hand, so that the next EXPECT_TRUE can pass only through a new press.
    s.clic = false;

    s.padPauseButton = 9;
    // The cast to int in the message prints the button's number; a Uint8 would be streamed as a
    // character.
    for (Uint8 b : {0, 3, 8}) {
        pushAll({joyButtonEvent(b)});
        pollEvents(s);
        EXPECT_TRUE(s.clic) << int(b);
        s.clic = false;
    }
    pushAll({joyButtonEvent(5, 1)});
    pollEvents(s);
    EXPECT_FALSE(s.clic) << "only the first pad is read";

    pushAll({joyButtonEvent(9)});
    pollEvents(s);
    // Start during play sets a request, and the pause itself comes from setPaused, which the test
    // calls in place of the frame's end.
    EXPECT_TRUE(s.pauseRequested) << "paused once the frame is over";
    EXPECT_FALSE(s.clic) << "Start is not Enter";
    setPaused(s, true); // as the frame's end does
    pushAll({joyButtonEvent(2), joyHatEvent(SDL_HAT_UP)});
    pollEvents(s);
    EXPECT_FALSE(s.clic) << "no confirmation while paused";
    EXPECT_TRUE(s.padDirection[kArrowUp]) << "the hat is followed through the pause";
    // Resuming needs no such second step: pollEvents itself clears paused on this press.
    pushAll({joyButtonEvent(9)});
    pollEvents(s);
    EXPECT_FALSE(s.paused);
}

// The steps build on each other: a hat, stick or key stays as the last event left it. After the
// stick goes down, for instance, the right key alone turns 0.1, 0 into 0.05, 0.05.
TEST(Gamepad, MovesTheCrateWithTheKeyboardAndWithoutIt) {
    testgl::ensureWindow();
    GameState s;
    s.continuer = 1;
    s.controle.emplace(0.0, 0.0, kMaxLives);
    struct Step {
        std::vector<SDL_Event> events;
        // Up is -x and right is +y. A diagonal moves 0.05 on each axis instead of 0.1 on one.
        double dx, dy;
    } steps[] = {
        {{joyHatEvent(SDL_HAT_UP)}, -0.1, 0.0},
        {{joyHatEvent(SDL_HAT_RIGHTUP)}, -0.05, 0.05},
        {{joyHatEvent(SDL_HAT_CENTERED), joyAxisEvent(0, -kFull)}, 0.0, -0.1},
        {{joyAxisEvent(0, 0), joyAxisEvent(1, kFull)}, 0.1, 0.0},
        // The keyboard's right arrow and the stick's down: a diagonal of the two.
        {{keyEvent(SDL_KEYDOWN, SDLK_RIGHT)}, 0.05, 0.05},
        // The stick let go while the key is held: the key still moves the crate.
        {{joyAxisEvent(1, 0)}, 0.0, 0.1},
        {{keyEvent(SDL_KEYUP, SDLK_RIGHT)}, 0.0, 0.0},
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        SCOPED_TRACE(i);
        // Read before the step, so each row states its own movement and not the sum of those
        // before it.
        const double x = s.controle->getCubeX(), y = s.controle->getCubeY();
        pushAll(steps[i].events);
        pollEvents(s);
        // pollEvents only updates the flags; this call turns the keyboard's and the pad's together
        // into one movement.
        stepMoveCube(s);
        // 0.1 and 0.05 have no exact binary form and the position accumulates rounding, hence a
        // tolerance instead of equality.
        EXPECT_NEAR(s.controle->getCubeX() - x, steps[i].dx, 1e-12);
        EXPECT_NEAR(s.controle->getCubeY() - y, steps[i].dy, 1e-12);
    }
}

} // namespace
