// The front-end in force: chosen on first use (headless when ZANTREL_SCRIPT names a script,
// otherwise as the command line asks or the surroundings suggest: see chooseFrontEndKind), told
// to finish when the process ends.
#include "front_end.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "desktop/module_loader.h"
#include "drive_outcomes.h"
#include "headless/headless_front_end.h"
#include "terminal/terminal_front_end.h"
#include "toolbox/output_line_end.h"

namespace plat {

namespace {

FrontEnd* current = nullptr;
CommandLine::Display askedDisplay = CommandLine::Display::Automatic;
bool finished = false;
bool finishRegistered = false;

// The front-end gives the screen back first; standard output then ends its line, so that the
// drives' outcomes (one line each on standard error) start on lines of their own and are the
// last thing the person sees.
void finishOnce(int status) {
    if (current && !finished) {
        finished = true;
        current->finish(status);
        endOutputLine(stdout);
        printDriveOutcomes(stderr);
    }
}

// The process ends by returning from main or calling exit: the front-end restores what it
// borrowed, knowing the exit status.
void finishAtExit(int status, void*) {
    finishOnce(status);
}

void registerFinish() {
    if (finishRegistered)
        return;
    finishRegistered = true;
    on_exit(finishAtExit, nullptr);
}

[[noreturn]] void refuse(const std::string& message) {
    std::fprintf(stderr, "zantrel-unlock: %s\n", message.c_str());
    std::exit(2);
}

FrontEnd* chooseFrontEnd() {
    const char* script = std::getenv("ZANTREL_SCRIPT");
    FrontEndKind kind =
        chooseFrontEndKind(askedDisplay, script != nullptr, isatty(STDIN_FILENO), displayNamed());
    try {
        switch (kind) {
            case FrontEndKind::Headless:
                return makeHeadlessFrontEnd(script, std::getenv("ZANTREL_TRANSCRIPT"));
            case FrontEndKind::Desktop:
                return loadDesktopFrontEnd();
            case FrontEndKind::Terminal:
                break;
        }
        return makeTerminalFrontEnd();
    } catch (const std::runtime_error& e) {
        refuse(e.what());
    }
}

}  // namespace

void askForDisplay(CommandLine::Display display) {
    askedDisplay = display;
}

FrontEnd& frontEnd() {
    if (!current) {
        current = chooseFrontEnd();
        registerFinish();
    }
    return *current;
}

void installFrontEnd(FrontEnd* frontEnd) {
    delete current;
    current = frontEnd;
    finished = false;
    registerFinish();
}

void endProcess(int status) {
    wipeTypedTexts();
    finishOnce(status);
    std::fflush(stdout);
    std::_Exit(status);
}

}  // namespace plat
