// page.h -- the board's HTML pages and the pieces they share with the API.
#pragma once

#include "server/store.h"

#include <cstdint>
#include <string>
#include <vector>

namespace server {

std::string htmlEscape(const std::string& s);
// The Content-Security-Policy of every page: the page's own style, by its hash, and nothing
// else.
std::string cspHeader();
// "YYYY-MM-DD HH:MM" in UTC.
std::string utcDate(int64_t seconds);
// "M:SS".
std::string playTime(int64_t ms);
// A whole page around `body` (HTML, its texts already escaped).
std::string pageHtml(const std::string& title, const std::string& body);
// The link to one page (from 1) of a board; today's daily board is named without its day.
std::string boardLink(const BoardChoice& board, int64_t page, const std::string& today);
// A board: its name and what its scores prove, the links to the other boards, one page of
// `rows` (page numbers from 1) and the links to the pages beside it; the daily board links the
// days beside it, the replays' board holds the submission form.
std::string boardPage(const BoardChoice& board, const std::vector<ScoreRow>& rows, int64_t page,
                      int64_t perPage, int64_t total, const std::string& version,
                      const std::string& today);

} // namespace server
