// The input script of a headless run: one user action a line.
//
//   text <id> "<text>"    value <id> <n>    command "<code>"    alert <item>
//   activate              deactivate        wait <seconds>
//
// Texts are in double quotes with \" \\ and \n escapes; blank lines and lines starting with
// '#' are skipped. A line that does not parse becomes a Malformed action that says what is
// wrong with it, so that the run ends there when it gets that far.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "MacTypes.h"
#include "secure_text.h"

namespace plat::headless {

struct ScriptAction {
    enum class Kind { Text, Value, Command, Alert, Activate, Deactivate, Wait, Malformed };
    Kind kind = Kind::Malformed;
    int line = 0;                 // 1-based line number in the script
    SInt32 controlId = 0;         // Text, Value
    SecureText text;              // Text: may be a password
    SInt32 value = 0;             // Value
    FourCharCode command = 0;     // Command
    SInt16 item = 0;              // Alert
    std::uint64_t waitNanos = 0;  // Wait
    std::string problem;          // Malformed: the problem, never the line's text
};

// The actions of a script, in order, skipped lines left out.
std::vector<ScriptAction> parseScript(std::string_view script);

// One line (without its end of line); false when the line is blank or a comment.
bool parseScriptLine(std::string_view line, int number, ScriptAction& action);

}  // namespace plat::headless
