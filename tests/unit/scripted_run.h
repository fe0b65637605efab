// A scripted run inside a test: a fresh virtual clock, no timers or handlers left from
// earlier cases, and the headless front-end playing a script, whose end (end of script or an
// error) comes back as a RunEnded exception instead of ending the process.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "clock.h"
#include "front_end.h"
#include "headless/headless_front_end.h"
#include "toolbox/event_targets.h"
#include "toolbox/processes.h"
#include "toolbox/timers.h"
#include "ui_model.h"

namespace zt::test {

struct RunEnded {
    int status;
};

class ScriptedRun {
  public:
    explicit ScriptedRun(const std::string& script) {
        plat::installClock(plat::makeVirtualClock());
        plat::removeAllTimers();
        plat::removeAllEventHandlers();
        plat::setUtilityFront(true);
        path_ = ::testing::TempDir() + "transcript-" + std::to_string(::getpid()) + "-" +
                std::to_string(++count()) + ".txt";
        std::FILE* out = std::fopen(path_.c_str(), "w");
        EXPECT_NE(out, nullptr) << path_;
        plat::installFrontEnd(new plat::headless::HeadlessFrontEnd(
            plat::headless::parseScript(script),
            std::make_unique<plat::headless::Transcript>(out, true),
            [](int status) { throw RunEnded{status}; }));
    }

    ~ScriptedRun() {
        delete plat::ui().alert;  // an alert whose loop a RunEnded left
        plat::ui().alert = nullptr;
        plat::ui().stacking.clear();
        std::remove(path_.c_str());
    }

    // Runs the application event loop: 0 when it returned, else the status the run ended with.
    int runLoop() {
        try {
            RunApplicationEventLoop();
        } catch (const RunEnded& ended) {
            return ended.status;
        }
        return 0;
    }

    std::vector<std::string> transcript() const {
        std::ifstream in(path_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

  private:
    static int& count() {
        static int made = 0;
        return made;
    }
    std::string path_;
};

// A window in the interface model, with controls of the given kinds and IDs ('ZEF ').
inline plat::Window& addWindow(const std::string& name, bool visible,
                               std::vector<std::pair<SInt32, plat::ControlKind>> controls = {}) {
    auto window = std::make_unique<plat::Window>();
    window->name = name;
    window->visible = visible;
    for (auto [id, kind] : controls) {
        auto control = std::make_unique<plat::Control>();
        control->window = window.get();
        control->kind = kind;
        control->signature = FOUR_CHAR_CODE("ZEF ");
        control->id = id;
        window->controls.push_back(std::move(control));
    }
    plat::Window& added = *window;
    plat::ui().windows.push_back(std::move(window));
    if (visible)
        plat::ui().stacking.push_back(&added);
    return added;
}

}  // namespace zt::test
