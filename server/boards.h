// boards.h -- the leaderboard's boards: live runs, the day's challenge and replays sent as
// files, each ranked on its own; and the UTC days that name the challenge's boards.
#pragma once

#include <cstdint>
#include <optional>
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
// The day `days` days after `day` (before it when negative); `day` must be one (isDay).
std::string dayAfter(const std::string& day, int days);

// One board to read: its name and, for the daily board, its day.
struct BoardChoice {
    std::string board, day;
};
// The board a request names with its `board` and `day` values (nullopt: not given): the
// board `fallback` when none is named, today's daily board when no day is named. nullopt when
// a value names no board or day, or names a day for a board that has none.
std::optional<BoardChoice> chooseBoard(const std::optional<std::string>& board,
                                       const std::optional<std::string>& day,
                                       const std::string& fallback, const std::string& today);

} // namespace server
