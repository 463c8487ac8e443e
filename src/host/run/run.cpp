#include "host/run/run.h"

#include <memory>

#include "driver/intro.h"
#include "host/process/signals.h"
#include "platform/dos.h"
#include "platform/machine/scanout.h"
#include "platform/music.h"
#include "platform/power.h"
#include "platform/runtime.h"

namespace host {

namespace {

// The program's last writes (the cursor, the preset row scan) come after
// its last refresh: let the monitor show the screen as it was left, in a
// refresh that draws a visible cursor, before the machine goes away.
// Switching off meanwhile only ends that wait.
void ShowFinalScreen(pc::Machine& machine) {
  try {
    machine.AdvanceToNextRefresh();
    const auto& vga = machine.vga;
    while (!vga.GraphicsMode() && !vga.CursorHidden() && !pc::CursorBlinkOn(machine.NextRefresh() - 1))
      machine.AdvanceToNextRefresh();
  } catch (const pc::PowerOff&) {
  }
}

}  // namespace

RunResult RunIntroOn(pc::Machine& machine, pc::Host& host, std::vector<pc::ScriptedKey> keys) {
  const pc::PoweredOn power(machine, host);
  ResetIntroState();
  machine.ScheduleKeys(std::move(keys));
  // A quit from outside ends this run; a process that must end on the spot
  // still stops the music and removes our file.
  const QuitTarget target(machine.input());
  const ExitCleanup cleanup([] {
    HscStop();
    RemoveCreatedFiles();
  });
  RunResult result;
  try {
    RunIntro();
  } catch (const HaltRequest& halt) {
    result.code = halt.code;
    ShowFinalScreen(machine);
  } catch (const pc::PowerOff& off) {
    result.code = off.code;
  }
  // The timer hook of the player must not outlive the program.
  HscStop();
  RemoveCreatedFiles();
  result.finalScreen = FinalTextScreen(machine.vga);
  return result;
}

RunResult RunIntroOn(pc::Host& host, std::vector<pc::ScriptedKey> keys) {
  const auto machine = std::make_unique<pc::Machine>();
  return RunIntroOn(*machine, host, std::move(keys));
}

std::string FinalTextScreen(const pc::Vga& vga) {
  if (vga.mode != 0x03) return {};
  // A run that ended in the middle of a line (a failed file step behind
  // the progress dots) keeps that line too.
  return pc::TextRowsUtf8(vga, vga.cursorRow + (vga.cursorColumn > 0 ? 1 : 0));
}

}  // namespace host
