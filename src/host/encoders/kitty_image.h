// A picture in the kitty graphics protocol: the frame at its own size,
// zlib-compressed, scaled by the terminal into a block of cells. The first
// frame (and any frame after Invalidate) is sent whole; later frames edit
// the image in place, only the bands of rows that changed, so the terminal
// redraws one image and never shows it missing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace host::encoders {

class KittyImage {
 public:
  // The image `id` shown scaled into columns x rows cells, its top left at
  // the cursor. Without `edits` every change sends the image whole.
  KittyImage(int columns, int rows, int id = 1, bool edits = true)
      : columns_(columns), rows_(rows), id_(id), edits_(edits) {}

  // What the terminal shows is unknown (cleared, resized, overdrawn).
  void Invalidate() { shown_.clear(); }
  // Appends what brings the image to `pixels` (width x height of
  // 0xAARRGGBB); nothing when it shows that already. The cursor must be at
  // the image's top left for a whole image; it stays where it is.
  void Update(std::span<const uint32_t> pixels, int width, int height, std::string& out);

 private:
  void AppendRows(std::span<const uint32_t> pixels, int x, int y, int w, int h, std::string_view keys,
                  std::string& out);

  int columns_, rows_, id_;
  bool edits_;
  int width_ = 0, height_ = 0;
  std::vector<uint32_t> shown_;
  std::vector<uint8_t> rgb_, packed_;
  std::string encoded_;
};

// The kitty command that deletes every image, and its placements.
inline constexpr std::string_view kKittyDeleteAll = "\x1b_Ga=d,d=A,q=2\x1b\\";

}  // namespace host::encoders
