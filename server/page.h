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
// The board: one page of `rows` (page numbers from 1), the note on what a score proves, the
// links to the pages beside it and the submission form.
std::string boardPage(const std::vector<ScoreRow>& rows, int64_t page, int64_t perPage,
                      int64_t total, const std::string& version);

} // namespace server
