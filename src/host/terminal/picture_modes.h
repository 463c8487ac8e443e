// How graphics mode goes to a terminal, from what it answered at start-up.
#pragma once

#include "host/terminal/answers.h"
#include "host/terminal/chafa_encoder.h"

namespace host::terminal {

struct PictureModes {
  Graphics graphics = Graphics::kSymbols;
  // Each frame between CSI ? 2026 h and l, so the terminal never shows
  // half of one.
  bool synchronized = false;
};

// `requested` as the user gave it (kAuto: what the terminal says it can
// show; anything it does not answer clearly is taken as not there).
PictureModes ChoosePictureModes(Graphics requested, const Answers& answers);

}  // namespace host::terminal
