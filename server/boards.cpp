// boards.cpp -- the names of the boards and the checks of the days written with them.
#include "server/boards.h"

#include <ctime>

namespace server {

bool isBoard(const std::string& board) {
    return board == kBoardRuns || board == kBoardDaily || board == kBoardReplays;
}

// Checks the shape before the numbers: ten characters, dashes at 4 and 7, then digits everywhere
// else. Only after that do the std::stoi calls run, so they cannot throw on letters, signs or an
// empty piece.
bool isDay(const std::string& day) {
    if (day.size() != 10 || day[4] != '-' || day[7] != '-') {
        return false;
    }
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (day[i] < '0' || day[i] > '9') {
            return false;
        }
    }
    const int year = std::stoi(day.substr(0, 4));
    const int month = std::stoi(day.substr(5, 2));
    const int date = std::stoi(day.substr(8, 2));
    if (year < 1970 || month < 1 || month > 12 || date < 1) {
        return false;
    }
    // The Gregorian rule: 2000 is a leap year (divisible by 400), 2100 is not. So 2024-02-29
    // passes with 28 + 1 days, and 2023-02-29 fails.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    constexpr int kDaysIn[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return date <= kDaysIn[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::string utcDay(int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

bool boardTakesDay(const std::string& board, const std::string& day) {
    if (!isBoard(board)) {
        return false;
    }
    return board == kBoardDaily ? isDay(day) : day.empty();
}

// Counts from midnight UTC in steps of 86400 seconds, which is exact because UTC has no clock
// changes. 2024-02-28 plus 2 gives 2024-03-01, timegm and utcDay handling the month's end.
std::string dayAfter(const std::string& day, int days) {
    std::tm tm{};
    tm.tm_year = std::stoi(day.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(day.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(day.substr(8, 2));
    constexpr int64_t kSecondsPerDay = 86400;
    return utcDay(static_cast<int64_t>(timegm(&tm)) + int64_t{days} * kSecondsPerDay);
}

std::optional<BoardChoice> chooseBoard(const std::optional<std::string>& board,
                                       const std::optional<std::string>& day,
                                       const std::string& fallback, const std::string& today) {
    BoardChoice c{board.value_or(fallback), day.value_or("")};
    // Only a day not given becomes today's. One given as empty text stays empty and is refused by
    // boardTakesDay below.
    if (c.board == kBoardDaily && !day) {
        c.day = today;
    }
    // A day named for a board without days is refused, even an empty one.
    if ((day && c.board != kBoardDaily) || !boardTakesDay(c.board, c.day)) {
        return std::nullopt;
    }
    return c;
}

} // namespace server
