// The logo lettering: "QuaSaRiuM" in chrome and "BBS" in gold, built from
// Hershey glyph strokes thickened into bold italic letters with a dark
// outline, a bevel and a drop shadow.
#pragma once

#include <string>
#include <vector>

#include "tools/picture_palette.h"
#include "tools/picture_scene.h"

namespace picture {

struct Word {
  std::string text;
  std::string font;     // Hershey font name, e.g. "rowmant"
  double left = 0;      // x of the first glyph's origin
  double centre = -1;   // if not negative: centre the word on this x instead
  double baseline = 0;  // y of the baseline
  double scaleX = 1, scaleY = 1;  // pixels per font unit
  double shear = 0;     // italic slant: x shift per pixel of height
  double tracking = 0;  // extra pixels between glyphs
  double radius = 2;    // half the stroke thickness in pixels
  enum class Metal { Chrome, Gold } metal = Metal::Chrome;
};

// Coverage of the lettering, computed before the scene is quantised so the
// drop shadow can darken the scene beneath it.
struct Lettering {
  // Per pixel: 0 nothing, 1 outline, 2 letter body.
  std::vector<uint8_t> cover;
  // Per pixel: palette index for covered pixels.
  IndexImage ink{};
  // Per pixel: how much the drop shadow darkens the scene, 0..1.
  std::vector<double> shadow;
};

// Returns false (with a message on stderr) if a font cannot be read.
bool RenderLettering(const std::vector<Word>& words, const Palette& palette, const std::string& fontDir,
                     Lettering& out);

}  // namespace picture
