// Running the intro on a host: power-on, the run, and every way out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/run/key_script.h"
#include "platform/machine/machine.h"

namespace host {

struct RunResult {
  int code = 0;             // the exit code
  std::string finalScreen;  // the final text screen, for stdout
};

// Powers `machine` on with `host`, schedules `keys`, runs the intro to its
// end and cleans up whatever way it ended (music stopped, our temporary
// file removed). The machine stays as the run left it: it must outlive the
// host that makes it real, which may still show or play it until it is
// finished (an audio device, the terminal's last screen).
RunResult RunIntroOn(pc::Machine& machine, pc::Host& host, std::vector<pc::ScriptedKey> keys = {});
// The same on a machine of its own, gone at the end of the run: for a host
// that uses the machine only while it runs (headless, a recording, the
// browser), never for one with an audio device or a writer thread.
RunResult RunIntroOn(pc::Host& host, std::vector<pc::ScriptedKey> keys = {});

// The final text screen, rows 1 up to the row above the cursor (up to the
// cursor's row when the cursor stands behind text), in UTF-8; empty when
// the screen is not in text mode.
std::string FinalTextScreen(const pc::Vga& vga);

}  // namespace host
