// watch.h -- `--watch URL`: a run on a leaderboard server shown while it is played, a few
// seconds behind its player, its recording fetched again and again as it grows.
#ifndef DODGECRATER_GAME_WATCH_H
#define DODGECRATER_GAME_WATCH_H

#include <memory>
#include <string>

struct GameState;
struct ReplaySession;
class RunWatcher;

// Stops the fetching thread (at once, whatever the network is doing) and lets it go.
struct EndWatching {
    void operator()(RunWatcher* w) const;
};
using WatcherPtr = std::unique_ptr<RunWatcher, EndWatching>;

// True for http(s)://HOST[:PORT]/.../api/runs/ID, ID a run's 32 hex digits, nothing after it.
bool isWatchUrl(const std::string& url);

// Before the window opens: fetches what the run has recorded so far into `r` (waiting a
// little for its first frames), then goes on fetching from a thread of its own. Null with a
// one-line reason when the run cannot be watched.
WatcherPtr beginWatching(ReplaySession& r, const std::string& url, std::string& why);

// Plays the run as its bytes come, about kBehindMs of play behind the newest, until its end
// (or Escape); then keeps its last picture with the run's end and rank until Escape.
void playWatched(GameState& s, RunWatcher& w);

#endif
