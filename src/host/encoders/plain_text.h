// The text screen for a caller whose terminal knows no ANSI codes (a BBS
// caller with ASCII emulation): plain characters, backspace and line ends
// only, as a teletype would print them. New characters on the cursor's
// line are appended (after backspaces over what changed), new lines begin
// with CR LF, a screen scrolled up goes on below, a cleared one starts on a
// fresh line. CP437's graphics characters are shown by their nearest ASCII.
#pragma once

#include <string>
#include <vector>

#include "platform/machine/vga.h"

namespace host::encoders {

class PlainText {
 public:
  // Appends what `vga` adds to what was printed so far; nothing for the
  // graphics mode.
  void Update(const pc::Vga& vga, std::string& out);

 private:
  std::vector<std::string> printed_;  // the rows as printed, from the top of the page
  int row_ = 0;                       // the printing position: row, and column (its length)
  bool started_ = false;
};

char AsciiFor(unsigned char cp437);

}  // namespace host::encoders
