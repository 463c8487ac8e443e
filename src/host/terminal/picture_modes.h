// How graphics mode goes to a terminal, from what it answered at start-up.
#pragma once

#include <string_view>

#include "host/terminal/answers.h"
#include "host/encoders/chafa_encoder.h"

namespace host::terminal {

// The start and end of a synchronized update (mode 2026).
inline constexpr std::string_view kSyncBegin = "\x1b[?2026h", kSyncEnd = "\x1b[?2026l";

struct PictureModes {
  encoders::Graphics graphics = encoders::Graphics::kSymbols;
  // Each frame between CSI ? 2026 h and l, so the terminal never shows
  // half of one.
  bool synchronized = false;
  // Kitty images edited in place (animation frames) rather than sent whole
  // at each change: only kitty itself is known to take the edits; other
  // terminals that answer the graphics query may not (the picture would
  // stop at the first frame).
  bool kittyEdits = false;
};

// `requested` as the user gave it (kAuto: what the terminal says it can
// show; anything it does not answer clearly is taken as not there).
PictureModes ChoosePictureModes(encoders::Graphics requested, const Answers& answers);

}  // namespace host::terminal
