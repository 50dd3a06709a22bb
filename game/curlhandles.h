// curlhandles.h -- libcurl's handles owned by unique_ptr, and a part of a parsed address as
// a string, for the game's requests (--submit, --replay URL, --watch).
#ifndef DODGECRATER_GAME_CURLHANDLES_H
#define DODGECRATER_GAME_CURLHANDLES_H

#include <curl/curl.h>

#include <memory>
#include <string>

struct CurlEasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// The part of a parsed address, or an empty string when it has none.
inline std::string curlUrlPart(CURLU* u, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(u, part, &text, 0) != CURLUE_OK || !text) {
        return std::string();
    }
    std::string s(text);
    curl_free(text);
    return s;
}

#endif
