// main.cpp -- Dodgecrater: the command line, start-up, the frame loop until Escape or a
// close request, shut-down.
#include "game/frame.h"
#include "game/options.h"
#include "game/replay.h"
#include "game/startup.h"

#include <cstddef>
#include <cstdio>
#include <memory>

#ifdef DODGECRATER_WINDOW_ICON
extern const unsigned char kWindowIconPng[];
extern const std::size_t kWindowIconPngSize;
#endif

namespace {

constexpr int kUsageError = 2; // the usual status for a command line the program refuses

} // namespace

int SDL_main(int argc, char** argv) {
    // The command line is read before anything opens, so that a refused one leaves no
    // window behind.
    const Options options = parseOptions(argc, argv);
    switch (options.action) {
    case Options::Action::Help:
        std::fputs(usageText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case Options::Action::Version:
        std::fputs(versionText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case Options::Action::Refuse:
        std::fprintf(stderr, "%s\n", options.error.c_str());
        return kUsageError;
    case Options::Action::Play:
        break;
    }
    // About 1 MB of particles: kept off the stack.
    auto state = std::make_unique<GameState>();
    GameState& s = *state;
    s.display = options.display;
    s.windowSize[0] = options.width;
    s.windowSize[1] = options.height;
#ifdef DODGECRATER_WINDOW_ICON
    s.iconPng = kWindowIconPng;
    s.iconPngSize = kWindowIconPngSize;
#endif

    // A recording or a replay: its file is checked before any window opens.
    std::unique_ptr<ReplaySession> replay;
    if (!options.record.empty() || !options.replay.empty()) {
        replay = std::make_unique<ReplaySession>();
        std::string why;
        const bool ready =
            options.record.empty()
                ? loadReplay(*replay, options.replay,
                             options.verify ? ReplayMode::Verify : ReplayMode::Watch, why)
                : beginRecording(*replay, options.record, why);
        if (!ready) {
            std::fprintf(stderr, "dodgecrater: cannot %s %s\n",
                         options.record.empty() ? "replay" : "record:", why.c_str());
            return kUsageError;
        }
        applyReplay(s, *replay, options.display);
    }

    if (!openDisplay(s)) {
        if (replay) {
            abandonRecording(*replay);
        }
        return 1;
    }
    prepareGame(s);
    int status = 0;
    if (replay) {
        startReplay(s);
        while (s.continuer && !replayOver(s)) {
            runFrame(s);
        }
        holdLastPicture(s);
        status = finishReplay(s);
    } else {
        while (s.continuer) {
            runFrame(s);
        }
    }
    shutDown(s);
    return status;
}

// SDL 1.2 does not rename main on this platform, so the entry function is called here.
int main(int argc, char** argv) {
    return SDL_main(argc, argv);
}
