// options.h -- the command line: what the player asked for, read without side effects.
#ifndef DODGECRATER_GAME_OPTIONS_H
#define DODGECRATER_GAME_OPTIONS_H

#include <string>

// Which display this run opens: what mod.txt says, or what the command line forces.
enum class DisplayChoice { FromModFile, FullScreen, Window };

struct Options {
    enum class Action {
        Play,    // start the game
        Help,    // print the usage on stdout, exit 0
        Version, // print the version on stdout, exit 0
        Refuse,  // print `error` on stderr, exit 2, open no window
        Submit,  // send the recording `submit` to a leaderboard server, open no window
    };
    Action action = Action::Play;
    DisplayChoice display = DisplayChoice::FromModFile;
    std::string record;  // --record FILE: the file to write the game to, or empty
    std::string replay;  // --replay FILE: the recording to play, or empty
    std::string watch;   // --watch URL: a run on a leaderboard server to show as it is played
    bool verify = false; // --verify: check the replay as fast as it goes instead of showing it
    std::string submit;  // --submit FILE: the recording to send to a leaderboard, or empty
    std::string name;    // --name NAME: the player's name that goes with it
    std::string server;  // --server URL: the leaderboard, or empty for the default one
    std::string online;  // --online URL: the leaderboard to play runs of, or empty offline
    bool daily = false;  // --daily: with --online, the day's run, the same seed for everyone
    bool json = false;   // --json: with --verify, the verdict as one JSON object
    bool follow = false; // --follow: with --verify, check the file as another program writes it
    int width = 0, height = 0; // --size WIDTHxHEIGHT: the window's size, or 0 x 0
    std::string error;         // one line, no line end, when refused
};

// What the environment adds to the command line: the server and the player's name of
// --online (DODGECRATER_SERVER, DODGECRATER_NAME), each null when unset.
struct OptionEnvironment {
    const char* server = nullptr;
    const char* name = nullptr;
};

// Reads argv[1..argc-1]. --fullscreen and --window override each other, the last one
// winning, and so do two --record or two --replay; --help and --version win over
// everything after them; anything else is refused, and so are --record with --replay,
// --verify without --replay, --json without --verify, and either without a file name.
// --submit FILE goes with --name NAME and optionally --server URL, and with nothing else.
// --online [URL] plays runs ranked by the server at URL (else the environment's), under
// --name NAME (else the environment's); it goes with neither --replay, --verify nor
// --submit, and --daily goes only with it.
Options parseOptions(int argc, const char* const* argv, const OptionEnvironment& env = {});

// The text --help prints, and the line --version prints (both end with a line end).
std::string usageText();
std::string versionText();

#endif
