// quasarium --record FILE: the intro headless on the virtual clock, written
// as one video file while it runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/record/record_options.h"
#include "host/run/outcome.h"
#include "platform/machine/machine.h"

namespace host::record {

// "WxH", both from 1 to 8192 (whether the kind of file takes it is for
// CheckOptions). Nothing, with `error` set, otherwise.
std::optional<std::pair<int, int>> ParseSize(std::string_view text, std::string& error);
// The options as a whole: the extension names a kind of file we write,
// the size and the part suit it. An error message, or empty.
std::string CheckOptions(const Options& options);

// Runs the intro with `keys` and records it. The exit code: the run's own,
// 130 or 143 when a signal ended it (what was recorded is kept), 74 when the
// file could not be written, 70 when a codec failed. Prints the progress
// and the summary line on stderr; a failure is the outcome's message.
Outcome RecordIntro(const Options& options, std::vector<pc::ScriptedKey> keys);

}  // namespace host::record
