// main.cpp -- Dodgecrater: the command line, start-up, the frame loop until Escape or a
// close request, shut-down.
#include "game/frame.h"
#include "game/onlineplay.h"
#include "game/options.h"
#include "game/playback.h"
#include "game/recorder.h"
#include "game/replay.h"
#include "game/startup.h"
#include "game/submit.h"
#include "game/verify.h"
#include "game/watch.h"

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#ifdef DODGECRATER_WINDOW_ICON
extern const unsigned char kWindowIconPng[];
extern const std::size_t kWindowIconPngSize;
#endif

namespace {

constexpr int kUsageError = 2; // the usual status for a command line the program refuses

// Standard input, output and error closed at start would be taken by the next files
// opened (the X connection, a replay file), and the game's messages written into those.
// Each closed one is opened on /dev/null first. Standard output closed is remembered: a
// check's verdict then has nowhere to go, which the check must say by its status.
bool stdoutClosedAtStart = false;

void openClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1) {
            stdoutClosedAtStart = stdoutClosedAtStart || fd == STDOUT_FILENO;
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0 && null != fd) {
                // Only possible when a lower one was open: the lowest free one is `fd`.
                dup2(null, fd);
                close(null);
            }
        }
    }
}

} // namespace

int SDL_main(int argc, char** argv) {
    // The command line is read before anything opens, so that a refused one leaves no
    // window behind.
    OptionEnvironment env;
    env.server = std::getenv("DODGECRATER_SERVER");
    env.name = std::getenv("DODGECRATER_NAME");
    const Options options = parseOptions(argc, argv, env);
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
    case Options::Action::Submit: {
        // Nothing of SDL is started: a submission works without a display.
        const SubmitOutcome sent = submitReplay(
            options.submit, options.name, options.server.empty() ? kDefaultServer : options.server);
        std::fprintf(sent.status == kSubmitAccepted ? stdout : stderr, "%s\n",
                     sent.message.c_str());
        return std::fflush(stdout) == 0 ? sent.status : kSubmitFailed;
    }
    case Options::Action::Play:
        break;
    }
    if (options.verify) {
        return runVerify(options, stdoutClosedAtStart);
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
    // A run watched as it is played: fetched on, from a thread of its own, while it plays.
    WatcherPtr watcher;
    // Online, the recording goes to the runs (and to FILE with --record); the first run is
    // asked for now, while the window opens.
    std::unique_ptr<OnlineSession> online;
    if (!options.online.empty()) {
        std::string url, why;
        if (!serverUrl(options.online, "api/runs", std::string(), url, why)) {
            std::fprintf(stderr, "dodgecrater: --online: %s\n", why.c_str());
            return kUsageError;
        }
        replay = std::make_unique<ReplaySession>();
        online = std::make_unique<OnlineSession>();
        online->recordPath = options.record;
        if (!beginOnline(s, *online, *replay, options.online, options.name, options.daily, why)) {
            std::fprintf(stderr, "dodgecrater: cannot record: %s\n", why.c_str());
            return kUsageError;
        }
    } else if (!options.record.empty() || !options.replay.empty() || !options.watch.empty()) {
        replay = std::make_unique<ReplaySession>();
        std::string why;
        if (!options.watch.empty()) {
            watcher = beginWatching(*replay, options.watch, why);
        }
        const bool ready = !options.watch.empty() ? watcher != nullptr
                           : options.record.empty()
                               ? loadReplay(*replay, options.replay, ReplayMode::Watch, why)
                               : beginRecording(*replay, options.record, why);
        if (!ready) {
            std::fprintf(stderr, "dodgecrater: cannot %s %s\n",
                         !options.watch.empty()   ? "watch"
                         : options.record.empty() ? "replay"
                                                  : "record:",
                         why.c_str());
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
    if (replay) {
        finishRecordingIfDisplayLost(*replay);
    }
    if (online) {
        awaitFirstRun(s);
    }
    prepareGame(s);
    int status = 0;
    if (watcher) {
        playWatched(s, *watcher);
        watcher.reset();
        status = finishReplay(s);
    } else if (replay) {
        if (online) {
            startFirstRun(s);
        } else {
            startReplay(s);
        }
        while (s.continuer && !replayOver(s)) {
            runFrame(s);
        }
        holdLastPicture(s);
        status = finishReplay(s);
        if (online) {
            finishOnline(s);
        }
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
    openClosedStandardDescriptors();
    // A file size limit (ulimit -f) is then a write that fails, which the game reports,
    // instead of a signal that ends it without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    return SDL_main(argc, argv);
}
