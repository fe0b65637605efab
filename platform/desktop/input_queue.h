// The person's input as the desktop's widgets report it, kept in order until the platform
// takes it one piece at a time; each new piece wakes the wait for input.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include "front_end.h"

namespace plat::desktop {

class InputQueue {
  public:
    // Adds the input and wakes whoever waits for it.
    void push(UserInput input) {
        pending_.push_back(std::move(input));
        if (wake_)
            wake_();
    }
    // The oldest input not yet taken, if any.
    std::optional<UserInput> take() {
        if (pending_.empty())
            return std::nullopt;
        UserInput input = std::move(pending_.front());
        pending_.pop_front();  // (a typed text's buffer is wiped as it goes)
        return input;
    }
    bool empty() const { return pending_.empty(); }
    // What a push calls: the front-end ends its wait there.
    void setWake(std::function<void()> wake) { wake_ = std::move(wake); }
    // Forgets everything not yet taken.
    void clear() { pending_.clear(); }

  private:
    std::deque<UserInput> pending_;
    std::function<void()> wake_;
};

// The input for a button or menu item's command.
inline UserInput commandInput(FourCharCode command) {
    UserInput input;
    input.kind = UserInput::Kind::Command;
    input.command = command;
    return input;
}

// The input for a checkbox the person ticked or cleared.
inline UserInput valueInput(SInt32 controlId, SInt32 value) {
    UserInput input;
    input.kind = UserInput::Kind::SetValue;
    input.controlId = controlId;
    input.value = value;
    return input;
}

// The input for an alert button.
inline UserInput dismissInput(DialogItemIndex item) {
    UserInput input;
    input.kind = UserInput::Kind::DismissAlert;
    input.item = item;
    return input;
}

}  // namespace plat::desktop
