// fake_game.cpp -- a stand-in for the game in the verifier's tests: it answers --version and,
// for --replay FILE --verify --json, does what the replay's first word asks, so that the
// tests can see what a check is allowed to do (and what happens when it misbehaves).
//   match SCORE   prints a matched verdict with one game of SCORE
//   hang          never ends
//   spin          burns CPU without end
//   net           tries to open an IPv4 socket and connect to 127.0.0.1:PORT (2nd word)
//   fds           reports the open file descriptors above 2
//   dir           lists its working folder
//   garbage       prints something that is not JSON
//   open PATH     opens PATH for reading and says whether it could
//   write PATH    makes PATH (a new file) and says whether it could
//   sched         reports its scheduling policy and nice value
//   work MS       burns MS milliseconds of CPU time, then prints a matched verdict of score MS
//   sleep MS      sleeps MS milliseconds (a slow check that costs no CPU), then as work MS
//   limits        reports its address-space limit in MiB ("as:unlimited" without one)
//   env           lists the names of its environment's variables
// With --follow it reads FILE as a replay file while it grows instead: a digest whose clocks
// are kDiffers ends it at once as a difference; the end record ends it with a matched verdict
// scoring the end's final score (and saying the file's ending and pause time); 60 s with no
// growth end it as a file cut short.
#include "game/replayfile.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// The digest's clocks that the stand-in takes as a difference from the replayed game.
constexpr uint32_t kDiffers = 0xD1FFu;
constexpr int kFollowPollMs = 50;
constexpr int kFollowPatienceMs = 60000;

// The game's identity the real game would print: here one per distinct file, from its bytes.
static std::string g_gameId;

static std::string identityOf(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string id;
    for (uint64_t round = 0; round < 4; ++round) {
        uint64_t h = 1469598103934665603ull ^ round;
        for (const char c : bytes.str()) {
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
        id += hex;
    }
    return id;
}

// Fields added to the verdict's JSON (",\"key\":value..."), for --follow.
static std::string g_extra;

static void verdict(const char* word, int status, const std::string& message, long score) {
    std::printf("{\"verdict\":\"%s\",\"status\":%d,\"message\":\"%s\",\"file\":\"x\","
                "\"sha256\":null,\"playable\":true,\"game_id\":\"%s\",\"format\":1,\"game_"
                "version\":\"1.0.0\","
                "\"checker_version\":\"1.0.0\",\"frames\":100,\"play_time_ms\":2000,"
                "\"matched_through_frame\":100,\"games\":[{\"final_score\":%ld,\"frames\":100,"
                "\"play_time_ms\":2000,\"over\":true}],\"best_score\":%ld,\"hits\":0,"
                "\"pickups\":0,\"lives_back\":0,\"game_overs\":1,\"restarts\":0,\"pauses\":0%s}\n",
                word, status, message.c_str(), g_gameId.c_str(), score, score, g_extra.c_str());
}

static int follow(const char* path) {
    size_t seen = 0;
    int quiet = 0;
    for (;;) {
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        replayfile::Replay r;
        std::string why;
        const bool read = r.read(std::vector<uint8_t>(text.begin(), text.end()), why, true);
        for (const replayfile::Checkpoint& c : r.checkpoints()) {
            if (c.digest.clocks == kDiffers) {
                verdict("diverged", 1, "digest " + std::to_string(c.frame) + " differs", 0);
                return 1;
            }
        }
        if (read && !r.cutShort()) {
            g_gameId = identityOf(path);
            g_extra = ",\"ending\":" + std::to_string(static_cast<int>(r.ending())) +
                      ",\"pause_ms\":" + std::to_string(r.pauseMs());
            verdict("matched", 0, "fine", r.checkpoints().back().digest.finalScore);
            return 0;
        }
        if (!read && why.rfind("truncated", 0) != 0 && !text.empty()) {
            verdict("unusable", 2, why, 0);
            return 2;
        }
        quiet = text.size() == seen ? quiet + kFollowPollMs : 0;
        seen = text.size();
        if (quiet >= kFollowPatienceMs) {
            verdict("cut_short", 3, "no more bytes came", 0);
            return 3;
        }
        usleep(kFollowPollMs * 1000);
    }
}

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("dodgecrater 1.0.0");
        return 0;
    }
    if (argc == 6 && std::strcmp(argv[1], "--replay") == 0 &&
        std::strcmp(argv[4], "--follow") == 0) {
        return follow(argv[2]);
    }
    if (argc != 5 || std::strcmp(argv[1], "--replay") != 0) {
        return 2;
    }
    g_gameId = identityOf(argv[2]);
    std::ifstream in(argv[2]);
    std::string word, arg;
    in >> word >> arg;
    in.close();
    if (word == "match") {
        verdict("matched", 0, "fine", std::stol(arg));
        return 0;
    }
    if (word == "hang") {
        for (;;) {
            pause();
        }
    }
    if (word == "spin") {
        for (volatile unsigned long i = 0;; i = i + 1) {
        }
    }
    if (word == "net") {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        std::string what;
        if (s < 0) {
            what = std::string("socket: ") + std::strerror(errno);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(std::stoi(arg)));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            what = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
                       ? "connected"
                       : std::string("connect: ") + std::strerror(errno);
        }
        verdict("diverged", 1, what, 0);
        return 1;
    }
    if (word == "fds") {
        std::string open;
        if (DIR* d = opendir("/proc/self/fd")) {
            while (dirent* e = readdir(d)) {
                const int fd = std::atoi(e->d_name);
                if (e->d_name[0] != '.' && fd > 2 && fd != dirfd(d)) {
                    open += std::to_string(fd) + " ";
                }
            }
            closedir(d);
        }
        verdict("diverged", 1, "open:" + open, 0);
        return 1;
    }
    if (word == "dir") {
        std::vector<std::string> found;
        if (DIR* d = opendir(".")) {
            while (dirent* e = readdir(d)) {
                if (e->d_name[0] != '.') {
                    found.push_back(e->d_name);
                }
            }
            closedir(d);
        }
        std::sort(found.begin(), found.end());
        std::string names;
        for (const std::string& n : found) {
            names += n + " ";
        }
        verdict("diverged", 1, "dir:" + names, 0);
        return 1;
    }
    if (word == "open" || word == "write") {
        errno = 0;
        const int fd = word == "open" ? open(arg.c_str(), O_RDONLY)
                                      : open(arg.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        verdict("diverged", 1, fd >= 0 ? "ok" : std::strerror(errno), 0);
        return 1;
    }
    if (word == "sched") {
        const int policy = sched_getscheduler(0);
        const std::string name = policy == SCHED_OTHER   ? "other"
                                 : policy == SCHED_BATCH ? "batch"
                                 : policy == SCHED_IDLE  ? "idle"
                                                         : std::to_string(policy);
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, 0);
        verdict("diverged", 1, "policy:" + name + " nice:" + std::to_string(nice), 0);
        return 1;
    }
    if (word == "work") {
        const long ms = std::stol(arg);
        timespec t{};
        do {
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        } while (t.tv_sec * 1000L + t.tv_nsec / 1000000 < ms);
        verdict("matched", 0, "fine", ms);
        return 0;
    }
    if (word == "sleep") {
        const long ms = std::stol(arg);
        const timespec t = {ms / 1000, (ms % 1000) * 1000000};
        nanosleep(&t, nullptr);
        verdict("matched", 0, "fine", ms);
        return 0;
    }
    if (word == "limits") {
        rlimit as{};
        getrlimit(RLIMIT_AS, &as);
        const std::string mb =
            as.rlim_cur == RLIM_INFINITY
                ? "unlimited"
                : std::to_string(as.rlim_cur >> 20) + "/" + std::to_string(as.rlim_max >> 20);
        verdict("diverged", 1, "as:" + mb, 0);
        return 1;
    }
    if (word == "env") {
        std::vector<std::string> names;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string v = *e;
            names.push_back(v.substr(0, v.find('=')));
        }
        std::sort(names.begin(), names.end());
        std::string all;
        for (const std::string& n : names) {
            all += n + " ";
        }
        verdict("diverged", 1, "env:" + all, 0);
        return 1;
    }
    if (word == "garbage") {
        std::puts("this is not a verdict");
        return 0;
    }
    return 2;
}
