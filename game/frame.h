// frame.h -- the spine of the game: the state the entry function owns for the whole run,
// and the frame's steps in order, which every part of game/ works on: start-up and
// shut-down (startup.h), input and the pause (input.h), the steps and pacing (frame.cpp),
// recording and replaying (replay.h).
#ifndef DODGECRATER_GAME_FRAME_H
#define DODGECRATER_GAME_FRAME_H

#include "effects/Explosion.h"
#include "effects/Skybox.h"
#include "game/hud.h"
#include "game/options.h"
#include "sound/fsound.h"
#include "text/polices.h"
#include "world/Controle.h"

#include <GL/gl.h>
#include <SDL.h>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr int kRocketsInPlay = 14;      // of the controller's rockets, the game uses 0..13
constexpr int kParticlesPerBurst = 500; // one pool per rocket, one for the pickup
constexpr int kRocketIntervalMs = 6050; // rocket j enters once the tick passes j x this
constexpr int kHealIntervalMs = 15000;  // the pickup relaunches after more than this
constexpr int kGraceMs = 4000;          // no hits or pickups until the difference passes it
constexpr int kTintStepMs = 16;         // one unit of green and blue of the death tint
constexpr int kTintRefreshLimit = 253;  // the tint's clock stops once the value passes it
constexpr int kPacingWindowMs = 30;     // a frame window of the pacing
constexpr int kMaxLives = 3;
constexpr int kPadDeadZone = 32767 / 3; // a stick pushed less than this far counts as centred

// Indices of the four arrow flags in GameState::direction.
enum Arrow { kArrowUp = 0, kArrowDown = 1, kArrowRight = 2, kArrowLeft = 3, kArrowCount = 4 };

using ParticlePool = std::array<Explosion, kParticlesPerBurst>;

// Where a confirmation or a pause came from, kept for a recording (game/replay.h).
enum InputSource : Uint8 {
    kFromKeyboard = 1u << 0, // Enter, or P and Pause
    kFromMouse = 1u << 1,
    kFromPad = 1u << 2,
    kFromFocus = 1u << 3, // the window lost the keyboard or was iconified
};

struct ReplaySession;
struct OnlineSession;

// Everything the entry function holds from start-up to shut-down. The game objects need
// a GL context to be built, so they are made in place once the display is open.
struct GameState {
    std::string mod;
    DisplayChoice display = DisplayChoice::FromModFile; // from the command line
    SDL_Surface* ecran = nullptr;
    GLuint textureMetal = 0;
    GLuint textureCarreaux = 0;
    GLuint textureFeu = 0;
    GLuint textureFeu2 = 0;
    FSOUND_SAMPLE* explosion = nullptr;
    FSOUND_SAMPLE* heal = nullptr;
    int continuer = 0;
    bool closeRequested = false; // the window manager asked to close (not Escape)
    std::optional<Controle> controle;
    std::optional<Controle> builtWorld; // the controller as built, for a new recorded game
    std::optional<Skybox> skybox;
    std::optional<std::array<ParticlePool, kRocketsInPlay>> particules;
    std::optional<ParticlePool> particulesBleu;

    // Frame loop input and clocks. Ticks are SDL's unsigned milliseconds kept in ints;
    // only their differences are compared (see tickDiff), except by the rocket schedule.
    // Each pair is a reading of the clock and the reference it is measured from.
    bool direction[kArrowCount] = {false, false, false, false}; // indexed by Arrow
    bool clic = false;
    SDL_Event event{};
    // Pacing: the end tick of the last frame, and the start of the current 30 ms window.
    // The rocket schedule reads tempsActuel too, as an absolute time since SDL started.
    int tempsActuel = 0;
    int tempsPrecedent = 0;
    // Grace period: the end tick of the last frame, and the grace reference, which follows
    // the clock in every frame without lives. Hits and pickups count once their difference
    // passes kGraceMs, so a new game (and the program's start) begins with ~4 s of grace.
    int tempsActuel2 = 0;
    int tempsPrecedent2 = 0;
    // Death tint: the end tick of the last frame, refreshed until the tint is full, and the
    // reference, which follows the clock while the cube has lives. Their difference over
    // kTintStepMs is the tint's green and blue: small while playing, then counting up from
    // the last frame with lives, from red to white.
    int tempsActuel3 = 0;
    int tempsPrecedent3 = 0;
    // Heal pickup: the tick read at the pickup's step, and the last launch or pickup. The
    // pickup is launched again once their difference passes kHealIntervalMs.
    int tempsActuel4 = 0;
    int tempsPrecedent4 = 0;
    int roquetteZappees = 0;
    int roquetteZapEncre = 0;

    std::optional<GPFont> iFont;
    // The overlay texts' places and sizes for the picture, the paused picture's smaller
    // font, and the score this frame shows, as it stood when the frame began.
    HudLayout hud;
    std::optional<GPFont> hintFont;
    long scoreText = 0;

    // Where time comes from and how the pacing waits: SDL's counter while `ticks` is
    // null, as in the game; tests and the benchmark put their own clock here and may
    // switch the wait off.
    Uint32 (*ticks)(void* context) = nullptr;
    void* ticksContext = nullptr;
    bool pacing = true;

    // Pause. While paused no frame runs and the game's clock stands still: readTicks
    // gives the source's tick minus the length of every pause so far. The last picture
    // is kept to be shown dimmed.
    bool paused = false;
    bool pauseRequested = false; // during this frame: the pause begins once it is shown
    Uint32 pausedMs = 0;         // the completed pauses, added up
    Uint32 pauseStartedAt = 0;   // the source's tick when the current pause began
    bool pauseKeyHeld = false;   // P or Pause is down: its key repeats do not toggle again
    bool pausePictureDue = false;
    std::vector<GLubyte> pausedPicture; // RGB rows, bottom first, of the viewport
    GLint pausedPictureSize[2] = {0, 0};

    // The gamepad: SDL's first joystick, when there is one. Its hat and stick are kept
    // apart from the keyboard's flags so that neither releases what the other holds.
    SDL_Joystick* joystick = nullptr;
    int padPauseButton = -1; // a Start-like button, or -1 when the pad has none
    Uint8 padHat = SDL_HAT_CENTERED;
    int padStick[2] = {0, 0}; // x and y, each -1, 0 or 1 once past the dead zone
    bool padDirection[kArrowCount] = {false, false, false, false};

    // What seeded the random generator at start-up: the clock, unless a replay gives it.
    unsigned seed = 0;
    bool seedGiven = false;
    // No sound at all (a replay checked as fast as it goes): the sound layer is not started.
    bool silent = false;
    // The InputSource bits of this frame's confirmations, and of the latest pause request.
    Uint8 clicSources = 0;
    Uint8 pauseSource = 0;
    // What the rules did, counted as they do it, for a replay's summary.
    int hits = 0;           // rockets that cost a life
    int pickups = 0;        // pickups collected
    int livesGivenBack = 0; // pickups that gave a life back
    // A recording being made or played, or null in a plain game.
    ReplaySession* replay = nullptr;
    // Runs played against a leaderboard (game/onlineplay.h), or null offline.
    OnlineSession* online = nullptr;

    // What surrounds the game, kept out of its rules, its digests and its recordings.
    // The game-over lines: whether this frame began in the game-over view, the final
    // score they show, and the best final score of the run's earlier games (-1: none yet).
    bool gameOverView = false;
    bool gameOverShown = false;
    long gameOverScore = 0;
    long bestEarlier = -1;
    // A short notice ("Sound off") and the source's tick it goes at.
    std::string notice;
    Uint32 noticeUntil = 0;
    // Keys handled once per press, whatever their repeats: M, F11, F12 and Print.
    Uint8 heldKeys = 0;
    bool screenshotDue = false;       // before the next picture is shown
    bool fullScreenToggle = false;    // between the window and full screen, after the events
    int resizeTo[2] = {0, 0};         // a size the window manager gave, after the events
    int windowSize[2] = {0, 0};       // the window's size when last in a window
    Uint32 focusLossIgnoredUntil = 0; // the source's tick: a mode switch's own focus loss
    // The window's icon as a PNG file's bytes, or null.
    const unsigned char* iconPng = nullptr;
    size_t iconPngSize = 0;
};

// a - b for two ticks, wrapping modulo 2^32 without signed overflow.
inline int tickDiff(int a, int b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// What the pacing does after a frame whose end tick is `now`, in a window that started
// at `windowStart`: sleep `delayMs`, and start a new window at `now` when asked.
struct PacingDecision {
    Uint32 delayMs;
    bool newWindow;
};
PacingDecision pacingDecision(int now, int windowStart);

// The tick counter itself (SDL's, or the one the state was given), paused time included.
Uint32 sourceTicks(GameState& s);
// The tick counter as the rules see it: paused time left out, or a replay's recorded tick.
int readTicks(GameState& s);

// One frame: the event poll, then each step in order, as listed in kFrameSteps. While
// the game is paused it shows the paused picture and waits for events instead
// (game/input.h); a pause asked for during a frame begins at that frame's end, with its
// picture kept.
void runFrame(GameState& s);
// The frame's first step: the event poll, then what a recording notes or a replay plays.
void stepEvents(GameState& s);
void stepMoveCube(GameState& s);
void stepClear(GameState& s);
void stepLoadModelview(GameState& s);
void stepWhite(GameState& s);
void stepScoreValue(GameState& s);
void stepCamera(GameState& s);
void stepCube(GameState& s);
void stepSkybox(GameState& s);
void stepArenaCoordinates(GameState& s);
void stepArena(GameState& s);
void stepHeal(GameState& s);
void stepRockets(GameState& s);
void stepScore(GameState& s);
void stepParticles(GameState& s);
void stepGameOver(GameState& s);
void stepClearClic(GameState& s);
void stepScoreText(GameState& s);
void stepPresent(GameState& s);
void stepEndTicks(GameState& s);
void stepPacing(GameState& s);

// The frame in order, named, for those that run it step by step (tests, the benchmark's
// profile).
struct FrameStep {
    const char* name;
    void (*run)(GameState&);
};
// The table's extent, counted by the compiler from the table itself.
struct FrameStepTable {
    const FrameStep* steps;
    size_t count;
    const FrameStep* begin() const { return steps; }
    const FrameStep* end() const { return steps + count; }
    size_t size() const { return count; }
    const FrameStep& operator[](size_t i) const { return steps[i]; }
};
extern const FrameStepTable kFrameSteps;

// The death tint's green and blue, from the tint clock.
int deathTint(const GameState& s);
bool hasLives(const GameState& s);
// The number the score text shows this frame: the live score, or the final one.
long shownScore(const GameState& s);

#endif
