#include "host/common/run.h"

#include <charconv>

#include "driver/intro.h"
#include "platform/dos.h"
#include "platform/machine/keys.h"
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

RunResult RunIntroOn(pc::Host& host, std::vector<pc::ScriptedKey> keys) {
  pc::Machine& machine = pc::PowerOn(&host);
  ResetIntroState();
  machine.ScheduleKeys(std::move(keys));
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

std::string FinalTextScreen(const pc::Vga& vga) {
  if (vga.mode != 0x03) return {};
  return pc::TextRowsUtf8(vga, vga.cursorRow);
}

std::optional<std::vector<pc::ScriptedKey>> ParseKeyScript(std::string_view script, std::string& error) {
  std::vector<pc::ScriptedKey> keys;
  while (!script.empty()) {
    const auto comma = script.find(',');
    const std::string_view item = script.substr(0, comma);
    script = comma == std::string_view::npos ? std::string_view{} : script.substr(comma + 1);
    const auto colon = item.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      error = "key script item \"" + std::string(item) + "\" is not MS:KEY";
      return std::nullopt;
    }
    int64_t ms = 0;
    const auto [end, ec] = std::from_chars(item.data(), item.data() + colon, ms);
    if (ec != std::errc{} || end != item.data() + colon || ms < 0) {
      error = "key script item \"" + std::string(item) + "\" has a bad time";
      return std::nullopt;
    }
    const auto press = pc::KeyPressForName(item.substr(colon + 1));
    if (!press) {
      error = "key script item \"" + std::string(item) + "\" names an unknown key";
      return std::nullopt;
    }
    const auto key = pc::BiosKeystroke(*press);
    if (!key) {
      error = "key script item \"" + std::string(item) + "\" is a key press that gives no keystroke";
      return std::nullopt;
    }
    keys.push_back({ms * pc::kMillisecond, key->scan, key->character, key->ctrlBreak});
  }
  return keys;
}

}  // namespace host
