// Sending a recording to a leaderboard: the address it goes to, and how each answer a
// server can give becomes an exit status and a line. (The request itself is checked
// against a local HTTP responder, in tests/submit.)
#include "game/submit.h"

#include <gtest/gtest.h>

namespace {

TEST(Submit, ScoresUrlTakesOnlyTheWebsProtocols) {
    const struct {
        const char* server;
        const char* url; // or null: refused
    } cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/api/scores"},
        {"https://scores.example.org/", "https://scores.example.org/api/scores"},
        {"HTTPS://example.org/dodge/", "https://example.org/dodge/api/scores"},
        {"http://h/dodge?x=1#top", "http://h/dodge/api/scores"},
        {"ftp://example.org/", nullptr},
        {"file:///etc/passwd", nullptr},
        {"gopher://example.org/", nullptr},
        {"example.org:8080", nullptr},
        {"", nullptr},
        {"http://exa mple.org/", nullptr},
        {"ftp://user:secret@example.org/", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        std::string url;
        std::string why;
        const bool ok = scoresUrl(c.server, url, why);
        EXPECT_EQ(ok, c.url != nullptr) << why;
        if (ok && c.url) {
            EXPECT_EQ(url, c.url);
        } else {
            EXPECT_FALSE(why.empty());
            EXPECT_EQ(why.find("secret"), std::string::npos) << why; // no password shown
        }
    }
}

TEST(Submit, EachAnswerHasItsStatusAndLine) {
    const struct {
        long http;
        const char* body;
        int status;
        const char* says; // a part of the line
    } cases[] = {
        {200, R"({"accepted":true,"id":17,"rank":3,"score":42})", kSubmitAccepted,
         "accepted: score 42, rank 3 (entry 17)"},
        {201, R"({"accepted":true,"score":0,"rank":1})", kSubmitAccepted, "score 0, rank 1"},
        // An acceptance without its score and rank, with a negative score, or saying
        // "accepted" twice is not a leaderboard's.
        {200, R"({"accepted":true})", kSubmitFailed, "not one a leaderboard gives"},
        {201, R"({"accepted":true,"rank":1,"id":4})", kSubmitFailed, "no score"},
        {201, R"({"accepted":true,"score":-5,"rank":1})", kSubmitFailed, "no score"},
        {201, R"({"accepted":true,"score":5,"rank":0})", kSubmitFailed, "no score"},
        {201, R"({"accepted":true,"score":5.5,"rank":1})", kSubmitFailed, "no score"},
        {201, R"({"accepted":false,"accepted":true,"score":5,"rank":1})", kSubmitFailed,
         "not one a leaderboard gives"},
        {201, R"({"accepted":true,"score":5,"rank":1,"score":9})", kSubmitFailed,
         "not one a leaderboard gives"},
        {422, R"({"accepted":false,"x":{"a":1,"a":2}})", kSubmitFailed,
         "not one a leaderboard gives"},
        {201, R"({"accepted":true,"score":5,"rank":1,"x":{"score":1},"y":[{"score":2}]})",
         kSubmitAccepted, "accepted: score 5, rank 1"},
        {422, R"({"accepted":false,"reason":"the replay does not verify at frame 30"})",
         kSubmitRefused, "refused the replay: the replay does not verify at frame 30"},
        {409,
         R"({"accepted":false,"reason":"duplicate","message":"This replay was submitted already."})",
         kSubmitRefused, "refused the replay: This replay was submitted already. (duplicate)"},
        {422,
         R"({"accepted":false,"reason":"other_version","message":"Recorded by 0.9.","checks_version":"1.0.0"})",
         kSubmitRefused, "Recorded by 0.9. (other_version); it checks game version 1.0.0"},
        {429, R"({"accepted":false})", kSubmitRefused, "no reason given"},
        // The server's trouble, not the replay's: worth trying again later.
        {503, R"({"accepted":false,"reason":"queue_full","message":"Too busy."})", kSubmitFailed,
         "could not take the replay (HTTP 503): Too busy. (queue_full)"},
        // A terminal shows the reason, never obeys it.
        {400, "{\"accepted\":false,\"message\":\"bad\\u001b]0;owned\\u0007\\n\\u009bname\"}",
         kSubmitRefused, "bad?]0;owned???name"},
        // Nor reorders the line: direction overrides, isolates and invisible characters too.
        {422, "{\"accepted\":false,\"message\":\"\\u202egnp.exe\\u2066x\\u200by\\u061cz\\ufeff\"}",
         kSubmitRefused, "?gnp.exe?x?y?z?"},
        // Anything else is no leaderboard's answer.
        {200, "<html>It works!</html>", kSubmitFailed, "HTTP 200"},
        {502, "Bad Gateway", kSubmitFailed, "HTTP 502"},
        {200, R"({"scores":[]})", kSubmitFailed, "not one a leaderboard gives"},
        {200, R"({"accepted":"yes"})", kSubmitFailed, "not one a leaderboard gives"},
        {200, R"([true])", kSubmitFailed, "not one a leaderboard gives"},
        {200, "", kSubmitFailed, "not one a leaderboard gives"},
        {400, R"({"accepted":true,"rank":1})", kSubmitFailed, "contradicts itself"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const SubmitOutcome o = readAnswer(c.http, c.body);
        EXPECT_EQ(o.status, c.status);
        EXPECT_NE(o.message.find(c.says), std::string::npos) << o.message;
        EXPECT_EQ(o.message.find_first_of("\n\r\x1b\x07"), std::string::npos) << o.message;
        EXPECT_EQ(o.message.find("\xe2\x80\xae"), std::string::npos) << o.message; // U+202E
    }
}

TEST(Submit, ALongReasonIsCut) {
    const std::string reason(5000, 'x');
    const SubmitOutcome o = readAnswer(400, R"({"accepted":false,"message":")" + reason + "\"}");
    EXPECT_EQ(o.status, kSubmitRefused);
    EXPECT_LT(o.message.size(), 400u);
    EXPECT_NE(o.message.find("xxx..."), std::string::npos) << o.message;
}

} // namespace
