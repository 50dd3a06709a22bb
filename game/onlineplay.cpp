// onlineplay.cpp -- online runs in the game: when each begins, where its recording goes,
// and what the game-over view says of it.
#include "game/onlineplay.h"

#include "game/recorder.h"
#include "game/replay.h"
#include "game/startup.h"

#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <thread>

namespace {

// At exit the end record gets this long to reach the server, no longer.
constexpr online::Millis kExitWait{2000};
// How often the wait for the first run looks at its answer.
constexpr online::Millis kFirstRunPoll{10};

bool nameTaken(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 || lstat((path + ".part").c_str(), &st) == 0;
}

void showOffline(GameState& s) {
    s.notice = kOfflineNotice;
    s.noticeUntil = sourceTicks(s) + kOfflineNoticeMs;
}

// The game about to begin plays `asked` when the server gave it, else offline.
void takeRun(GameState& s, const std::shared_ptr<online::Run>& asked) {
    OnlineSession& o = *s.online;
    asked->giveUp(); // no effect once answered
    const online::Verdict v = asked->verdict();
    o.runEnded = false;
    if (v.state == online::Verdict::State::Playing) {
        o.run = asked;
        s.seed = asked->seed();
        // The run's number lets the player find it on the board, and watch it.
        std::fprintf(stderr, "dodgecrater: playing run %s (seed %u) for the board\n",
                     online::printable(asked->id(), 64).c_str(), static_cast<unsigned>(s.seed));
    } else {
        o.run.reset();
        s.seed = static_cast<unsigned>(std::time(nullptr));
        std::fprintf(stderr, "dodgecrater: no run from the server (%s); this game is not ranked\n",
                     online::printable(v.reason, 80).c_str());
        showOffline(s);
    }
    s.seedGiven = true;
    ++o.games;
}

// The recording of the game about to begin: its file with --record (a name of its own
// after the first), else only the run.
void beginGameRecording(GameState& s) {
    OnlineSession& o = *s.online;
    ReplaySession& r = *s.replay;
    std::string path;
    if (!o.recordPath.empty()) {
        path = runRecordPath(o.recordPath, o.games);
        std::fprintf(stderr, "dodgecrater: this game is recorded in %s\n",
                     shownFileName(path).c_str());
    }
    std::string why;
    if (!beginRecording(r, path, why)) {
        std::fprintf(stderr, "dodgecrater: cannot record this game in %s: %s\n",
                     shownFileName(path).c_str(), why.c_str());
        // The run is still played and sent.
        if (!beginRecording(r, std::string(), why)) {
            std::fprintf(stderr, "dodgecrater: cannot record this game: %s\n", why.c_str());
        }
    }
}

// The recording stopped (the game over, a failure): the run has all it will get.
void endRunIfRecordingStopped(GameState& s) {
    OnlineSession& o = *s.online;
    const ReplaySession& r = *s.replay;
    if (o.run && !o.runEnded && (r.finished || r.writeFailed)) {
        o.run->end();
        o.runEnded = true;
    }
}

} // namespace

std::string runRecordPath(const std::string& file, int n) {
    if (n <= 1) {
        return file;
    }
    const size_t slash = file.find_last_of('/');
    const size_t dot = file.rfind(".dcr");
    const bool dcr = dot != std::string::npos && dot + 4 == file.size() &&
                     (slash == std::string::npos || dot > slash + 1);
    const std::string stem = dcr ? file.substr(0, dot) : file;
    const std::string ending = dcr ? ".dcr" : "";
    for (int k = n;; ++k) {
        const std::string path = stem + "-" + std::to_string(k) + ending;
        if (!nameTaken(path)) {
            return path;
        }
    }
}

bool beginOnline(GameState& s, OnlineSession& o, ReplaySession& r, const std::string& server,
                 const std::string& name, bool daily, std::string& why, online::Timing timing) {
    if (!beginRecording(r, o.recordPath, why)) {
        return false;
    }
    r.endAtGameOver = true;
    OnlineSession* session = &o;
    r.sink = [session](const uint8_t* bytes, size_t size) {
        if (session->run) {
            session->run->append(bytes, size);
        }
    };
    s.replay = &r;
    s.online = &o;
    o.client = std::make_unique<online::Client>(server, name, daily, timing);
    o.next = o.client->ask();
    o.nextAskedAt = 0;
    return true;
}

void awaitFirstRun(GameState& s) {
    OnlineSession& o = *s.online;
    const auto until = std::chrono::steady_clock::now() + o.client->timing().askWait;
    while (o.next->verdict().state == online::Verdict::State::Asking &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(kFirstRunPoll);
    }
    takeRun(s, o.next);
    o.next.reset();
}

void startFirstRun(GameState& s) {
    // The notice was set before the clock the game reads was there.
    if (!s.online->run) {
        showOffline(s);
    }
    restartRulesClock(s);
    startReplay(s);
}

void onlineBeforeEvents(GameState& s) {
    OnlineSession& o = *s.online;
    endRunIfRecordingStopped(s);
    if (!o.next) {
        return;
    }
    const bool answered = o.next->verdict().state != online::Verdict::State::Asking;
    const Uint32 waited = sourceTicks(s) - o.nextAskedAt;
    if (!answered && waited < static_cast<Uint32>(o.client->timing().askWait.count())) {
        return; // the game-over view goes on meanwhile
    }
    takeRun(s, o.next);
    o.next.reset();
    beginGameRecording(s);
    resetWorld(s);
    restartRulesClock(s);
    startReplay(s);
}

void onlineAfterEvents(GameState& s) {
    OnlineSession& o = *s.online;
    if (!s.clic || hasLives(s)) {
        return;
    }
    // The game does not restart by itself: the next one begins with its run.
    s.clic = false;
    if (!o.next) {
        o.next = o.client->ask();
        o.nextAskedAt = sourceTicks(s);
    }
}

std::string onlineGameOverLine(const GameState& s) {
    const OnlineSession& o = *s.online;
    if (o.next) {
        return "Asking for a new run...";
    }
    return o.run ? online::verdictLine(o.run->verdict()) : std::string();
}

void finishOnline(GameState& s) {
    OnlineSession& o = *s.online;
    if (o.run && !o.runEnded) {
        o.run->end();
        o.runEnded = true;
    }
    if (o.next) {
        o.next->giveUp();
    }
    o.client->finish(kExitWait);
}
