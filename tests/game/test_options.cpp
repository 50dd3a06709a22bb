// The command line: what each argument list asks for, and the one line a refused one
// prints.
#include "game/options.h"

#include <gtest/gtest.h>
#include <regex>
#include <vector>

namespace {

using Action = Options::Action;

// The arguments after the program's name, as a trace shows them.
std::string shown(const std::vector<const char*>& args) {
    // Brackets around each argument keep empty and blank ones visible: --name followed by an empty
    // string shows as " [--name] []".
    std::string text;
    for (const char* a : args) {
        text += std::string(" [") + a + "]";
    }
    return text;
}

// Puts the program's name in front, as main receives it, so the arguments start at index 1. No
// null pointer closes this array, unlike main's, so the parser has to go by the count.
Options parse(const std::vector<const char*>& args) {
    std::vector<const char*> argv{"dodgecrater"};
    argv.insert(argv.end(), args.begin(), args.end());
    return parseOptions(static_cast<int>(argv.size()), argv.data());
}

// display is the state when parsing ended, which for a refusal includes the options read before
// the offending one: --window followed by -x leaves Window.
struct OptionsCase {
    std::vector<const char*> args; // after the program name
    Action action;
    DisplayChoice display;
    const char* errorNames; // what the refusal must quote, or null
};

// Arguments are read from left to right, and the first one that decides the outcome ends the
// reading: --help before --bogus is help, --bogus before --help is a refusal. Of two display
// options the later one wins.
TEST(Options, Table) {
    // A lone -- is accepted as the end of the options, but a word after it is refused, since the
    // game takes no plain arguments. In the last row the newline and the escape character each
    // become a question mark, while the printable [2J stays.
    const OptionsCase cases[] = {
        {{}, Action::Play, DisplayChoice::FromModFile, nullptr},
        {{"--fullscreen"}, Action::Play, DisplayChoice::FullScreen, nullptr},
        {{"--window"}, Action::Play, DisplayChoice::Window, nullptr},
        {{"--fullscreen", "--window"}, Action::Play, DisplayChoice::Window, nullptr},
        {{"--window", "--fullscreen"}, Action::Play, DisplayChoice::FullScreen, nullptr},
        {{"--window", "--"}, Action::Play, DisplayChoice::Window, nullptr},
        {{"--help"}, Action::Help, DisplayChoice::FromModFile, nullptr},
        {{"-h"}, Action::Help, DisplayChoice::FromModFile, nullptr},
        {{"--version"}, Action::Version, DisplayChoice::FromModFile, nullptr},
        // The first of --help and --version wins, and what follows is not looked at.
        {{"--version", "--help"}, Action::Version, DisplayChoice::FromModFile, nullptr},
        {{"--help", "--bogus"}, Action::Help, DisplayChoice::FromModFile, nullptr},
        // Refused: the offending argument is named.
        {{"--bogus"}, Action::Refuse, DisplayChoice::FromModFile, "'--bogus'"},
        {{"--window", "-x"}, Action::Refuse, DisplayChoice::Window, "'-x'"},
        {{"--bogus", "--help"}, Action::Refuse, DisplayChoice::FromModFile, "'--bogus'"},
        {{"game"}, Action::Refuse, DisplayChoice::FromModFile, "'game'"},
        {{"-"}, Action::Refuse, DisplayChoice::FromModFile, "'-'"},
        {{""}, Action::Refuse, DisplayChoice::FromModFile, "''"},
        {{"--", "mod.txt"}, Action::Refuse, DisplayChoice::FromModFile, "'mod.txt'"},
        {{"--Window"}, Action::Refuse, DisplayChoice::FromModFile, "'--Window'"},
        {{"--window=yes"}, Action::Refuse, DisplayChoice::FromModFile, "'--window=yes'"},
        // Still one line, whatever the argument holds.
        {{"--a\nb\x1b[2J"}, Action::Refuse, DisplayChoice::FromModFile, "'--a?b?[2J'"},
    };
    for (const OptionsCase& c : cases) {
        SCOPED_TRACE(shown(c.args));
        const Options o = parse(c.args);
        EXPECT_EQ(o.action, c.action);
        // Help and Version open no display, so the display column of their rows is not compared.
        if (c.action == Action::Play || c.action == Action::Refuse) {
            EXPECT_EQ(o.display, c.display);
        }
        if (c.errorNames) {
            // errorNames includes the quotation marks, so the whole argument must be quoted and
            // not just a part of it.
            EXPECT_NE(o.error.find(c.errorNames), std::string::npos) << o.error;
            // rfind with position 0 can match only at the very start, which makes this a test for
            // the prefix.
            EXPECT_EQ(o.error.rfind("dodgecrater: ", 0), 0u) << o.error;
            EXPECT_NE(o.error.find("--help"), std::string::npos) << "points at the help";
            EXPECT_EQ(o.error.find('\n'), std::string::npos) << "one line";
        } else {
            EXPECT_TRUE(o.error.empty()) << o.error;
        }
    }
}

// record, replay and verify are compared only in rows that expect Play. In the other rows they
// record the arguments given and have no effect on the result.
struct ReplayCase {
    std::vector<const char*> args;
    Action action;
    const char* record;
    const char* replay;
    bool verify;
    const char* errorSays; // a part of the refusal, or null
};

// Covers how the file names are taken and which options may be combined. Combinations do not
// depend on order: --verify is accepted before --replay, so the parser cannot refuse it until it
// has read the rest.
TEST(Options, RecordAndReplayTakeAFileName) {
    // An option that needs a file takes the next word even if it looks like an option, so --record
    // --window records to a file called --window and does not choose a display. A repeated
    // --replay keeps the last name. No word, or an empty one, is refused with the option's name in
    // the message.
    const ReplayCase cases[] = {
        {{"--record", "game.dcr"}, Action::Play, "game.dcr", "", false, nullptr},
        {{"--replay", "game.dcr"}, Action::Play, "", "game.dcr", false, nullptr},
        {{"--replay", "game.dcr", "--verify"}, Action::Play, "", "game.dcr", true, nullptr},
        {{"--verify", "--replay", "game.dcr", "--window"},
         Action::Play,
         "",
         "game.dcr",
         true,
         nullptr},
        // As getopt does: the word after the option is the name, whatever it looks like.
        {{"--record", "--window"}, Action::Play, "--window", "", false, nullptr},
        {{"--replay", "a.dcr", "--replay", "b.dcr"}, Action::Play, "", "b.dcr", false, nullptr},
        {{"--record"}, Action::Refuse, "", "", false, "--record needs a file name"},
        {{"--replay", ""}, Action::Refuse, "", "", false, "--replay needs a file name"},
        {{"--verify"}, Action::Refuse, "", "", true, "--verify checks a replay"},
        {{"--record", "a.dcr", "--verify"},
         Action::Refuse,
         "a.dcr",
         "",
         true,
         "--verify checks a replay"},
        {{"--record", "a.dcr", "--replay", "b.dcr"},
         Action::Refuse,
         "a.dcr",
         "b.dcr",
         false,
         "cannot go together"},
        {{"--replay", "a.dcr", "--help"}, Action::Help, "", "a.dcr", false, nullptr},
        {{"--json", "--replay", "a.dcr", "--verify"}, Action::Play, "", "a.dcr", true, nullptr},
        {{"--replay", "a.dcr", "--json"}, Action::Refuse, "", "a.dcr", false, "--json is for"},
        {{"--replay", "a.dcr", "--follow"},
         Action::Refuse,
         "",
         "a.dcr",
         false,
         "--follow goes with --verify"},
        {{"--record", "a.dcr", "--follow"},
         Action::Refuse,
         "a.dcr",
         "",
         false,
         "--follow goes with --verify"},
    };
    // Checked apart from the table, which has no column for follow. --follow is accepted here
    // because --verify is present; the rows with --follow but no --verify are refused.
    const Options followed = parse({"--replay", "a.dcr", "--verify", "--follow", "--json"});
    EXPECT_EQ(followed.action, Action::Play);
    EXPECT_TRUE(followed.follow && followed.verify && followed.json);
    for (const ReplayCase& c : cases) {
        SCOPED_TRACE(shown(c.args));
        const Options o = parse(c.args);
        EXPECT_EQ(o.action, c.action);
        if (c.action == Action::Play) {
            EXPECT_EQ(o.record, c.record);
            EXPECT_EQ(o.replay, c.replay);
            EXPECT_EQ(o.verify, c.verify);
            // The table has no json column, so the expected value is derived: true for a verifying
            // row whose first argument is --json. A new Play row that uses --json must put it
            // first. The std::string on the right makes this a comparison of text and not of
            // pointers.
            EXPECT_EQ(o.json, c.verify && c.args.front() == std::string("--json"));
        }
        // The message is checked by a fragment, so its wording can change around that part, but it
        // must stay on one line and mention --help.
        if (c.errorSays) {
            EXPECT_NE(o.error.find(c.errorSays), std::string::npos) << o.error;
            EXPECT_NE(o.error.find("--help"), std::string::npos) << "points at the help";
            EXPECT_EQ(o.error.find('\n'), std::string::npos) << "one line";
        }
    }
}

// submit, name and server are compared only when Submit is expected; refusal rows leave them
// empty.
struct SubmitCase {
    std::vector<const char*> args;
    Action action;
    const char* submit;
    const char* name;
    const char* server;
    const char* errorSays; // a part of the refusal, or null
};

// --submit needs --name, while --server may be left out and is then empty in the result. The
// reverse holds too: --name or --server without --submit is refused here, as no --online is given.
TEST(Options, SubmitTakesAFileANameAndAServer) {
    // The second row gives the options in another order and ends with --submit --name. That last
    // word is the file's name, because a value is taken as it stands, and the player's name from
    // earlier in the list is kept.
    const SubmitCase cases[] = {
        {{"--submit", "g.dcr", "--name", "Ann"}, Action::Submit, "g.dcr", "Ann", "", nullptr},
        {{"--name", "Ann Lee", "--server", "https://x.org/dc", "--submit", "--name"},
         Action::Submit,
         "--name",
         "Ann Lee",
         "https://x.org/dc",
         nullptr},
        {{"--submit", "g.dcr"}, Action::Refuse, "", "", "", "needs the player's name"},
        {{"--submit"}, Action::Refuse, "", "", "", "--submit needs a file name"},
        {{"--submit", "g.dcr", "--name", ""}, Action::Refuse, "", "", "", "--name needs a name"},
        {{"--submit", "g.dcr", "--name", "A", "--server"},
         Action::Refuse,
         "",
         "",
         "",
         "--server needs a URL"},
        // A submission plays nothing and opens nothing.
        {{"--submit", "g.dcr", "--name", "A", "--replay", "g.dcr", "--verify"},
         Action::Refuse,
         "",
         "",
         "",
         "opens no game"},
        {{"--submit", "g.dcr", "--name", "A", "--window"},
         Action::Refuse,
         "",
         "",
         "",
         "opens no game"},
        {{"--name", "A"}, Action::Refuse, "", "", "", "go with --submit"},
        {{"--server", "http://h", "--window"}, Action::Refuse, "", "", "", "go with --submit"},
    };
    for (const SubmitCase& c : cases) {
        SCOPED_TRACE(shown(c.args));
        const Options o = parse(c.args);
        EXPECT_EQ(o.action, c.action);
        // A refused list promises nothing about the other fields, so they are read only after an
        // accepted one.
        if (c.action == Action::Submit) {
            EXPECT_EQ(o.submit, c.submit);
            EXPECT_EQ(o.name, c.name);
            EXPECT_EQ(o.server, c.server);
        }
        if (c.errorSays) {
            EXPECT_NE(o.error.find(c.errorSays), std::string::npos) << o.error;
            EXPECT_NE(o.error.find("--help"), std::string::npos) << "points at the help";
        }
    }
}

struct OnlineCase {
    std::vector<const char*> args;
    // Each row brings its own environment, so the outcome of this test does not depend on the
    // variables set on the machine that runs it.
    OptionEnvironment env;
    Action action;
    const char* online; // the URL played against, when played
    const char* name;
    bool daily;
    const char* errorSays; // a part of the refusal, or null
};

// The URL of --online is optional, unlike the file names above: in --online --name Ann the next
// word is read as an option, and the URL comes from the environment. A value on the command line
// wins over the environment's, for the URL and the name separately.
TEST(Options, OnlineTakesAURLAndANameFromTheCommandLineOrTheEnvironment) {
    const OptionEnvironment none;
    // The server's URL first, then the player's name; the expected columns of the rows that use it
    // show which of the two was filled in.
    const OptionEnvironment env{"http://env:1", "Env"};
    // The URL may follow --online as the next word or after an equals sign. A name of blanks
    // counts as no name. --record may go with an online game, but --replay and --submit may not,
    // and --daily needs --online even when the environment names a server.
    const OnlineCase cases[] = {
        {{"--online", "http://h:8080", "--name", "Ann"},
         none,
         Action::Play,
         "http://h:8080",
         "Ann",
         false,
         nullptr},
        {{"--online=http://h", "--name", "Ann", "--daily", "--record", "r.dcr"},
         none,
         Action::Play,
         "http://h",
         "Ann",
         true,
         nullptr},
        // The environment fills in what the command line leaves out, and only that.
        {{"--online"}, env, Action::Play, "http://env:1", "Env", false, nullptr},
        {{"--online", "--name", "Ann"}, env, Action::Play, "http://env:1", "Ann", false, nullptr},
        {{"--online", "http://h", "--daily"}, env, Action::Play, "http://h", "Env", true, nullptr},
        // Nothing changes without --online, whatever the environment says.
        {{}, env, Action::Play, "", "", false, nullptr},
        {{"--online"}, none, Action::Refuse, "", "", false, "needs the server's URL"},
        {{"--online", "http://h"}, none, Action::Refuse, "", "", false, "needs the player's name"},
        {{"--online", "http://h", "--name", "  "},
         none,
         Action::Refuse,
         "",
         "",
         false,
         "needs the player's name"},
        {{"--online", "http://h", "--name", "A", "--replay", "g.dcr"},
         none,
         Action::Refuse,
         "",
         "",
         false,
         "goes with neither"},
        {{"--online", "http://h", "--name", "A", "--submit", "g.dcr"},
         none,
         Action::Refuse,
         "",
         "",
         false,
         "goes with neither"},
        {{"--replay", "g.dcr", "--verify", "--online"},
         env,
         Action::Refuse,
         "",
         "",
         false,
         "goes with neither"},
        {{"--online", "http://h", "--name", "A", "--server", "http://s"},
         none,
         Action::Refuse,
         "",
         "",
         false,
         "--server goes with --submit"},
        {{"--daily"}, env, Action::Refuse, "", "", false, "--daily goes with --online"},
        {{"--daily", "--submit", "g.dcr", "--name", "A"},
         none,
         Action::Refuse,
         "",
         "",
         false,
         "--daily goes with --online"},
    };
    for (const OnlineCase& c : cases) {
        SCOPED_TRACE(shown(c.args));
        // Built here instead of through parse, which has no way to pass an environment.
        std::vector<const char*> argv{"dodgecrater"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Options o = parseOptions(static_cast<int>(argv.size()), argv.data(), c.env);
        // The refusal is printed on a mismatch, because it tells which rule turned the list down.
        EXPECT_EQ(o.action, c.action) << o.error;
        // With an environment but no --online, online and name must both come out empty: the
        // environment supplies values and does not start an online game.
        if (c.action == Action::Play) {
            EXPECT_EQ(o.online, c.online);
            EXPECT_EQ(o.name, c.name);
            EXPECT_EQ(o.daily, c.daily);
        }
        if (c.errorSays) {
            EXPECT_NE(o.error.find(c.errorSays), std::string::npos) << o.error;
            EXPECT_EQ(o.error.find('\n'), std::string::npos) << "one line";
        }
    }
}

// The help is searched for each option together with its placeholder, such as --record FILE or
// --online [URL], so a changed argument form shows up as well as a dropped option. An option added
// to the parser has to be added to this list by hand.
TEST(Options, HelpListsEveryOptionAndVersionNamesTheBuild) {
    const std::string help = usageText();
    for (const char* word :
         {"--fullscreen", "--window", "--record FILE", "--replay FILE", "--verify", "--json",
          "--follow", "--submit FILE", "--name NAME", "--server URL", "--online [URL]", "--daily",
          "DODGECRATER_SERVER", "--help", "--version", "mod.txt"}) {
        // find accepts the word anywhere in the text, so order and layout of the help stay free.
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
    // The number itself is compared with the build's in the end-to-end run.
    EXPECT_TRUE(
        std::regex_match(versionText(), std::regex("dodgecrater [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << versionText();
}

} // namespace

namespace {

// --watch takes the address of a run on a server (any prefix before /api/runs/ID), and
// goes with nothing that records, replays or checks.
TEST(Options, WatchTakesARunsAddressAndNothingThatRecordsOrReplays) {
    // A run's ID is 32 lower-case hexadecimal digits; the refused addresses below vary its length,
    // case and letters one at a time.
    const std::string id(32, 'a');
    const std::string run = "http://127.0.0.1:8080/api/runs/" + id;
    // Accepted although the scheme is in capitals and a path stands before /api/runs: neither is a
    // reason to refuse.
    const std::string prefixed = "HTTPS://example.org/board/api/runs/" + id;
    const std::string ids[] = {run + "/recording",
                               "http://h/api/runs/" + id.substr(1),
                               "http://h/api/runs/" + std::string(32, 'A'),
                               "http://h/api/runs/x" + id.substr(1),
                               "http://h/replays/1.dcr",
                               "ftp://h/api/runs/" + id,
                               "/api/runs/" + id,
                               run + "?token=1",
                               "http://h/runs/" + id,
                               "http://api/runs/" + id,
                               ""};
    // The rows hold pointers into run and prefixed, so those strings must be declared before the
    // table and stay unchanged while it is used.
    struct {
        std::vector<const char*> args;
        // Null here means that a refusal is expected. Such a row must set errorNames, which is
        // then used without a check for null.
        const char* watch;      // what o.watch holds when it is accepted
        const char* errorNames; // what the refusal says, or null
    } cases[] = {
        {{"--watch", run.c_str()}, run.c_str(), nullptr},
        {{"--window", "--watch", prefixed.c_str()}, prefixed.c_str(), nullptr},
        {{"--watch"}, nullptr, "--watch takes"},
        {{"--watch", run.c_str(), "--verify"}, nullptr, "--watch shows a run"},
        {{"--watch", run.c_str(), "--record", "a.dcr"}, nullptr, "--watch shows a run"},
        {{"--replay", "a.dcr", "--watch", run.c_str()}, nullptr, "--watch shows a run"},
        {{"--watch", run.c_str(), "--replay", "a.dcr", "--verify", "--follow"},
         nullptr,
         "--watch shows a run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(shown(c.args));
        const Options o = parse(c.args);
        if (c.watch) {
            EXPECT_EQ(o.action, Action::Play);
            // The address is kept exactly as given, capitals in the scheme included.
            EXPECT_EQ(o.watch, c.watch);
            EXPECT_TRUE(o.error.empty()) << o.error;
        } else {
            EXPECT_EQ(o.action, Action::Refuse);
            EXPECT_NE(o.error.find(c.errorNames), std::string::npos) << o.error;
            EXPECT_NE(o.error.find("--help"), std::string::npos) << o.error;
        }
    }
    // Kept apart from the table because each of these expects the same refusal, and the only thing
    // that varies is the address.
    for (const std::string& url : ids) {
        SCOPED_TRACE(url);
        const Options o = parse({"--watch", url.c_str()});
        EXPECT_EQ(o.action, Action::Refuse);
        // Checks the full form that the message shows, so a malformed address is answered with the
        // expected one and not with the message about options that do not go together.
        EXPECT_NE(o.error.find("--watch takes http(s)://HOST/api/runs/ID"), std::string::npos)
            << o.error;
    }
}

} // namespace
