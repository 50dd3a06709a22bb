// replayfetch.h -- a recording given as an http:// or https:// address: fetched into memory
// with libcurl, under limits of size and time, and never written to disk.
#ifndef DODGECRATER_GAME_REPLAYFETCH_H
#define DODGECRATER_GAME_REPLAYFETCH_H

#include "game/replayfile.h"

#include <cstddef>
#include <string>
#include <vector>

// True for a name that starts with http:// or https:// (the scheme in any case). Any other
// name, file:// and ftp:// included, is a file name.
bool isReplayUrl(const std::string& name);

// The address as messages show it: no user name or password, no query, no fragment.
std::string shownReplayUrl(const std::string& url);

// By default, what a replay file may be, and how long a board may take to send one.
struct FetchLimits {
    size_t maxBytes = replayfile::kMaxFileBytes; // the largest body taken
    long connectSeconds = 5;                     // to reach the server
    long stallSeconds = 10;                      // without a byte before the transfer is given up
    long totalSeconds = 60;                      // for the whole transfer, redirects included
    long maxRedirects = 3;
};

// Fetches `url` into `bytes`: false, with a one-line reason in `why` that names no URL, for
// an answer other than HTTP 200, a body larger than the limit (refused as soon as its
// Content-Length or what arrived says so), a body shorter or longer than its
// Content-Length, a stall, a timeout, or a redirect to anything but http or https.
// Sets `curl` to GET `url` under `limits`: the web's own protocols only (a redirect to
// file:// reads no local file), at most so many redirects, and the connect, stall and
// whole-transfer times. The caller adds its writer and progress callbacks.
void applyFetchLimits(void* curl, const std::string& url, const FetchLimits& limits);

bool fetchReplay(const std::string& url, const FetchLimits& limits,
                 std::vector<unsigned char>& bytes, std::string& why);

#endif
