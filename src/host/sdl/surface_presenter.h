// The monitor's picture in a window's own surface: scaled by whole dots
// (nearest neighbour) in plain C++, letterboxed at 4:3, and only the rows
// that changed since the last picture scaled and pushed to the display.
// This is the cheap way to the screen when the only OpenGL at hand is a
// software rasteriser, which would spend far more on scaling a texture.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <span>
#include <vector>

namespace host {

class SurfacePresenter {
 public:
  explicit SurfacePresenter(SDL_Window* window) : window_(window) {}

  // Shows a width x height picture of 0xAARRGGBB pixels. With `whole` every
  // row is scaled and pushed, changed or not. False (with SDL's error) if
  // the window has no surface.
  bool Present(std::span<const uint32_t> pixels, int width, int height, bool whole = false);
  // The window's size changed: its surface is taken again and the last
  // picture drawn whole.
  bool Resize();
  // The window was uncovered: its surface pushed again as it is.
  void Expose();

 private:
  bool TakeSurface();
  void Layout();
  void ScaleRow(const uint32_t* source, int y);

  SDL_Window* window_;
  SDL_Surface* surface_ = nullptr;
  bool laidOut_ = false;
  int width_ = 0, height_ = 0;     // of the picture the layout is for
  SDL_Rect box_{};                 // the 4:3 box in the surface
  std::vector<int> column_;        // source column of every box column
  std::vector<int> rowTop_;        // first surface row of every source row, and the end
  std::vector<uint32_t> shown_;    // the last picture shown
  std::vector<uint32_t> line_;     // one scaled row
  std::vector<SDL_Rect> rects_;
};

}  // namespace host
