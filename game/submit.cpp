// submit.cpp -- `dodgecrater --submit`: one multipart POST of a recorded game, through
// libcurl, so that HTTPS, proxies and redirects behave as they do for every other program.
#include "game/submit.h"

#include "game/curlhandles.h"
#include "game/replayfile.h"
#include "util/regularfile.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#ifndef DODGECRATER_VERSION
#error "the build defines DODGECRATER_VERSION from the project's version"
#endif

namespace {

// A verification waits in the server's queue and then plays the whole game: the answer
// can take a while, but a server that stays silent longer than this has failed.
constexpr long kConnectSeconds = 15;
constexpr long kTotalSeconds = 180;
constexpr long kMaxRedirects = 5;
// A server that queues the check answers at once with where to ask for its verdict: asked
// this often, within the same total time.
constexpr long kPollMs = 1000;
// An answer is a line of JSON; anything much longer is not one.
constexpr size_t kMaxAnswerBytes = 64 * 1024;
// A reason is shown as the server gave it, up to this many bytes.
constexpr size_t kMaxReasonBytes = 300;

// Decodes one UTF-8 character at s[i] into cp; 0 bytes when it is not well-formed.
size_t utf8Char(const std::string& s, size_t i, uint32_t& cp) {
    const auto b = [&s](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    const size_t len = c < 0x80         ? 1
                       : (c >> 5) == 6  ? 2
                       : (c >> 4) == 14 ? 3
                       : (c >> 3) == 30 ? 4
                                        : 0;
    if (len == 0 || i + len > s.size()) {
        return 0;
    }
    cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xc0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b(i + k) & 0x3f);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
        return 0;
    }
    return len;
}

// Characters a terminal obeys or hides rather than shows: controls (C0, DEL, C1), the
// direction marks, embeddings, overrides and isolates that reorder the rest of the line, and
// the invisible ones (zero widths, joiners, separators, the byte order mark, tags).
bool unshowable(uint32_t c) {
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0xad || c == 0x61c || c == 0x180e ||
           (c >= 0x200b && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e) ||
           (c >= 0x2060 && c <= 0x206f) || c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb) ||
           (c >= 0xe0000 && c <= 0xe007f);
}

// Text from the command line or from the server, made safe for a terminal: on one line,
// in well-formed UTF-8, each character a terminal would obey or hide shown as '?'.
std::string shown(const std::string& text, size_t limit = std::string::npos) {
    std::string s;
    size_t i = 0;
    while (i < text.size() && s.size() < limit) {
        uint32_t c = 0;
        const size_t len = utf8Char(text, i, c);
        if (len == 0 || unshowable(c)) {
            s.push_back('?');
            i += len == 0 ? 1 : len;
        } else {
            s.append(text, i, len);
            i += len;
        }
    }
    if (i < text.size()) {
        s += "...";
    }
    return s;
}

// A URL as a message shows it: any user name and password before its host left out.
std::string withoutCredentials(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t host = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t path = url.find_first_of("/?#", host);
    const size_t at = url.rfind('@', path == std::string::npos ? std::string::npos : path);
    if (at == std::string::npos || at < host) {
        return url;
    }
    return url.substr(0, host) + url.substr(at + 1);
}

struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// The server as messages name it: scheme, host and port, never a password in the URL.
std::string serverShown(const std::string& url) {
    CurlUrl u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return "the server";
    }
    std::string where =
        curlUrlPart(u.get(), CURLUPART_SCHEME) + "://" + curlUrlPart(u.get(), CURLUPART_HOST);
    const std::string port = curlUrlPart(u.get(), CURLUPART_PORT);
    if (!port.empty()) {
        where += ":" + port;
    }
    return "the server at " + shown(where);
}

struct Answer {
    std::string body;
    bool tooLong = false;
};

size_t keepAnswer(char* data, size_t size, size_t count, void* user) {
    auto* answer = static_cast<Answer*>(user);
    const size_t bytes = size * count;
    if (answer->body.size() + bytes > kMaxAnswerBytes) {
        answer->tooLong = true;
        return 0; // ends the transfer
    }
    answer->body.append(data, bytes);
    return bytes;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? "game.dcr" : name;
}

SubmitOutcome outcome(int status, std::string message) {
    SubmitOutcome o;
    o.status = status;
    o.message = std::move(message);
    return o;
}

// The options every request to the server shares: only the web's protocols, redirects
// followed, bounded in time, the answer kept in `answer`.
void commonOptions(CURL* c, const std::string& url, long totalSeconds, Answer& answer,
                   char* error) {
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, "dodgecrater/" DODGECRATER_VERSION);
    // The URL comes from the player, and redirects from the server: only the web's
    // own protocols, whatever else this libcurl speaks.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, totalSeconds);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keepAnswer);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
}

// The check's address beside the scores' (`scores` ends in api/scores, wherever the server
// lives), from a 202 answer naming the check; empty when the answer names none.
std::string checkUrl(const std::string& scores, const std::string& body) {
    const nlohmann::json a = nlohmann::json::parse(body, nullptr, false);
    const std::string tail = "scores";
    if (!a.is_object() || !a.contains("check") || !a["check"].is_number_unsigned() ||
        scores.size() < tail.size() ||
        scores.compare(scores.size() - tail.size(), tail.size(), tail) != 0) {
        return "";
    }
    return scores.substr(0, scores.size() - tail.size()) + "checks/" +
           std::to_string(a["check"].get<uint64_t>());
}

// Asks `url` for the queued check's verdict until it comes or `deadline` passes: the
// verdict's status and body, as the server would have answered the submission itself.
SubmitOutcome pollCheck(const std::string& url, std::chrono::steady_clock::time_point deadline) {
    const std::string where = serverShown(url);
    std::string lastError = "no answer";
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            break;
        }
        CurlEasy curl(curl_easy_init());
        if (!curl) {
            return outcome(kSubmitFailed, "dodgecrater: the network library cannot start");
        }
        Answer answer;
        char error[CURL_ERROR_SIZE] = "";
        commonOptions(curl.get(), url, static_cast<long>(left), answer, error);
        const CURLcode code = curl_easy_perform(curl.get());
        long httpStatus = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &httpStatus);
        if (code == CURLE_OK && httpStatus == 200 && !answer.tooLong) {
            const nlohmann::json state = nlohmann::json::parse(answer.body, nullptr, false);
            if (!state.is_object()) {
                return outcome(kSubmitFailed,
                               "dodgecrater: " + where + " sent a check's state that is not one");
            }
            if (state.value("state", "") == "done" && state.contains("status") &&
                state["status"].is_number_integer() && state.contains("answer")) {
                return readAnswer(state["status"].get<long>(), state["answer"].dump());
            }
        } else if (code == CURLE_OK) {
            // A server that no longer knows the check (or never did) will not learn of it.
            return readAnswer(httpStatus, answer.body);
        } else {
            lastError = shown(error[0] ? error : curl_easy_strerror(code));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    return outcome(kSubmitFailed, "dodgecrater: no verdict from " + where + " within " +
                                      std::to_string(kTotalSeconds) + " s (" + lastError +
                                      "); the check goes on at " + shown(url));
}

} // namespace

bool scoresUrl(const std::string& server, std::string& url, std::string& why) {
    return serverUrl(server, "api/scores", std::string(), url, why);
}

bool serverUrl(const std::string& server, const std::string& tail, const std::string& query,
               std::string& url, std::string& why) {
    const std::string named = shown(withoutCredentials(server));
    CurlUrl u(curl_url());
    if (!u) {
        why = "out of memory";
        return false;
    }
    if (server.empty() || curl_url_set(u.get(), CURLUPART_URL, server.c_str(), 0) != CURLUE_OK) {
        why = "'" + named + "' is not a URL such as " + kDefaultServer;
        return false;
    }
    const std::string scheme = curlUrlPart(u.get(), CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https") {
        why = "'" + named + "' is not an http:// or https:// URL";
        return false;
    }
    // The server may live under a path of a larger site (behind a reverse proxy).
    std::string path = curlUrlPart(u.get(), CURLUPART_PATH);
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += tail;
    if (curl_url_set(u.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK ||
        curl_url_set(u.get(), CURLUPART_QUERY, query.empty() ? nullptr : query.c_str(), 0) !=
            CURLUE_OK ||
        curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) {
        why = "'" + named + "' cannot take the path " + path;
        return false;
    }
    url = curlUrlPart(u.get(), CURLUPART_URL);
    if (url.empty()) {
        why = "'" + named + "' is not a URL such as " + kDefaultServer;
        return false;
    }
    return true;
}

SubmitOutcome readAnswer(long httpStatus, const std::string& body) {
    const std::string http = "HTTP " + std::to_string(httpStatus);
    // A key given twice in an object is read by some programs one way and by others the other
    // (which "accepted" counts?): no leaderboard writes one.
    bool twice = false;
    std::vector<std::set<std::string>> keys; // of each object open around the parser
    const nlohmann::json::parser_callback_t noKeyTwice =
        [&twice, &keys](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
            if (event == nlohmann::json::parse_event_t::object_start) {
                keys.emplace_back();
            } else if (event == nlohmann::json::parse_event_t::object_end && !keys.empty()) {
                keys.pop_back();
            } else if (event == nlohmann::json::parse_event_t::key && !keys.empty() &&
                       !keys.back().insert(parsed.get<std::string>()).second) {
                twice = true;
            }
            return true;
        };
    const nlohmann::json answer = nlohmann::json::parse(body, noKeyTwice, false);
    const auto accepted = answer.is_object() ? answer.find("accepted") : answer.end();
    const std::string notOne =
        "dodgecrater: the server's answer (" + http + ") is not one a leaderboard gives";
    if (twice || !answer.is_object() || accepted == answer.end() || !accepted->is_boolean()) {
        return outcome(kSubmitFailed, notOne);
    }
    const bool success = httpStatus >= 200 && httpStatus < 300;
    if (accepted->get<bool>()) {
        if (!success) {
            return outcome(kSubmitFailed,
                           "dodgecrater: the server's answer (" + http + ") contradicts itself");
        }
        // A number the answer gives, as an integer; -1 when it gives none or a negative one.
        const auto integer = [&answer](const char* key) -> long long {
            const auto it = answer.find(key);
            return it != answer.end() && it->is_number_integer() && it->get<long long>() >= 0
                       ? it->get<long long>()
                       : -1;
        };
        // An acceptance names the score the server ranked and its rank: without them, or
        // with a negative score, it is no leaderboard's.
        const long long score = integer("score");
        const long long rank = integer("rank");
        if (score < 0 || rank < 1) {
            return outcome(kSubmitFailed, notOne + " (an acceptance with no score or rank)");
        }
        std::string line =
            "accepted: score " + std::to_string(score) + ", rank " + std::to_string(rank);
        if (integer("id") >= 0) {
            line += " (entry " + std::to_string(integer("id")) + ")";
        }
        return outcome(kSubmitAccepted, line);
    }
    // The refusal's words for people ("message"), its code for programs ("reason"), and
    // for a replay of another version, the version the server checks.
    const auto text = [&answer](const char* key) -> std::string {
        const auto it = answer.find(key);
        return it != answer.end() && it->is_string()
                   ? shown(it->get<std::string>(), kMaxReasonBytes)
                   : std::string();
    };
    std::string why = text("message");
    const std::string code = text("reason");
    if (why.empty()) {
        why = code.empty() ? "no reason given" : code;
    } else if (!code.empty()) {
        why += " (" + code + ")";
    }
    if (!text("checks_version").empty()) {
        why += "; it checks game version " + text("checks_version");
    }
    // A refusal in a 4xx answer is about this submission; in any other answer, the server
    // itself is in trouble (a full queue, a failing store), and trying later may help.
    if (httpStatus >= 400 && httpStatus < 500) {
        return outcome(kSubmitRefused, "dodgecrater: the server refused the replay: " + why);
    }
    return outcome(kSubmitFailed,
                   "dodgecrater: the server could not take the replay (" + http + "): " + why);
}

SubmitOutcome submitReplay(const std::string& file, const std::string& name,
                           const std::string& server) {
    if (name.empty()) {
        return outcome(kSubmitUnusable, "dodgecrater: --submit needs a player's name (--name)");
    }
    std::string url;
    std::string why;
    if (!scoresUrl(server, url, why)) {
        return outcome(kSubmitUnusable, "dodgecrater: --server: " + why);
    }
    // The file is checked here as the game would read it, so that what cannot be
    // verified is not sent at all.
    std::vector<unsigned char> bytes;
    if (!readRegularFile(file.c_str(), replayfile::kMaxFileBytes, bytes, &why)) {
        return outcome(kSubmitUnusable, "dodgecrater: cannot submit " + shown(file) + ": " + why);
    }
    {
        replayfile::Replay replay;
        if (!replay.read(std::vector<uint8_t>(bytes.begin(), bytes.end()), why)) {
            return outcome(kSubmitUnusable,
                           "dodgecrater: cannot submit " + shown(file) + ": " + why);
        }
    }

    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        return outcome(kSubmitFailed, "dodgecrater: the network library cannot start");
    }
    SubmitOutcome result;
    {
        CurlEasy curl(curl_easy_init());
        std::unique_ptr<curl_mime, MimeDeleter> form(curl ? curl_mime_init(curl.get()) : nullptr);
        if (!form) {
            curl_global_cleanup();
            return outcome(kSubmitFailed, "dodgecrater: the network library cannot start");
        }
        curl_mimepart* part = curl_mime_addpart(form.get());
        curl_mime_name(part, "name");
        curl_mime_data(part, name.data(), name.size());
        part = curl_mime_addpart(form.get());
        curl_mime_name(part, "replay");
        curl_mime_filename(part, baseName(file).c_str());
        curl_mime_type(part, "application/octet-stream");
        curl_mime_data(part, reinterpret_cast<const char*>(bytes.data()), bytes.size());

        // No "Expect: 100-continue": the replay is small, and the wait for a server that
        // does not answer it would only slow every submission.
        CurlList headers(curl_slist_append(nullptr, "Accept: application/json"));
        if (headers) {
            curl_slist* more = curl_slist_append(headers.get(), "Expect:");
            if (more) {
                headers.release();
                headers.reset(more);
            }
        }

        // A server that queues checks answers at once (202) with where its verdict will be.
        if (headers) {
            curl_slist* more = curl_slist_append(headers.get(), "Prefer: respond-async");
            if (more) {
                headers.release();
                headers.reset(more);
            }
        }

        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(kTotalSeconds);
        Answer answer;
        char error[CURL_ERROR_SIZE] = "";
        CURL* c = curl.get();
        commonOptions(c, url, kTotalSeconds, answer, error);
        curl_easy_setopt(c, CURLOPT_MIMEPOST, form.get());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        // A redirect (http to https, a moved server) sends the replay again, not a GET.
        curl_easy_setopt(c, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));

        const CURLcode code = curl_easy_perform(c);
        long httpStatus = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &httpStatus);
        const std::string where = serverShown(url);
        if (answer.tooLong) {
            result = outcome(kSubmitFailed, "dodgecrater: " + where +
                                                " sent an answer too long to be a leaderboard's");
        } else if (code != CURLE_OK) {
            result =
                outcome(kSubmitFailed, "dodgecrater: cannot send the replay to " + where + ": " +
                                           shown(error[0] ? error : curl_easy_strerror(code)));
        } else if (httpStatus == 202) {
            char* effective = nullptr;
            curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
            const std::string poll = checkUrl(effective ? effective : url, answer.body);
            result = poll.empty() ? outcome(kSubmitFailed,
                                            "dodgecrater: " + where +
                                                " queued the replay but named no check to ask")
                                  : pollCheck(poll, deadline);
        } else {
            result = readAnswer(httpStatus, answer.body);
        }
    }
    curl_global_cleanup();
    return result;
}
