// submit.h -- sending a recorded game to a leaderboard server, which plays it again and
// ranks it. Nothing here touches SDL: a submission opens no window.
#ifndef DODGECRATER_GAME_SUBMIT_H
#define DODGECRATER_GAME_SUBMIT_H

#include <string>

// The exit statuses of `dodgecrater --submit`.
enum SubmitStatus {
    kSubmitAccepted = 0, // the server verified and stored the game
    kSubmitRefused = 1,  // the server answered with a refusal and its reason
    kSubmitUnusable = 2, // a bad command line, server URL or file: nothing was sent
    kSubmitFailed = 3,   // no server, a network or TLS failure, an answer that makes no sense
};

constexpr const char* kDefaultServer = "http://127.0.0.1:8080";

struct SubmitOutcome {
    int status = kSubmitFailed;
    std::string message; // one line, no line end: for stdout when accepted, else stderr
};

// An address of the server's API: its URL with `path` (such as "api/scores") after its own
// path, and `query` (empty for none). Only http and https are taken; false, with a reason,
// for anything else.
bool serverUrl(const std::string& server, const std::string& path, const std::string& query,
               std::string& url, std::string& why);
// The address the replay is posted to: the server's URL with api/scores after its path.
bool scoresUrl(const std::string& server, std::string& url, std::string& why);

// Reads the server's answer (its HTTP status and body) into an outcome.
SubmitOutcome readAnswer(long httpStatus, const std::string& body);

// Checks the file, posts it with the player's name, and reads the answer.
SubmitOutcome submitReplay(const std::string& file, const std::string& name,
                           const std::string& server);

#endif
