// The utility's command line, read at start-up (startup/) before the utility starts:
//
//   zantrel-unlock [--desktop | --terminal] [--device PATH]... [--master-password-file FILE]
//   zantrel-unlock --list [--json] [--device PATH]...
//   zantrel-unlock --help | --version
//
// Options may also be written --device=PATH and --master-password-file=FILE.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace plat {

struct CommandLine {
    enum class Action { Run, Help, Version };
    // The front-end asked for: none (chosen from the surroundings), the desktop, the terminal.
    enum class Display { Automatic, Desktop, Terminal };
    Action action = Action::Run;
    Display display = Display::Automatic;
    std::vector<std::string> devices;  // in the order given
    std::string masterPasswordFile;    // empty: none given
    bool list = false;                 // --list: print each drive's state and end
    bool json = false;                 // --json: the list as a JSON array
};

// A command line that cannot be used: what is wrong, for a person (the usage goes with it).
struct CommandLineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses argv[1..argc-1]. --help or --version (the first of them) wins over the other
// options, once the whole line has been checked; an unknown option, a missing or empty
// argument, a second --master-password-file, --desktop together with --terminal, --list together
// with --desktop, --terminal or --master-password-file, --json without --list and any operand
// are errors.
CommandLine parseCommandLine(int argc, const char* const* argv);

enum class FrontEndKind { Headless, Terminal, Desktop };

// Whether the surroundings name a graphical display: DISPLAY or WAYLAND_DISPLAY set and not empty.
bool displayNamed();

// The front-end a run gets: headless whenever a script is given; otherwise the one asked for;
// otherwise the terminal when standard input is one, else the desktop when there is a display
// (DISPLAY or WAYLAND_DISPLAY), else the terminal (which refuses to start without one).
FrontEndKind chooseFrontEndKind(CommandLine::Display asked, bool scripted, bool inputIsTerminal,
                                bool haveDisplay);

// The usage text, ending in a newline.
std::string usageText();
// "zantrel-unlock <version>", ending in a newline.
std::string versionText();

}  // namespace plat
