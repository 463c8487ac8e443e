// A picture as sixel images drawn from the frame's own colours: every
// pixel keeps its DAC entry as its colour register, nothing is quantised
// or dithered. The frame is scaled to the picture's size by repeating
// pixels. After the first frame only the cell rectangles that changed are
// drawn again, each a sixel image over the one the terminal shows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace host::encoders {

class SixelImage {
 public:
  // A picture of width x height pixels, its top left at cell (top, left);
  // cells of cellWidth x cellHeight pixels. With cells of unknown size (0)
  // every frame is drawn whole.
  SixelImage(int width, int height, int top, int left, int cellWidth, int cellHeight);

  // What the terminal shows is unknown (cleared, resized, overdrawn).
  void Invalidate() { shownIndices_.clear(); }
  // Appends what brings the picture to the frame `indices` (frameWidth x
  // frameHeight DAC entries) through `dac` (256 x red, green, blue, 6 bits).
  void Update(std::span<const uint8_t> indices, int frameWidth, int frameHeight, std::span<const uint8_t> dac,
              std::string& out);

 private:
  // One sixel image of the picture's pixels [x0, x1) x [y0, y1), placed
  // at the cursor.
  void AppendImage(int x0, int y0, int x1, int y1, std::string& out);

  int width_, height_, top_, left_, cellWidth_, cellHeight_;
  std::span<const uint8_t> indices_;
  std::span<const uint8_t> dac_;
  int frameWidth_ = 0;
  std::vector<int> sourceColumn_, sourceRow_;  // per picture pixel
  std::vector<uint8_t> shownIndices_, shownDac_;
  std::vector<uint8_t> bits_;  // per colour, per column of a band: its six pixels
  std::vector<int> first_, last_;  // per colour: the columns it has in the band
};

}  // namespace host::encoders
