#include "command_line.h"

#include <cstdlib>
#include <optional>

#ifndef ZT_VERSION
#define ZT_VERSION "unknown"
#endif

namespace plat {

namespace {

// The value of option `name` at argv[index]: "--name=VALUE" or "--name VALUE" (index moves on).
std::optional<std::string> optionValue(const std::string& name, int argc, const char* const* argv,
                                       int& index) {
    std::string argument = argv[index];
    if (argument == name) {
        if (index + 1 >= argc)
            throw CommandLineError("option " + name + " needs an argument");
        std::string value = argv[++index];
        if (value.empty())
            throw CommandLineError("option " + name + " needs a non-empty argument");
        return value;
    }
    if (argument.compare(0, name.size() + 1, name + "=") == 0) {
        std::string value = argument.substr(name.size() + 1);
        if (value.empty())
            throw CommandLineError("option " + name + " needs a non-empty argument");
        return value;
    }
    return std::nullopt;
}

// The list only reads the drives: it has no window, no password and nothing to erase.
void checkListOptions(const CommandLine& line) {
    if (line.json && !line.list)
        throw CommandLineError("option --json goes with --list");
    if (!line.list)
        return;
    if (line.display == CommandLine::Display::Desktop)
        throw CommandLineError(
            "option --list prints the drives and shows no window: --desktop "
            "does not go with it");
    if (line.display == CommandLine::Display::Terminal)
        throw CommandLineError(
            "option --list prints the drives and shows no window: --terminal "
            "does not go with it");
    if (!line.masterPasswordFile.empty())
        throw CommandLineError(
            "option --list only reads the drives: --master-password-file "
            "does not go with it");
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    std::optional<CommandLine::Action> early;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help") {
            early = early.value_or(CommandLine::Action::Help);
        } else if (argument == "--version") {
            early = early.value_or(CommandLine::Action::Version);
        } else if (argument == "--desktop" || argument == "--terminal") {
            auto display = argument == "--desktop" ? CommandLine::Display::Desktop
                                                   : CommandLine::Display::Terminal;
            if (line.display != CommandLine::Display::Automatic && line.display != display)
                throw CommandLineError("options --desktop and --terminal exclude each other");
            line.display = display;
        } else if (argument == "--list") {
            line.list = true;
        } else if (argument == "--json") {
            line.json = true;
        } else if (auto device = optionValue("--device", argc, argv, i)) {
            line.devices.push_back(*device);
        } else if (auto file = optionValue("--master-password-file", argc, argv, i)) {
            if (!line.masterPasswordFile.empty())
                throw CommandLineError("option --master-password-file given twice");
            line.masterPasswordFile = *file;
        } else if (argument.size() > 1 && argument[0] == '-') {
            throw CommandLineError("unknown option " + argument);
        } else {
            throw CommandLineError("unexpected argument " + argument);
        }
    }
    checkListOptions(line);
    if (early)
        line.action = *early;
    return line;
}

bool displayNamed() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return true;
    }
    return false;
}

FrontEndKind chooseFrontEndKind(CommandLine::Display asked, bool scripted, bool inputIsTerminal,
                                bool haveDisplay) {
    if (scripted)
        return FrontEndKind::Headless;
    if (asked == CommandLine::Display::Desktop)
        return FrontEndKind::Desktop;
    if (asked == CommandLine::Display::Terminal || inputIsTerminal || !haveDisplay)
        return FrontEndKind::Terminal;
    return FrontEndKind::Desktop;
}

std::string usageText() {
    return "Usage: zantrel-unlock [--desktop | --terminal] [--device PATH]...\n"
           "                      [--master-password-file FILE]\n"
           "       zantrel-unlock --list [--json] [--device PATH]...\n"
           "       zantrel-unlock --help | --version\n"
           "\n"
           "Unlocks or secure-erases drives that use the ATA security feature set behind a\n"
           "USB-to-ATA bridge.\n"
           "\n"
           "  --desktop                   show the utility in a window on the desktop\n"
           "  --terminal                  draw it on the terminal. Without either: the\n"
           "                              terminal when standard input is one, else a window\n"
           "                              when DISPLAY or WAYLAND_DISPLAY is set.\n"
           "  --device PATH               serve this whole disk (its block device, not a\n"
           "                              partition); repeat for more. Without it every USB\n"
           "                              disk whose password is set is served.\n"
           "  --master-password-file FILE the drive's master password, which secure erase\n"
           "                              needs: at most 32 bytes, one trailing newline\n"
           "                              dropped; only its owner may have access to FILE.\n"
           "  --list                      print each drive's security state, model, serial\n"
           "                              and capacity, one line a drive, and end; only\n"
           "                              IDENTIFY DEVICE is sent to a drive.\n"
           "  --json                      with --list: print them as a JSON array\n"
           "  --help                      show this text\n"
           "  --version                   show the version\n"
           "\n"
           "ZANTREL_MACHINE names a simulated machine instead of real drives; it cannot be\n"
           "combined with --device.\n";
}

std::string versionText() {
    return std::string("zantrel-unlock ") + ZT_VERSION + "\n";
}

}  // namespace plat
