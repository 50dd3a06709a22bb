// verdict.cpp -- reads the game's --verify --json line; only a complete, consistent
// "matched" answer becomes an accepted score.
#include "server/verdict.h"

#include <nlohmann/json.hpp>

namespace server {

namespace {

using json = nlohmann::json;

// Reads a count that can't be negative. A missing key, a value that is not an integer (3.0 counts
// as a float) or a negative one gives false and leaves `out` as it was. readVerdict relies on
// both: optional fields keep their default of 0, while a game entry with a false here ends in a
// refusal.
bool wholeNumber(const json& j, const char* key, int64_t& out) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) {
        return false;
    }
    const int64_t v = it->get<int64_t>();
    // An unsigned JSON number above INT64_MAX turns negative in the conversion above, so this test
    // refuses it too.
    if (v < 0) {
        return false;
    }
    out = v;
    return true;
}

// 64 lowercase hex digits, as the game prints a SHA-256.
bool sha256Text(const std::string& s) {
    // Uppercase digits fail, so one hash has one accepted spelling and game ids can be compared as
    // plain text.
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Builds a fresh Verdict, so fields already read from a rejected answer (version, frames, scores)
// do not leave with the refusal.
Verdict notChecked(const std::string& why) {
    Verdict v;
    v.outcome = Verdict::Outcome::NotChecked;
    v.message = why;
    return v;
}

} // namespace

Verdict readVerdict(const std::string& stdoutText, int exitStatus, const std::string& version) {
    // One object on one line; a trailing newline is allowed, nothing else.
    json j = json::parse(stdoutText, nullptr, false);
    // With exceptions turned off, a parse failure comes back as a discarded value. Empty output
    // and text after the object end here as well, so the message carries the exit status as the
    // one clue left.
    if (j.is_discarded() || !j.is_object()) {
        return notChecked("the game gave no verdict (exit status " + std::to_string(exitStatus) +
                          ")");
    }
    const auto verdictIt = j.find("verdict");
    const auto statusIt = j.find("status");
    if (verdictIt == j.end() || !verdictIt->is_string() || statusIt == j.end() ||
        !statusIt->is_number_integer()) {
        return notChecked("the game's verdict has no verdict or status");
    }
    const std::string word = verdictIt->get<std::string>();
    const int64_t status = statusIt->get<int64_t>();
    // The printed status must equal the process's own: a game that prints "matched" with status 0
    // and then exits with 1 is not believed.
    if (status != exitStatus) {
        return notChecked("the game's verdict says status " + std::to_string(status) +
                          " but it exited with " + std::to_string(exitStatus));
    }
    Verdict v;
    const auto messageIt = j.find("message");
    if (messageIt != j.end() && messageIt->is_string()) {
        v.message = messageIt->get<std::string>();
    }
    // A missing version is tolerated for now and leaves gameVersion empty. That skips the version
    // comparison further down, and a match without a version is refused after it.
    const auto versionIt = j.find("game_version");
    if (versionIt != j.end() && versionIt->is_string()) {
        v.gameVersion = versionIt->get<std::string>();
    }
    // The results are ignored on purpose: a missing or malformed field leaves the 0 that Verdict
    // starts with.
    wholeNumber(j, "frames", v.frames);
    wholeNumber(j, "play_time_ms", v.playTimeMs);
    wholeNumber(j, "matched_through_frame", v.matchedThrough);
    wholeNumber(j, "ending", v.ending);
    wholeNumber(j, "pause_ms", v.pauseMs);

    struct Word {
        const char* text;
        int status;
        Verdict::Outcome outcome;
    };
    // Each word belongs to one exit status, and both must agree. "matched" with status 1 is
    // refused even when the process really exited with 1.
    static const Word words[] = {
        {"matched", 0, Verdict::Outcome::Accepted},
        {"diverged", 1, Verdict::Outcome::NotVerified},
        {"unusable", 2, Verdict::Outcome::Unusable},
        {"cut_short", 3, Verdict::Outcome::CutShort},
        {"not_checked", 4, Verdict::Outcome::NotChecked},
    };
    const Word* found = nullptr;
    for (const Word& w : words) {
        if (word == w.text) {
            found = &w;
        }
    }
    if (found == nullptr || found->status != status) {
        return notChecked("the game's verdict '" + word + "' with status " +
                          std::to_string(status) + " is not one this server knows");
    }
    // Provisional: the tests below can still replace it. Their order decides which reason the
    // player hears, first unplayable, then another version, then what a match must also supply.
    v.outcome = found->outcome;
    // A recording the game judged unplayable, before or after its replay.
    const auto playableIt = j.find("playable");
    // An explicit false overrides even a match. A missing or non-boolean value passes through here
    // and is refused later, for a match alone.
    if (playableIt != j.end() && playableIt->is_boolean() && !playableIt->get<bool>() &&
        v.outcome != Verdict::Outcome::NotChecked) {
        v.outcome = Verdict::Outcome::NotPlayable;
        const auto whyIt = j.find("not_playable_reason");
        if (whyIt != j.end() && whyIt->is_string()) {
            v.message = whyIt->get<std::string>();
        }
        return v;
    }
    // A file the game could read, written by another version, is refused as such whatever
    // the replay did: the rules it was played by may not be the rules checked here.
    if (v.outcome != Verdict::Outcome::Unusable && v.outcome != Verdict::Outcome::NotChecked &&
        !v.gameVersion.empty() && v.gameVersion != version) {
        v.outcome = Verdict::Outcome::OtherVersion;
        return v;
    }
    // The remaining failures leave with the game's own message. The fields demanded from here on
    // are required of a match alone.
    if (v.outcome != Verdict::Outcome::Accepted) {
        return v;
    }
    if (v.gameVersion.empty()) {
        return notChecked("the game's verdict names no game version");
    }
    // An explicit false has already returned above, so getting past this test means the game said
    // true.
    if (playableIt == j.end() || !playableIt->is_boolean()) {
        return notChecked("the game's verdict does not say whether the game is playable");
    }
    const auto idIt = j.find("game_id");
    if (idIt == j.end() || !idIt->is_string() || !sha256Text(idIt->get<std::string>())) {
        return notChecked("the game's verdict names no game identity");
    }
    v.gameId = idIt->get<std::string>();
    // The score: the best final score of the recording's games, with that game's length.
    const auto gamesIt = j.find("games");
    if (gamesIt == j.end() || !gamesIt->is_array()) {
        return notChecked("the game's verdict lists no games");
    }
    bool any = false;
    for (const json& g : *gamesIt) {
        int64_t score = 0, frames = 0, ms = 0;
        if (!g.is_object() || !wholeNumber(g, "final_score", score) ||
            !wholeNumber(g, "frames", frames) || !wholeNumber(g, "play_time_ms", ms)) {
            return notChecked("a game in the game's verdict lacks its score or length");
        }
        // The first game is taken whatever its score, since bestScore starts at 0 and a lone game
        // scoring 0 must still set its length. Later ones need a strictly higher score: with 500,
        // 900, 900 the second game's frames and time are kept.
        if (!any || score > v.bestScore) {
            v.bestScore = score;
            v.bestFrames = frames;
            v.bestPlayTimeMs = ms;
        }
        any = true;
    }
    int64_t best = 0;
    // The total is worked out from the games. The game's own best_score is optional and serves as
    // a cross-check.
    if (wholeNumber(j, "best_score", best) && best != v.bestScore) {
        return notChecked("the game's verdict names a best score its games do not hold");
    }
    return v;
}

} // namespace server
