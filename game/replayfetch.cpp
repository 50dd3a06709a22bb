// replayfetch.cpp -- `--replay URL`: one GET through libcurl into memory, so that a board's
// replay plays without being saved first, with the same limits a file has.
#include "game/replayfetch.h"
#include "game/curlhandles.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <strings.h>

#ifndef DODGECRATER_VERSION
#error "the build defines DODGECRATER_VERSION from the project's version"
#endif

namespace {

// libcurl's own guard against a dead link: less than this many bytes a second over the
// stall time gives the transfer up.
constexpr long kStallBytesPerSecond = 1;

// Text from libcurl or a server, on one line.
std::string oneLine(std::string s) {
    for (char& c : s) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return s;
}

struct Download {
    CURL* curl = nullptr;
    std::chrono::steady_clock::duration stallTime{};
    std::chrono::steady_clock::time_point lastByte; // or the start, before any came
    curl_off_t bytesSoFar = 0;
    bool stalled = false;
    std::vector<unsigned char>* bytes = nullptr;
    size_t maxBytes = 0;
    long notOk = 0;        // the status of an answer other than 200, once its body starts
    bool tooLarge = false; // more arrived than the limit
    bool excess = false;   // libcurl found bytes past the Content-Length
};

size_t keepBody(char* data, size_t size, size_t count, void* user) {
    auto* d = static_cast<Download*>(user);
    const size_t n = size * count;
    if (d->bytes->empty()) {
        // The first bytes of the final answer: an error page is not read, and a body whose
        // length is known is given its room at once.
        long status = 0;
        curl_easy_getinfo(d->curl, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) {
            d->notOk = status;
            return 0; // ends the transfer
        }
        curl_off_t claimed = -1;
        curl_easy_getinfo(d->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &claimed);
        if (claimed > 0 && static_cast<unsigned long long>(claimed) <= d->maxBytes) {
            d->bytes->reserve(static_cast<size_t>(claimed));
        }
    }
    // Refused before it is kept: never a byte past the limit in memory.
    if (n > d->maxBytes - d->bytes->size()) {
        d->tooLarge = true;
        return 0;
    }
    d->bytes->insert(d->bytes->end(), data, data + n);
    return n;
}

// libcurl's low-speed limit weighs the last few seconds together, so that a stall right
// after some bytes is noticed seconds late: a stall is also timed here, from the last byte.
int watchProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* d = static_cast<Download*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (received != d->bytesSoFar) {
        d->bytesSoFar = received;
        d->lastByte = now;
    } else if (now - d->lastByte >= d->stallTime) {
        d->stalled = true;
        return 1; // ends the transfer
    }
    return 0;
}

// libcurl drops what a server sends past the Content-Length, saying so only in its verbose
// text: that is where a body longer than announced shows (when the excess comes with the
// body's end; bytes sent later are never read, and belong to no answer).
int watchTransfer(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    static constexpr char kExcess[] = "Excess found";
    if (type == CURLINFO_TEXT && size >= sizeof kExcess - 1 &&
        std::memcmp(data, kExcess, sizeof kExcess - 1) == 0) {
        static_cast<Download*>(user)->excess = true;
    }
    return 0;
}

std::string megabytes(size_t bytes) {
    return std::to_string(bytes >> 20) + " MB";
}

} // namespace

bool isReplayUrl(const std::string& name) {
    return strncasecmp(name.c_str(), "http://", 7) == 0 ||
           strncasecmp(name.c_str(), "https://", 8) == 0;
}

std::string shownReplayUrl(const std::string& url) {
    CurlUrl u(curl_url());
    if (u && curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        std::string shown =
            curlUrlPart(u.get(), CURLUPART_SCHEME) + "://" + curlUrlPart(u.get(), CURLUPART_HOST);
        const std::string port = curlUrlPart(u.get(), CURLUPART_PORT);
        if (!port.empty()) {
            shown += ":" + port;
        }
        return shown + curlUrlPart(u.get(), CURLUPART_PATH);
    }
    // An address libcurl cannot read is not fetched either; it is still shown without what
    // could be a password: everything up to the last '@' of its host part goes.
    const size_t scheme = url.find("://");
    const size_t host = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t end = url.find_first_of("?#", host);
    const std::string kept = url.substr(0, end);
    const size_t at = kept.rfind('@');
    return at == std::string::npos || at < host ? kept : kept.substr(0, host) + kept.substr(at + 1);
}

void applyFetchLimits(void* curl, const std::string& url, const FetchLimits& limits) {
    CURL* c = static_cast<CURL*>(curl);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, "dodgecrater/" DODGECRATER_VERSION);
    // The address and its redirects come from elsewhere: only the web's own protocols,
    // whatever else this libcurl speaks (a redirect to file:// reads no local file).
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, limits.maxRedirects);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, limits.totalSeconds);
}

bool fetchReplay(const std::string& url, const FetchLimits& limits,
                 std::vector<unsigned char>& bytes, std::string& why) {
    bytes.clear();
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        why = "the network library cannot start";
        return false;
    }
    bool fetched = false;
    {
        CurlEasy curl(curl_easy_init());
        if (!curl) {
            curl_global_cleanup();
            why = "the network library cannot start";
            return false;
        }
        CURL* c = curl.get();
        Download d;
        d.curl = c;
        d.bytes = &bytes;
        d.maxBytes = limits.maxBytes;
        d.stallTime = std::chrono::seconds(limits.stallSeconds);
        d.lastByte = std::chrono::steady_clock::now();
        char error[CURL_ERROR_SIZE] = "";
        applyFetchLimits(c, url, limits);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, watchProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &d);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        // A Content-Length over the limit ends the transfer before its body is read.
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keepBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &d);
        curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, watchTransfer);
        curl_easy_setopt(c, CURLOPT_DEBUGDATA, &d);
        curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

        const CURLcode code = curl_easy_perform(c);
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t claimed = -1;
        curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &claimed);
        const bool sizeKnown = claimed >= 0;
        const size_t got = bytes.size();
        if (d.notOk || (code == CURLE_OK && status != 200)) {
            why = "the server answered HTTP " + std::to_string(d.notOk ? d.notOk : status) +
                  ", not a replay";
        } else if (d.stalled) {
            why = "no byte came for " + std::to_string(limits.stallSeconds) + " s";
        } else if (d.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            why = "larger than " + megabytes(limits.maxBytes);
        } else if (code == CURLE_PARTIAL_FILE) {
            why = sizeKnown ? "the server sent " + std::to_string(got) + " of the " +
                                  std::to_string(claimed) + " bytes its Content-Length announced"
                            : "the transfer ended before the end of the replay";
        } else if (code != CURLE_OK) {
            why = oneLine(error[0] ? error : curl_easy_strerror(code));
        } else if (sizeKnown && static_cast<unsigned long long>(claimed) > got) {
            why = "the server sent " + std::to_string(got) + " of the " + std::to_string(claimed) +
                  " bytes its Content-Length announced";
        } else if (sizeKnown && d.excess) {
            why = "the server sent more than the " + std::to_string(claimed) +
                  " bytes its Content-Length announced";
        } else {
            fetched = true;
        }
    }
    curl_global_cleanup();
    if (!fetched) {
        bytes.clear();
    }
    return fetched;
}
