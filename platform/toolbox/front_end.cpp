// The front-end in force: the one start-up chose and installed (startup/front_end_choice.h),
// or a test's own; told to finish when the process ends.
#include "front_end.h"

#include <cstdio>
#include <cstdlib>

#include "drive_outcomes.h"
#include "toolbox/output_line_end.h"

namespace plat {

namespace {

FrontEnd* current = nullptr;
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

}  // namespace

FrontEnd& frontEnd() {
    if (!current) {
        std::fputs("zantrel-unlock: no front-end was installed\n", stderr);
        std::abort();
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
