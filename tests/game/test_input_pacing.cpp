// The event table, the pacing decision and tick differences across the wrap.
#include "game/frame.h"
#include "game/input.h"
#include "tests/support/events.h"
#include "tests/support/gl_test.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

using namespace testev;




// One event and the whole input state expected after it. Key-up rows start with all four arrows
// held, so they show that one flag falls and that the other three stay.
struct EventCase {
    const char* name;
    SDL_Event event;
    bool startHeld;             // all four arrows held before the event
    bool up, down, right, left; // flags afterwards
    bool clic;
    int continuer;
};

// Empty on purpose: it only carries the parameter type, and each row of kEvents becomes a test of
// its own.
class EventTable : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventTable, SetsTheInputState) {
    testgl::ensureWindow();
    const EventCase& c = GetParam();
    GameState s;
    s.continuer = 1;
    for (bool& d : s.direction) {
        d = c.startHeld;
    }
    // GetParam gives a const reference and SDL_PushEvent wants a non-const pointer, hence the
    // copy.
    SDL_Event e = c.event;
    SDL_Event drop;
    // Runs after ensureWindow, since opening a window can queue events of its own, and before the
    // push, which it would otherwise swallow.
    while (SDL_PollEvent(&drop)) {
    }
    ASSERT_EQ(SDL_PushEvent(&e), 0);
    pollEvents(s);
    // The indices are written out, which fixes the layout of direction: 0 up, 1 down, 2 right, 3
    // left.
    EXPECT_EQ(s.direction[0], c.up);
    EXPECT_EQ(s.direction[1], c.down);
    EXPECT_EQ(s.direction[2], c.right);
    EXPECT_EQ(s.direction[3], c.left);
    EXPECT_EQ(s.clic, c.clic);
    EXPECT_EQ(s.continuer, c.continuer);
}

// Columns after the event: startHeld, up, down, right, left, clic, continuer. UpUp, for example,
// starts with all held and expects false, true, true, true. continuer falls to 0 for Escape
// pressed and for SDL_QUIT, and a quit leaves held arrows as they were.
const EventCase kEvents[] = {
    {"UpDown", keyEvent(SDL_KEYDOWN, SDLK_UP), false, true, false, false, false, false, 1},
    {"DownDown", keyEvent(SDL_KEYDOWN, SDLK_DOWN), false, false, true, false, false, false, 1},
    {"RightDown", keyEvent(SDL_KEYDOWN, SDLK_RIGHT), false, false, false, true, false, false, 1},
    {"LeftDown", keyEvent(SDL_KEYDOWN, SDLK_LEFT), false, false, false, false, true, false, 1},
    {"ReturnDown", keyEvent(SDL_KEYDOWN, SDLK_RETURN), false, false, false, false, false, true, 1},
    {"EscapeDown", keyEvent(SDL_KEYDOWN, SDLK_ESCAPE), false, false, false, false, false, false, 0},
    {"OtherKeyDown", keyEvent(SDL_KEYDOWN, SDLK_a), false, false, false, false, false, false, 1},
    {"KeypadEnterIsNotReturn", keyEvent(SDL_KEYDOWN, SDLK_KP_ENTER), false, false, false, false, false,
     false, 1},
    {"UpUp", keyEvent(SDL_KEYUP, SDLK_UP), true, false, true, true, true, false, 1},
    {"DownUp", keyEvent(SDL_KEYUP, SDLK_DOWN), true, true, false, true, true, false, 1},
    {"RightUp", keyEvent(SDL_KEYUP, SDLK_RIGHT), true, true, true, false, true, false, 1},
    {"LeftUp", keyEvent(SDL_KEYUP, SDLK_LEFT), true, true, true, true, false, false, 1},
    {"ReturnUpDoesNothing", keyEvent(SDL_KEYUP, SDLK_RETURN), true, true, true, true, true, false, 1},
    {"EscapeUpDoesNothing", keyEvent(SDL_KEYUP, SDLK_ESCAPE), false, false, false, false, false, false,
     1},
    {"MouseReleaseLeft", mouseButtonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT), false, false, false, false,
     false, true, 1},
    {"MouseReleaseWheel", mouseButtonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_WHEELUP), false, false, false, false,
     false, true, 1},
    {"MousePressDoesNothing", mouseButtonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT), false, false, false,
     false, false, false, 1},
    {"Quit", plainEvent(SDL_QUIT), true, true, true, true, true, false, 0},
    {"OtherEvent", plainEvent(SDL_VIDEOEXPOSE), false, false, false, false, false, false, 1},
};

// The row's name becomes the test's name, so names must be unique and made of letters and digits,
// without spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Events, EventTable, ::testing::ValuesIn(kEvents),
                         [](const auto& info) { return std::string(info.param.name); });

// For behaviour that takes several events or several polls: the tests push what they need and poll
// the same state again.
class EventSequences : public ::testing::Test {
  protected:
    void SetUp() override {
        testgl::ensureWindow();
        SDL_Event drop;
        while (SDL_PollEvent(&drop)) {
        }
        s.continuer = 1;
    }
    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 0); }
    GameState s;
};

// Three key-downs stand for a repeating key. One key-up must clear the flag, which a counter of
// presses would leave at two.
TEST_F(EventSequences, ArrowFlagsAreLevelsNotCounts) {
    for (int i = 0; i < 3; ++i) {
        push(keyEvent(SDL_KEYDOWN, SDLK_UP)); // key repeat
    }
    push(keyEvent(SDL_KEYDOWN, SDLK_DOWN));
    pollEvents(s);
    EXPECT_TRUE(s.direction[0]);
    EXPECT_TRUE(s.direction[1]) << "up and down held together are both passed on";
    push(keyEvent(SDL_KEYUP, SDLK_UP));
    pollEvents(s);
    EXPECT_FALSE(s.direction[0]) << "one key-up clears a repeated key";
    EXPECT_TRUE(s.direction[1]);
}

TEST_F(EventSequences, EscapeDoesNotStopThePollOfTheRestOfTheQueue) {
    // Set beforehand so that the key-up queued behind Escape has something to clear.
    s.direction[2] = true;
    push(keyEvent(SDL_KEYDOWN, SDLK_ESCAPE));
    push(keyEvent(SDL_KEYUP, SDLK_RIGHT));
    push(keyEvent(SDL_KEYDOWN, SDLK_RETURN));
    pollEvents(s);
    EXPECT_EQ(s.continuer, 0);
    EXPECT_FALSE(s.direction[2]);
    EXPECT_TRUE(s.clic);
    // With a null pointer SDL reports whether an event is waiting without removing it.
    EXPECT_EQ(SDL_PollEvent(nullptr), 0) << "the queue was drained";
}

TEST_F(EventSequences, EnterAndAClickInOneFrameConfirmOnce) {
    push(keyEvent(SDL_KEYDOWN, SDLK_RETURN));
    push(mouseButtonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT));
    pollEvents(s);
    EXPECT_TRUE(s.clic);
    // Stands for the end of a frame. The second poll finds an empty queue, so clic would rise
    // again only if one of the two confirmations had been kept back.
    stepClearClic(s);
    pollEvents(s);
    EXPECT_FALSE(s.clic);
}

// Ticks are held as int, so values past 2^31 appear as negative numbers.
struct PacingCase {
    int now, windowStart;
    Uint32 delay;
    bool newWindow;
};

// Up to 30 ms into the window the delay is what remains of it; beyond that there is no delay and a
// new window starts. Across 2^31, INT_MIN + 10 is 16 ticks after INT_MAX - 5, which leaves 14.
TEST(Pacing, DecisionTable) {
    const PacingCase cases[] = {
        {0, 0, 30, false},
        {29, 0, 1, false},
        {30, 0, 0, false}, // exactly the window: no sleep, the window stays
        {31, 0, 0, true},
        {5000, 0, 0, true}, // the first frame ends long after tick 0
        // across 2^31: INT_MAX - 5 is tick 2^31 - 6, INT_MIN + 10 is tick 2^31 + 10
        {INT_MIN + 10, INT_MAX - 5, 14, false},
        {INT_MIN + 30, INT_MAX - 5, 0, true},
        // across 2^32: -10 is tick 2^32 - 10
        {5, -10, 15, false},
        {21, -10, 0, true},
        {-1, -31, 0, false},
    };
    for (const PacingCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "now " << c.now << " window " << c.windowStart);
        const PacingDecision d = pacingDecision(c.now, c.windowStart);
        EXPECT_EQ(d.delayMs, c.delay);
        EXPECT_EQ(d.newWindow, c.newWindow);
    }
}

TEST(Pacing, ShortFramesAlternateBetweenSleepingAndNot) {
    // Simulated clock: each frame works w ms, then the pacing decides.
    for (int w : {1, 10, 29}) {
        SCOPED_TRACE(w);
        // Starting 1000 ms after the window makes the first frame open a new one, so the pattern
        // begins with a frame that does not sleep.
        int now = 1000, windowStart = 0;
        int sleeps = 0;
        const int frames = 200;
        const int start = now;
        for (int f = 0; f < frames; ++f) {
            now += w;
            const PacingDecision d = pacingDecision(now, windowStart);
            if (d.newWindow) {
                // The window moves only here, not after a sleep, so the frame after a sleep is
                // already 30 + w ms into it and opens the next. With w = 10: window at 1010, work
                // to 1020, sleep 20 to 1040, work to 1050, new window.
                windowStart = now;
            } else {
                ++sleeps;
                now += static_cast<int>(d.delayMs);
            }
        }
        EXPECT_EQ(sleeps, frames / 2);
        // Each pair of frames takes w for the one that opens the window and 30 for the one that
        // sleeps out the rest: 100 pairs of 40 ms for w = 10.
        EXPECT_EQ(now - start, frames / 2 * (30 + w));
    }
    // Work longer than the window never sleeps.
    int now = 0, windowStart = 0;
    for (int f = 0; f < 10; ++f) {
        // One millisecond over the 30 ms window, the smallest step that opens a new one each time.
        now += 31;
        const PacingDecision d = pacingDecision(now, windowStart);
        EXPECT_TRUE(d.newWindow);
        windowStart = now;
    }
}

// The difference is taken modulo 2^32 and read as signed, so a tick just past the wrap counts as
// later: INT_MIN is 1 after INT_MAX. Plain int subtraction would overflow there, which C++ leaves
// undefined.
TEST(TickDiff, WrapsModulo2To32) {
    EXPECT_EQ(tickDiff(INT_MIN, INT_MAX), 1);
    EXPECT_EQ(tickDiff(0, -1), 1);
    EXPECT_EQ(tickDiff(3, -4000), 4003);
    // The same pair the other way round: an earlier tick gives a negative difference, not a huge
    // positive one.
    EXPECT_EQ(tickDiff(INT_MAX, INT_MIN), -1);
    EXPECT_EQ(tickDiff(100, 40), 60);
}

} // namespace
