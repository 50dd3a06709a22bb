// page.cpp -- the board's HTML: one style allowed by its hash, every name escaped.
#include "server/page.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace server {

namespace {

// Builds the score pages as strings from the rows and choices a caller passes in, and keeps
// nothing between calls. boardBody makes the part that belongs to one board, and boardPage then
// puts the heading and, when given, the runs being played above it and hands the result to
// pageHtml, which wraps it in a document. Player names are text and go through htmlEscape where
// they are inserted, while bodies and link contents are already HTML and go in as they are, so a
// caller must know which of the two a parameter takes. cspHeader and pageHtml share kStyle: the
// header's hash matches only the style the page really carries.
constexpr size_t kMaxHostNameBytes = 253; // a DNS name, dots included
constexpr size_t kMaxLabelBytes = 63;     // one of its labels
constexpr int64_t kPlayingRows = 20;      // runs being played that the page shows at most
// Applies when boardPage is given a list of runs, even an empty one; other pages get pageHtml's
// default of 0 and stay as loaded.
constexpr int kPlayingRefreshSeconds = 10;

// The page's whole style; the Content-Security-Policy allows it by its hash and nothing else.
// The table's columns have fixed widths and every cell clips what it holds, so that no name,
// however long, wide or heaped with accents, moves another column or draws on another row:
// a name wraps anywhere within its cell, to two lines at most. A narrow screen drops the
// play time and lets the date take two lines. Under each entry, a line of its own holds the
// command that watches it, wrapped anywhere rather than widening the table.
const char* kStyle =
    "body{font-family:sans-serif;max-width:56em;margin:2em auto;padding:0 1em;color:#222}"
    "table{border-collapse:collapse;width:100%;table-layout:fixed}"
    "th,td{padding:.3rem .6rem;text-align:left;border-bottom:1px solid #ccc;white-space:nowrap;"
    "overflow:hidden;text-overflow:ellipsis;line-height:1.25rem}td.n{text-align:right}"
    "th.r{width:3.6rem}th.s{width:4.8rem}th.d{width:10rem}th.t{width:5.6rem}th.l{width:4.8rem}"
    "td.p div{white-space:normal;overflow-wrap:anywhere;max-height:2.5rem;overflow:hidden;"
    "unicode-bidi:isolate}"
    "form{margin:1.5em 0;padding:1em;background:#f2f2f2}.note{color:#555;font-size:.9em}"
    "tr.e td{border-bottom:0}tr.w td{white-space:normal;padding-top:0;font-size:.85em}"
    "tr.w code{overflow-wrap:anywhere}th.m{width:4.8rem}"
    "@media (max-width:40em){body{margin:1em auto;padding:0 .5em}th,td{padding:.3rem .25rem}"
    "th{white-space:normal;font-size:.85em}th.t,td.t{display:none}th.r{width:2.8rem}"
    "th.s{width:3.6rem}th.d{width:5.4rem}th.l{width:4rem}td.d{white-space:normal;"
    "font-size:.8em}}";

// Encodes each 3 bytes as 4 characters, the last group padded, so 32 bytes give 44 characters.
// EVP_EncodeBlock also writes a terminating NUL, which the extra byte in the buffer makes room
// for; its return value leaves that NUL out, and the resize drops it from the string.
std::string base64(const unsigned char* bytes, size_t n) {
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    const int len =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(n));
    out.resize(static_cast<size_t>(len));
    return out;
}

} // namespace

// The browser hashes the exact text between the style tags and compares it with this value, so the
// digest is taken over kStyle byte for byte. With 'none' as the default, whatever has no directive
// of its own here, scripts included, is refused.
std::string cspHeader() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    // Sets `len` to the digest's real size, 32 bytes for SHA-256; the rest of the buffer is unused
    // and must not be encoded.
    EVP_Digest(kStyle, std::strlen(kStyle), digest, &len, EVP_sha256(), nullptr);
    return "default-src 'none'; style-src 'sha256-" + base64(digest, len) +
           "'; img-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'";
}

std::string utcDate(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    // gmtime_r fills this local struct, where gmtime would return a static one that threads
    // serving pages at once could overwrite.
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

// Drops the part of a second and lets minutes run past 59, as there is no hour field: 125900 ms is
// 125 s and gives "2:05", 3725000 ms gives "62:05".
std::string playTime(int64_t ms) {
    const int64_t s = ms / 1000;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
    return buf;
}

// Makes text fit for element content and for attribute values in either kind of quote. It can go
// byte by byte because the five characters are ASCII, and no byte of a longer UTF-8 sequence
// equals an ASCII one. Apply it once: a second pass would turn "&lt;" into "&amp;lt;" and show the
// entity to the reader.
std::string htmlEscape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Escapes `title` but inserts `body` untouched. Zero or a negative `refreshSeconds` leaves the
// refresh tag out.
std::string pageHtml(const std::string& title, const std::string& body, int refreshSeconds) {
    const std::string refresh = refreshSeconds > 0 ? "<meta http-equiv=\"refresh\" content=\"" +
                                                         std::to_string(refreshSeconds) + "\">"
                                                   : "";
    // kStyle sits directly between its tags: a newline or space added there would change the
    // hashed text, and the browser would drop the style as not matching cspHeader.
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width\">" +
           refresh + "<title>" + htmlEscape(title) + "</title><style>" + kStyle +
           "</style></head>\n<body>\n" + body + "</body></html>\n";
}

namespace {

// Whether `name` is a DNS name (letters, digits and inner hyphens in dot-separated labels) or
// an IPv4 address, which is one too.
bool plainHostName(const std::string& name) {
    if (name.empty() || name.size() > kMaxHostNameBytes) {
        return false;
    }
    // Walks the labels: `start` is the first character of the current one, `end` the dot after it
    // or the end of the name.
    size_t start = 0;
    for (;;) {
        // find gives npos when no dot is left; min turns that into the name's size, so the last
        // label needs no case of its own.
        const size_t end = std::min(name.find('.', start), name.size());
        const std::string label = name.substr(start, end - start);
        // The test for an empty label comes first because front and back need at least one
        // character. It also refuses "a..b" and a leading dot.
        if (label.empty() || label.size() > kMaxLabelBytes || label.front() == '-' ||
            label.back() == '-' ||
            label.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                    "0123456789-") != std::string::npos) {
            return false;
        }
        if (end == name.size()) {
            return true;
        }
        // After a trailing dot `start` equals the size, which substr accepts; the label is then
        // empty and the name is refused on the next round.
        start = end + 1;
    }
}

} // namespace

// Splits off a port, checks both parts, and returns either the whole header as it came or the
// placeholder, never a repaired mixture. An empty header has no valid host and gives the
// placeholder.
std::string commandHost(const std::string& header) {
    const std::string placeholder = "HOST";
    // A port is the digits after the last colon past the host (an IPv6 address, in brackets,
    // holds colons of its own).
    const size_t bracket = header.rfind(']');
    // In "[::1]:8080" the last colon is at 5, past the bracket at 4, so a port follows; in "[::1]"
    // it is at 2, inside the brackets, so none does.
    const size_t colon = header.rfind(':');
    const bool hasPort =
        colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    const std::string host = hasPort ? header.substr(0, colon) : header;
    if (hasPort) {
        const std::string port = header.substr(colon + 1);
        // The order matters: stoi is reached only with one to five digits, so it cannot throw, and
        // 99999 at most fits an int. "example:" is refused for its empty port, and 0 and 65536 for
        // their range.
        if (port.empty() || port.size() > 5 ||
            port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) == 0 ||
            std::stoi(port) > 65535) {
            return placeholder;
        }
    }
    // Searching from index 1, past the opening bracket, the first character outside the address
    // alphabet must be the closing bracket at the very end: index 4 of the 5 in "[::1]". The size
    // test rules out "[]".
    const bool ipv6 = host.size() > 2 && host.front() == '[' && host.back() == ']' &&
                      host.find_first_not_of("0123456789abcdefABCDEF:.", 1) == host.size() - 1;
    return ipv6 || plainHostName(host) ? header : placeholder;
}

namespace {

// What a board is called, what its scores prove, and how it is named among the others.
struct BoardText {
    // All four hold HTML ready to insert, so whatever goes into them from outside must be escaped
    // in boardText.
    std::string title, proves;
    std::string name, about; // among the other boards: its link, then what it proves
};

// Fills both pairs of texts for one board; boardBody uses the first pair for the board it shows
// and the second for its links to the others. A board that is neither the live runs nor the daily
// one gets the replays' text.
BoardText boardText(const BoardChoice& b, const std::string& version) {
    // Starts with a comma because it continues the sentence in `live`, and ends with a space
    // because more text follows it.
    const std::string checked =
        ", then played the recording again with Dodgecrater " + htmlEscape(version) + ". ";
    const std::string live = "Played live: the server drew the seed and timed the game as it "
                             "was played";
    if (b.board == kBoardRuns) {
        return {"Live runs",
                live + checked +
                    "A run shows a game played at its normal speed as it happened, not who or "
                    "what played it. Play one with <code>dodgecrater --online URL --name "
                    "NAME</code>.",
                "Live runs", "played live: the server drew the seed and timed the game"};
    }
    if (b.board == kBoardDaily) {
        return {"The day's challenge, " + htmlEscape(b.day) + " (UTC)",
                "Everyone plays the same seed on the day, drawn by the server. " + live + checked +
                    "Play it with <code>dodgecrater --online URL --name NAME --daily</code>.",
                "The day's challenge", "one seed for everyone on the day, played live"};
    }
    return {"Replays",
            "Replays sent as files: the server replayed them with Dodgecrater " +
                htmlEscape(version) +
                ", but cannot tell when or how often they were played. A replay proves the game "
                "followed its rules with those inputs, not that a person played it at normal "
                "speed.",
            "Replays",
            "sent as files: replayed, but the server cannot tell when or how often they "
            "were played"};
}

// Escapes the address but not `html`, which may hold markup. The "&" between query parameters thus
// becomes "&amp;" in the attribute, which the browser reads back as "&".
std::string anchor(const std::string& href, const std::string& html) {
    return "<a href=\"" + htmlEscape(href) + "\">" + html + "</a>";
}

// The line under a table's entry that holds the command watching it, across `columns`.
std::string watchRow(int columns, const std::string& command) {
    // `columns` has to equal the number of columns in the table around it, 6 for the scores and 4
    // for the runs being played, or the line would not span the row.
    return "<tr class=\"w\"><td colspan=\"" + std::to_string(columns) + "\"><code>" +
           htmlEscape(command) + "</code></td></tr>\n";
}

} // namespace

// Leaves out what is the default, so that one view has one address: the live runs' first page is
// "/", their third "/?page=3". The result is a plain URL, which anchor escapes for HTML.
std::string boardLink(const BoardChoice& b, int64_t page, const std::string& today) {
    std::string query;
    if (b.board != kBoardRuns) {
        query += "board=" + b.board;
    }
    // The "&" can be fixed here, as the daily board has already put its own name in the query.
    if (b.board == kBoardDaily && b.day != today) {
        query += "&day=" + b.day;
    }
    // The live runs' board adds no name, so the page may be the first parameter and then takes no
    // "&".
    if (page > 1) {
        query += (query.empty() ? "page=" : "&page=") + std::to_string(page);
    }
    return query.empty() ? "/" : "/?" + query;
}

std::string boardBody(const BoardChoice& board, const std::vector<ScoreRow>& rows, int64_t page,
                      int64_t perPage, int64_t total, const std::string& version,
                      const std::string& today, const std::string& host) {
    const BoardText text = boardText(board, version);
    std::string t =
        "<h2 id=\"board\">" + text.title + "</h2>\n<p class=\"note\">" + text.proves + "</p>\n";
    if (board.board == kBoardDaily) {
        t += "<p id=\"days\">" +
             anchor(boardLink({kBoardDaily, dayAfter(board.day, -1)}, 1, today), "Day before");
        // No link leads past today. The days are compared as text, which orders them by date as
        // long as both are written year first with padded fields.
        if (board.day < today) {
            t += " " +
                 anchor(boardLink({kBoardDaily, dayAfter(board.day, 1)}, 1, today), "Day after");
        }
        t += "</p>\n";
    }
    // One click to each other board, saying what its scores prove.
    std::string others;
    for (const std::string& other : {kBoardRuns, kBoardDaily, kBoardReplays}) {
        if (other != board.board) {
            // The daily board is linked for today, and boardLink then drops the day, so the link
            // keeps meaning the current challenge.
            const BoardChoice to{other, other == kBoardDaily ? today : ""};
            const BoardText about = boardText(to, version);
            others += "<li>" + anchor(boardLink(to, 1, today), about.name) + ": " + about.about +
                      ".</li>";
        }
    }
    t += "<ul id=\"boards\">" + others + "</ul>\n";
    t += "<table id=\"scores\">\n<thead><tr><th class=\"r\">Rank</th><th>Name</th>"
         "<th class=\"s\">Score</th><th class=\"d\">Date (UTC)</th><th class=\"t\">Play "
         "time</th><th class=\"l\">Replay</th></tr></thead>\n<tbody>\n";
    // Each score takes two table rows, the entry and its command. The name is the one free text in
    // the entry and is escaped; the other cells are numbers or strings formatted here.
    for (const ScoreRow& s : rows) {
        // Used twice below, as a link relative to this site and after `host` in the command, which
        // needs the full address.
        const std::string replay = "/replays/" + std::to_string(s.id) + ".dcr";
        t += "<tr class=\"e\"><td class=\"n\">" + std::to_string(s.rank) +
             "</td><td class=\"p\"><div>" + htmlEscape(s.name) + "</div></td><td class=\"n\">" +
             std::to_string(s.score) + "</td><td class=\"d\">" + utcDate(s.submittedAt) +
             "</td><td class=\"n t\">" + playTime(s.gamePlayTimeMs) + "</td><td>" +
             anchor(replay, "replay") + "</td></tr>\n" +
             watchRow(6, "dodgecrater --replay http://" + host + replay);
    }
    t += "</tbody>\n</table>\n";
    if (rows.empty()) {
        t += "<p>No scores yet.</p>\n";
    }
    if (page > 1) {
        t += anchor(boardLink(board, page - 1, today), "Better scores") + " ";
    }
    // True while rows remain after this page: with 50 a page and 101 in all, page 2 ends at 100
    // and gets the link; with 100 in all it does not.
    if (page * perPage < total) {
        t += anchor(boardLink(board, page + 1, today), "More scores");
    }
    if (board.board == kBoardReplays) {
        // The multipart encoding is what makes the browser send the file's bytes; the default form
        // encoding would send its name alone.
        t += "\n<form method=\"post\" action=\"/submit\" enctype=\"multipart/form-data\">\n"
             "<h2>Submit a game</h2>\n<p>Record one with <code>dodgecrater --record "
             "FILE</code>, or send it with <code>dodgecrater --submit FILE --name NAME</code>."
             "</p>\n<p><label>Name <input name=\"name\" maxlength=\"32\" required></label></p>\n"
             "<p><label>Replay <input type=\"file\" name=\"replay\" accept=\".dcr\" "
             "required></label></p>\n<p><button type=\"submit\">Submit</button></p>\n</form>\n";
    }
    return t;
}

// Tells apart no list and an empty one: without a list the section is left out and the page is not
// reloaded, while an empty list shows a note and keeps reloading, so that a run begun later
// appears.
std::string boardPage(const std::string& body,
                      const std::optional<std::vector<RunInProgress>>& playing,
                      const std::string& host) {
    const std::string heading = "<h1>Dodgecrater scores</h1>\n";
    if (!playing) {
        return pageHtml("Dodgecrater scores", heading + body);
    }
    std::string t = "<h2 id=\"playing\">Playing now</h2>\n";
    if (playing->empty()) {
        t += "<p class=\"note\">Nobody is playing a run right now.</p>\n";
    } else {
        t += "<table id=\"live\">\n<thead><tr><th>Name</th><th class=\"s\">Score</th>"
             "<th class=\"m\">Played</th><th class=\"t\">Board</th></tr></thead>\n<tbody>\n";
        // The list is cut for display but its full size is still used below: of 25 runs, 20 get
        // rows and the note says 5 more.
        const size_t shown = std::min(playing->size(), static_cast<size_t>(kPlayingRows));
        for (size_t i = 0; i < shown; ++i) {
            const RunInProgress& r = (*playing)[i];
            // The board's cell has class t, which the style hides on a narrow screen along with
            // its heading.
            t += "<tr class=\"e\"><td class=\"p\"><div>" + htmlEscape(r.name) +
                 "</div></td><td class=\"n\">" + std::to_string(r.score) + "</td><td class=\"n\">" +
                 playTime(static_cast<int64_t>(r.playedMs)) + "</td><td class=\"t\">" +
                 (r.board == kBoardDaily ? "daily" : "runs") + "</td></tr>\n" +
                 watchRow(4, "dodgecrater --watch http://" + host + "/api/runs/" + r.id);
        }
        t += "</tbody>\n</table>\n";
        if (playing->size() > shown) {
            t += "<p class=\"note\">And " + std::to_string(playing->size() - shown) +
                 " more being played.</p>\n";
        }
        t += "<p class=\"note\">The scores so far are what the recordings say; each run's "
             "check follows it, and refuses it at once if the game replayed differs.</p>\n";
    }
    // Kept fresh by the browser loading the page again: the page runs no script.
    return pageHtml("Dodgecrater scores", heading + t + body, kPlayingRefreshSeconds);
}

} // namespace server
