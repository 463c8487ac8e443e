// Checks of the command line beyond what each option checks itself, and
// the standard streams the program's output depends on.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace host {

// A check for a number option: decimal digits only (no sign, no base
// prefix, no blanks), from lo to hi. Returns "" or the reason.
std::function<std::string(const std::string&)> DecimalIn(int lo, int hi);

// The reason the parsed options do not go together or an option's value is
// empty, or "" when they make sense.
std::string CheckCombinations(const CLI::App& app);

// A closed standard stream would hand its number to the next file opened,
// and the output meant for it would land there. Each closed one is put on
// /dev/null; returns whether stdout was closed.
bool ReserveStandardStreams();

// Writes the final text screen to stdout. False with `error` set when it
// could not be written completely. A closed pipe ends the program by
// SIGPIPE as usual.
bool PrintFinalScreen(const std::string& text, bool stdoutClosed, std::string& error);

}  // namespace host
