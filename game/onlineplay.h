// onlineplay.h -- the game's side of online runs (game/online.h does the network): the
// first run asked for before the first game, the recording handed to the run as it is
// made and ended at its game over, a confirmation in the game-over view asking for the
// next run, each run begun from a world reset as at start-up, and the run's verdict
// under "Game over".
#ifndef DODGECRATER_GAME_ONLINEPLAY_H
#define DODGECRATER_GAME_ONLINEPLAY_H

#include "game/frame.h"
#include "game/online.h"

#include <memory>
#include <string>

constexpr Uint32 kOfflineNoticeMs = 4000; // how long "Offline: ..." stays

struct OnlineSession {
    std::unique_ptr<online::Client> client;
    std::shared_ptr<online::Run> run;  // the run being played or last played; null offline
    std::shared_ptr<online::Run> next; // asked for at a confirmation, not begun yet
    Uint32 nextAskedAt = 0;            // the source's tick when it was asked for
    bool runEnded = false;             // the run has had its recording's last byte
    std::string recordPath;            // --record FILE, or empty
    int games = 0;                     // games begun, the first included
};

// The line the game says when a game is played offline.
constexpr const char* kOfflineNotice = "Offline: this game is not ranked";

// Before the display opens: the client's thread starts and asks for the first run, and the
// recording is set up to go to the runs (and to `o.recordPath` when set). False, with the
// reason, when the recording cannot begin.
bool beginOnline(GameState& s, OnlineSession& o, ReplaySession& r, const std::string& server,
                 const std::string& name, bool daily, std::string& why,
                 online::Timing timing = online::Timing());
// Once the display is open, before prepareGame: waits for the first run's answer (the
// run's wait at most, counted from its request) and plays its seed, or none.
void awaitFirstRun(GameState& s);
// After prepareGame: the first game's clock from 0, its recording started.
void startFirstRun(GameState& s);

// The frame's hooks (stepEvents): before the events, a run asked for begins once it is
// answered or waited for long enough; after them, a confirmation in the game-over view
// asks for the next run instead of restarting the game at once.
void onlineBeforeEvents(GameState& s);
void onlineAfterEvents(GameState& s);

// The line under "Game over" for the last run, or empty.
std::string onlineGameOverLine(const GameState& s);

// After the loop and finishReplay: the recording's end goes to the server, with a bounded
// wait, and the thread stops.
void finishOnline(GameState& s);

// The file of the n-th run recorded (n from 1) with --record FILE: FILE for the first,
// then FILE-n (before a ".dcr" ending, when FILE has one), never a name that exists.
std::string runRecordPath(const std::string& file, int n);

#endif
