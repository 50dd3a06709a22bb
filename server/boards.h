// boards.h -- the leaderboard's boards: live runs, the day's challenge and replays sent as
// files, each ranked on its own; and the UTC days that name the challenge's boards.
#pragma once

#include <cstdint>
#include <string>

namespace server {

// Runs the server seeded and timed as they were played.
inline const std::string kBoardRuns = "runs";
// Runs of the day's challenge: the day's seed, one board a UTC day.
inline const std::string kBoardDaily = "daily";
// Replays sent as files: replayed by the server, but played when and as often as anyone liked.
inline const std::string kBoardReplays = "replays";

// Whether `board` is one of the three boards.
bool isBoard(const std::string& board);
// Whether `day` is a real calendar day written YYYY-MM-DD (years 1970 to 9999).
bool isDay(const std::string& day);
// The UTC day, YYYY-MM-DD, that holds the moment `unixSeconds`.
std::string utcDay(int64_t unixSeconds);
// Whether a row may be stored on `board` with `day`: a day for the daily board, none otherwise.
bool boardTakesDay(const std::string& board, const std::string& day);

} // namespace server
