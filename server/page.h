// page.h -- the board's HTML pages and the pieces they share with the API.
#pragma once

#include "server/runs.h"
#include "server/store.h"

#include <cstdint>
#include <optional>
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
// A whole page around `body` (HTML, its texts already escaped); with `refreshSeconds`, one the
// browser loads again that often.
std::string pageHtml(const std::string& title, const std::string& body, int refreshSeconds = 0);
// The host, with its port, that the commands shown on a page name: the request's Host header
// when it is a plain host[:port], else the placeholder "HOST" (the header is the client's
// to write, and is never echoed unchecked).
std::string commandHost(const std::string& hostHeader);
// The link to one page (from 1) of a board; today's daily board is named without its day.
std::string boardLink(const BoardChoice& board, int64_t page, const std::string& today);
// A board: its name and what its scores prove, the links to the other boards, one page of
// `rows` (page numbers from 1), each with its replay and the command that watches it on
// `host`, and the links to the pages beside it; the daily board links the days beside it,
// the replays' board holds the submission form. The page's body, under its heading.
std::string boardBody(const BoardChoice& board, const std::vector<ScoreRow>& rows, int64_t page,
                      int64_t perPage, int64_t total, const std::string& version,
                      const std::string& today, const std::string& host);
// The page of a board whose body is `body`; with `playing`, the runs being played are shown
// above the board, each with the command that watches it on `host`, and the page asks to be
// loaded again every few seconds to keep them fresh.
std::string boardPage(const std::string& body,
                      const std::optional<std::vector<RunInProgress>>& playing,
                      const std::string& host);

} // namespace server
