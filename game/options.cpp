// options.cpp -- the command line of the game.
#include "game/options.h"

#include "game/watch.h"

#include <cstdio>
#include <cstring>

#ifndef DODGECRATER_VERSION
#error "the build defines DODGECRATER_VERSION from the project's version"
#endif

namespace {

// The refusal names what it refuses, on one line: control characters (a line end typed
// into an argument, an escape sequence) are shown as '?'.
std::string refusal(const char* what, const char* argument) {
    // The argument belongs to argv, so the cleaning is done on a copy, one '?' for each byte
    // replaced: an argument of "a", a line end and "b" is shown as 'a?b'.
    std::string shown(argument);
    for (char& c : shown) {
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise compare as
        // negative, hence below 0x20. With it, the bytes of a UTF-8 file name pass through
        // unchanged.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return std::string("dodgecrater: ") + what + " '" + shown + "'; try 'dodgecrater --help'";
}

} // namespace

namespace {

// A name the server refuses whatever else it checks: nothing, or nothing but spaces.
bool blankName(const std::string& name) {
    // An empty string finds nothing either, so "" and "  " both count as blank, while " a" does
    // not.
    return name.find_first_not_of(" \t") == std::string::npos;
}

// After the loop, for --online: what goes with it, and where its URL and name come from.
void settleOnline(Options& o, const std::string& url, const OptionEnvironment& env) {
    // Refusal is the starting point, so each failing branch below only has to set its message; the
    // last branch alone turns the action into Play.
    o.action = Options::Action::Refuse;
    // The command line wins over the environment. An env pointer may be null, and a std::string
    // must not be built from null, hence the fallback to "". An empty url counts as not given, so
    // "--online=" also falls back to env.server.
    const std::string server = !url.empty() ? url : env.server ? env.server : "";
    const std::string name = !o.name.empty() ? o.name : env.name ? env.name : "";
    // Conflicts come before the missing URL or name, so the player first hears of options that can
    // never go together. --record is absent from the test on purpose of the feature: online games
    // may be recorded to a file too.
    if (!o.submit.empty() || !o.replay.empty() || !o.watch.empty() || o.verify || o.json ||
        o.follow) {
        o.error = "dodgecrater: --online plays a new game: it goes with neither --replay, "
                  "--watch, --verify nor --submit; try 'dodgecrater --help'";
    } else if (!o.server.empty()) {
        o.error = "dodgecrater: --server goes with --submit; --online takes the server's URL "
                  "itself; try 'dodgecrater --help'";
    } else if (server.empty()) {
        o.error = "dodgecrater: --online needs the server's URL (or DODGECRATER_SERVER); try "
                  "'dodgecrater --help'";
    } else if (blankName(name)) {
        o.error = "dodgecrater: --online needs the player's name: --name NAME (or "
                  "DODGECRATER_NAME); try 'dodgecrater --help'";
    } else {
        // Both values are stored resolved: o.name may have come from the environment, and the
        // caller need not look there again.
        o.action = Options::Action::Play;
        o.online = server;
        o.name = name;
    }
}

} // namespace

// Works in two steps. The loop reads the arguments from left to right and returns at once on help,
// version or a malformed argument; which options go together is judged only after it, since they
// may come in any order. A repeated option with a value keeps its last one. A refusal can leave
// other fields already filled, so o.action has to be looked at first.
Options parseOptions(int argc, const char* const* argv, const OptionEnvironment& env) {
    Options o;
    // Kept apart from onlineUrl because --online without a URL is valid, and an empty URL alone
    // could not tell that from no --online at all.
    bool online = false;
    std::string onlineUrl;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Whatever stands to the right is not looked at, but an error to the left has already
        // returned: "--bogus --help" is refused, "--help --bogus" shows the help.
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            o.action = Options::Action::Help;
            return o;
        }
        if (std::strcmp(a, "--version") == 0) {
            o.action = Options::Action::Version;
            return o;
        }
        if (std::strcmp(a, "--") == 0) {
            // The usual end of the options; the game takes no other arguments.
            if (i + 1 == argc) {
                // Leaves the loop instead of returning, so the checks on combinations still run:
                // "--daily --" is refused just as "--daily" is.
                break;
            }
            o.action = Options::Action::Refuse;
            o.error = refusal("unexpected argument", argv[i + 1]);
            return o;
        }
        if (std::strcmp(a, "--fullscreen") == 0) {
            o.display = DisplayChoice::FullScreen;
            continue;
        }
        if (std::strcmp(a, "--window") == 0) {
            o.display = DisplayChoice::Window;
            continue;
        }
        // An empty file name is refused here because the checks after the loop take an empty
        // string to mean that the option was not given. The increment that fetches the name also
        // keeps the loop from reading it as an option: "--record --help" records to a file called
        // "--help".
        if (std::strcmp(a, "--record") == 0 || std::strcmp(a, "--replay") == 0 ||
            std::strcmp(a, "--submit") == 0) {
            // As getopt does, the next argument is the file name, whatever it looks like.
            if (i + 1 == argc || argv[i + 1][0] == '\0') {
                o.action = Options::Action::Refuse;
                o.error = std::string("dodgecrater: ") + a +
                          " needs a file name; try 'dodgecrater --help'";
                return o;
            }
            (std::strcmp(a, "--record") == 0   ? o.record
             : std::strcmp(a, "--replay") == 0 ? o.replay
                                               : o.submit) = argv[++i];
            continue;
        }
        if (std::strcmp(a, "--watch") == 0) {
            // With nothing after --watch, an empty string stands in, so that isWatchUrl and
            // refusal both get a valid pointer.
            const char* url = i + 1 < argc ? argv[++i] : "";
            if (!isWatchUrl(url)) {
                o.action = Options::Action::Refuse;
                o.error = refusal("--watch takes http(s)://HOST/api/runs/ID, not", url);
                return o;
            }
            o.watch = url;
            continue;
        }
        if (std::strcmp(a, "--name") == 0 || std::strcmp(a, "--server") == 0) {
            const bool isName = std::strcmp(a, "--name") == 0;
            // As with file names, empty means "not given" later on, so an empty value is stopped
            // here. A name made of spaces gets past this test.
            if (i + 1 == argc || argv[i + 1][0] == '\0') {
                o.action = Options::Action::Refuse;
                o.error = std::string("dodgecrater: ") + a +
                          (isName ? " needs a name" : " needs a URL") +
                          "; try 'dodgecrater --help'";
                return o;
            }
            (isName ? o.name : o.server) = argv[++i];
            continue;
        }
        if (std::strcmp(a, "--size") == 0) {
            // WIDTHxHEIGHT in pixels, each from 64 to 16384: a window, not a typo's size.
            int w = 0, h = 0, used = 0;
            const char* v = i + 1 < argc ? argv[i + 1] : "";
            // %5d reads at most five characters, so no number can overflow an int: "100000x600"
            // stops before its sixth digit, where 'x' was expected, and is refused. %n is not
            // counted in the result, hence 2. It is set only when both numbers matched, so v[used]
            // must be tested after that: for "800x600px" it is 7, and v[7] is 'p', not the end.
            // The test of v[0] turns away a leading space or sign, which %d would accept.
            if (std::sscanf(v, "%5dx%5d%n", &w, &h, &used) != 2 || v[used] != '\0' || v[0] < '0' ||
                v[0] > '9' || w < 64 || h < 64 || w > 16384 || h > 16384) {
                o.action = Options::Action::Refuse;
                o.error = refusal("--size takes WIDTHxHEIGHT (64 to 16384 pixels), not", v);
                return o;
            }
            o.width = w;
            o.height = h;
            // The value is consumed only now; until here it was read in place through argv[i + 1].
            ++i;
            continue;
        }
        // The nine characters compared include the '=', so "--onlinex" matches neither form and
        // ends as an unknown option.
        if (std::strcmp(a, "--online") == 0 || std::strncmp(a, "--online=", 9) == 0) {
            // The URL may follow, or come from the environment: an argument that is not an
            // option is taken as the URL.
            online = true;
            // "--online" is eight characters long, so a[8] is either its terminating null or the
            // '=', and the URL starts at a + 9.
            if (a[8] == '=') {
                onlineUrl = a + 9;
            } else if (i + 1 < argc && argv[i + 1][0] != '-' && argv[i + 1][0] != '\0') {
                // In "--online --name Ann" the next argument starts with '-', so it is left for
                // the loop. An empty argument is left too, and is then refused as unexpected.
                onlineUrl = argv[++i];
            }
            continue;
        }
        if (std::strcmp(a, "--daily") == 0) {
            o.daily = true;
            continue;
        }
        if (std::strcmp(a, "--verify") == 0) {
            o.verify = true;
            continue;
        }
        if (std::strcmp(a, "--json") == 0) {
            o.json = true;
            continue;
        }
        if (std::strcmp(a, "--follow") == 0) {
            o.follow = true;
            continue;
        }
        o.action = Options::Action::Refuse;
        // A lone "-" is called an argument, not an option.
        const bool option = a[0] == '-' && a[1] != '\0';
        o.error = refusal(option ? "unknown option" : "unexpected argument", a);
        return o;
    }
    // The order of these branches matters, as only the first that applies is run. --online comes
    // first because it accepts --daily and --name, which later branches refuse.
    if (online) {
        settleOnline(o, onlineUrl, env);
    } else if (o.daily) {
        o.action = Options::Action::Refuse;
        o.error = "dodgecrater: --daily goes with --online URL; try 'dodgecrater --help'";
    } else if (!o.submit.empty()) {
        // Refusal is again the default, lifted only by the last branch. A choice of display
        // conflicts as well, since submitting opens no window.
        o.action = Options::Action::Refuse;
        if (!o.record.empty() || !o.replay.empty() || !o.watch.empty() || o.verify || o.json ||
            o.follow || o.display != DisplayChoice::FromModFile) {
            o.error = "dodgecrater: --submit opens no game: it goes only with --name and --server; "
                      "try 'dodgecrater --help'";
        } else if (o.name.empty()) {
            o.error = "dodgecrater: --submit needs the player's name: --name NAME; try "
                      "'dodgecrater --help'";
        } else {
            o.action = Options::Action::Submit;
        }
    } else if (!o.name.empty() || !o.server.empty()) {
        // Reached only without --online and --submit, the two uses a name has.
        o.action = Options::Action::Refuse;
        o.error = "dodgecrater: --name and --server go with --submit FILE (--name with --online "
                  "too); try 'dodgecrater --help'";
    } else if (!o.watch.empty() &&
               (!o.record.empty() || !o.replay.empty() || o.verify || o.json || o.follow)) {
        o.action = Options::Action::Refuse;
        o.error = "dodgecrater: --watch shows a run: it goes with no --record, --replay or "
                  "--verify; try 'dodgecrater --help'";
    } else if (!o.record.empty() && !o.replay.empty()) {
        o.action = Options::Action::Refuse;
        o.error = "dodgecrater: --record and --replay cannot go together; try 'dodgecrater --help'";
    } else if (o.verify && o.replay.empty()) {
        // Once this has passed, --verify implies a replay, so the checks for --json and --follow
        // need to look at o.verify alone.
        o.action = Options::Action::Refuse;
        o.error = "dodgecrater: --verify checks a replay: give it --replay FILE; try 'dodgecrater "
                  "--help'";
    } else if (o.json && !o.verify) {
        o.action = Options::Action::Refuse;
        o.error = "dodgecrater: --json is for the verdict of --verify; try 'dodgecrater --help'";
    } else if (o.follow && !o.verify) {
        o.action = Options::Action::Refuse;
        o.error = "dodgecrater: --follow goes with --verify; try 'dodgecrater --help'";
    }
    // Playing, replaying, watching and verifying set no action of their own outside --online:
    // o.action keeps its initial value, and o.replay, o.watch and o.verify tell them apart.
    return o;
}

// The figures are typed in, not derived, and must be kept in step by hand: 64 to 16384 repeats the
// test of --size, and 3 s repeats the 3000 ms of online::Timing::askWait.
std::string usageText() {
    return "Usage: dodgecrater [OPTION]...\n"
           "Steer a crate across an arena and dodge the rockets.\n"
           "\n"
           "  --fullscreen  play full screen at 1280x1024 this time, whatever mod.txt says\n"
           "  --window      play in a 640x480 window this time, whatever mod.txt says\n"
           "  --size WIDTHxHEIGHT  open the window at that size (64 to 16384 pixels each)\n"
           "  --record FILE play, and write the game to FILE as it goes (FILE.part until\n"
           "                the game ends)\n"
           "  --replay FILE play the game recorded in FILE again, at its pace: P pauses,\n"
           "                Escape quits; the last picture stays until Escape. FILE may\n"
           "                be an http:// or https:// address, such as a leaderboard's\n"
           "                http://HOST:8080/replays/ID.dcr, fetched without saving it\n"
           "  --watch URL   show a run on a leaderboard server while it is played, a few\n"
           "                seconds behind: URL is http://HOST:8080/api/runs/ID\n"
           "  --verify      with --replay: replay as fast as possible and check the game\n"
           "                against the recording, with no display needed. Exit status:\n"
           "                0 the whole recording matches; 1 the game left its recording\n"
           "                (the line says where); 2 the file cannot be used; 3 the\n"
           "                recording is cut short and all of it that is there matches;\n"
           "                4 not checked (SDL does not start, stopped by Escape or a\n"
           "                signal, or the verdict could not be written)\n"
           "  --json        with --verify: print the verdict as one JSON object\n"
           "  --follow      with --verify: check FILE while another program writes it,\n"
           "                waiting for more at its end (a difference ends it at once; a\n"
           "                minute without more ends it as a recording cut short)\n"
           "  --submit FILE --name NAME [--server URL]\n"
           "                send the game recorded in FILE to a leaderboard server, which\n"
           "                plays it again and ranks its best score under NAME (URL:\n"
           "                http:// or https://, by default http://127.0.0.1:8080); opens no\n"
           "                window (exit 0: accepted, and its rank is printed; 1: the server\n"
           "                refused it, and why; 2: a bad command line, URL or file, nothing\n"
           "                sent; 3: no server, a network failure, or the server failed)\n"
           "  --online [URL] --name NAME [--daily]\n"
           "                play runs ranked by the leaderboard server at URL (else the\n"
           "                one DODGECRATER_SERVER names; NAME else DODGECRATER_NAME): each\n"
           "                game gets its seed from the server and is sent to it as it is\n"
           "                played, and the game-over view shows its rank. --daily plays\n"
           "                the day's run, the same seed for everyone. Without an answer\n"
           "                within 3 s the game is played offline, unranked. With --record\n"
           "                FILE, the first run goes to FILE, the next ones to FILE-2.dcr...\n"
           "  -h, --help    show this help and exit\n"
           "  --version     show the version and exit\n"
           "\n"
           "Without --fullscreen or --window, a file mod.txt in the working folder that\n"
           "holds exactly \"game\" asks for full screen; anything else means the window.\n"
           "The game reads mod.txt and its data/ folder from the working folder; the\n"
           "installed launcher runs it in $XDG_CONFIG_HOME/dodgecrater (~/.config/dodgecrater).\n"
           "\n"
           "Keys: arrows move the crate; P or Pause pauses and resumes; Enter, Space or a\n"
           "click starts a new game after the last life; M mutes and unmutes; F11 switches\n"
           "to full screen and back; F12 or Print saves a screenshot in the pictures\n"
           "folder; Escape quits. A gamepad's hat or stick moves, any button starts a new\n"
           "game, and its Start button pauses.\n";
}

std::string versionText() {
    // Starting from a std::string makes each + a string concatenation; two bare literals could not
    // be added.
    return std::string("dodgecrater ") + DODGECRATER_VERSION + "\n";
}
