// Choosing and starting the front-end.
#include "startup/front_end_choice.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "desktop/module_loader.h"
#include "headless/headless_front_end.h"
#include "startup/start_refusal.h"
#include "terminal/terminal_front_end.h"

namespace startup {

plat::FrontEnd* chooseFrontEnd(plat::CommandLine::Display asked) {
    const char* script = std::getenv("ZANTREL_SCRIPT");
    plat::FrontEndKind kind = plat::chooseFrontEndKind(asked, script != nullptr,
                                                       isatty(STDIN_FILENO), plat::displayNamed());
    try {
        switch (kind) {
            case plat::FrontEndKind::Headless:
                return plat::makeHeadlessFrontEnd(script, std::getenv("ZANTREL_TRANSCRIPT"));
            case plat::FrontEndKind::Desktop:
                return plat::loadDesktopFrontEnd();
            case plat::FrontEndKind::Terminal:
                break;
        }
        return plat::makeTerminalFrontEnd();
    } catch (const std::runtime_error& e) {
        refuseStart(e.what());
    }
}

}  // namespace startup
