#include "host/common/run.h"

#include "driver/intro.h"
#include "platform/dos.h"
#include "platform/machine/scanout.h"
#include "platform/music.h"
#include "platform/power.h"
#include "platform/runtime.h"

namespace host {

int RunIntroOn(pc::Host& host, std::vector<pc::ScriptedKey> keys) {
  pc::PowerOn(&host);
  ResetIntroState();
  pc::machine.ScheduleKeys(std::move(keys));
  int code = 0;
  try {
    RunIntro();
  } catch (const HaltRequest& halt) {
    code = halt.code;
  }
  // The timer hook of the player must not outlive the program.
  HscStop();
  RemoveCreatedFiles();
  return code;
}

std::string FinalTextScreen() {
  const auto& vga = pc::machine.vga;
  if (vga.mode != 0x03) return {};
  // A run that ended in the middle of a line (a failed file step behind
  // the progress dots) keeps that line too.
  return pc::TextRowsUtf8(vga, vga.cursorRow + (vga.cursorColumn > 0 ? 1 : 0));
}

}  // namespace host
