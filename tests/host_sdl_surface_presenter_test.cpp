// The window's surface path: the picture scaled by whole dots into a 4:3
// box with black bars, and only changed rows drawn again. Runs on SDL's
// dummy video driver, whose window surface is plain memory.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "host/sdl/surface_presenter.h"

namespace {

struct LayoutCase {
  const char* name;
  int windowWidth, windowHeight;
  int pictureWidth, pictureHeight;
  SDL_Rect box;  // where the picture lands
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.pictureWidth << "x" << c.pictureHeight << " in " << c.windowWidth << "x" << c.windowHeight;
}

// A picture whose every dot is told apart by its value.
std::vector<uint32_t> Numbered(int width, int height, uint32_t salt = 0) {
  std::vector<uint32_t> p(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p[y * width + x] = 0xFF000000u | ((static_cast<uint32_t>(y) << 12 | x) ^ salt);
  return p;
}

class SurfacePathTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_Quit(); }
  void TearDown() override {
    if (window_) SDL_DestroyWindow(window_);
  }
  void Open(int w, int h) {
    window_ = SDL_CreateWindow("test", 0, 0, w, h, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
  }
  // The surface's dot at (x, y) as 0xFFRRGGBB.
  uint32_t At(int x, int y) const {
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    const auto* row = static_cast<const uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch;
    uint32_t v = 0;
    std::memcpy(&v, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
    Uint8 r, g, b;
    SDL_GetRGB(v, s->format, &r, &g, &b);
    return 0xFF000000u | r << 16 | g << 8 | b;
  }
  void Poke(int x, int y, uint32_t v) {
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    auto* row = static_cast<uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch;
    const uint32_t mapped = SDL_MapRGB(s->format, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    std::memcpy(row + static_cast<std::ptrdiff_t>(x) * 4, &mapped, 4);
  }
  SDL_Window* window_ = nullptr;
};

class SurfaceLayoutTest : public SurfacePathTest, public ::testing::WithParamInterface<LayoutCase> {};

// Every dot of the box shows the picture's dot that its position falls
// on; everything outside the box is black.
TEST_P(SurfaceLayoutTest, ScalesByWholeDotsIntoALetterboxedBox) {
  const LayoutCase& c = GetParam();
  Open(c.windowWidth, c.windowHeight);
  const auto picture = Numbered(c.pictureWidth, c.pictureHeight);
  host::SurfacePresenter presenter(window_);
  ASSERT_TRUE(presenter.Present(picture, c.pictureWidth, c.pictureHeight)) << SDL_GetError();
  int wrong = 0;
  for (int y = 0; y < c.windowHeight; ++y)
    for (int x = 0; x < c.windowWidth; ++x) {
      const bool inBox = x >= c.box.x && x < c.box.x + c.box.w && y >= c.box.y && y < c.box.y + c.box.h;
      uint32_t want = 0xFF000000u;
      if (inBox) {
        const int sx = (x - c.box.x) * c.pictureWidth / c.box.w, sy = (y - c.box.y) * c.pictureHeight / c.box.h;
        want = picture[sy * c.pictureWidth + sx];
      }
      if (At(x, y) != want && ++wrong <= 5) ADD_FAILURE() << "dot " << x << "," << y;
    }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SurfaceLayoutTest,
    ::testing::Values(LayoutCase{"GraphicsAtScale3", 960, 720, 320, 200, {0, 0, 960, 720}},
                      LayoutCase{"TextAtScale3", 960, 720, 720, 400, {0, 0, 960, 720}},
                      LayoutCase{"WideWindowPillarboxed", 1200, 500, 320, 200, {267, 0, 666, 500}},
                      LayoutCase{"TallWindowLetterboxed", 400, 700, 720, 400, {0, 200, 400, 300}},
                      LayoutCase{"SmallerThanThePicture", 200, 150, 720, 400, {0, 0, 200, 150}}),
    [](const auto& info) { return std::string(info.param.name); });

// A second picture redraws only its changed rows: dots scribbled on the
// surface over an unchanged row stay, the changed row is drawn anew.
TEST_F(SurfacePathTest, DrawsOnlyTheRowsThatChanged) {
  Open(960, 720);
  auto picture = Numbered(320, 200);
  host::SurfacePresenter presenter(window_);
  ASSERT_TRUE(presenter.Present(picture, 320, 200));
  Poke(5, 10, 0xFF123456);    // surface row 10: picture row 2, unchanged
  Poke(5, 360, 0xFF123456);   // surface row 360: picture row 100, about to change
  for (int x = 0; x < 320; ++x) picture[100 * 320 + x] = 0xFFABCDEF;
  ASSERT_TRUE(presenter.Present(picture, 320, 200));
  EXPECT_EQ(At(5, 10), 0xFF123456u) << "an unchanged row is left alone";
  EXPECT_EQ(At(5, 360), 0xFFABCDEFu) << "the changed row is drawn";
  // Whole: every row again.
  ASSERT_TRUE(presenter.Present(picture, 320, 200, true));
  EXPECT_EQ(At(5, 10), picture[2 * 320 + 1]);
  // A picture of another size (a mode switch) is drawn whole.
  Poke(5, 10, 0xFF123456);
  const auto text = Numbered(720, 400);
  ASSERT_TRUE(presenter.Present(text, 720, 400));
  EXPECT_EQ(At(5, 10), text[5 * 720 + 3]);
}

// After the window's size changes the last picture is drawn whole at the
// new size.
TEST_F(SurfacePathTest, RedrawsTheLastPictureAfterAResize) {
  Open(640, 480);
  const auto picture = Numbered(320, 200);
  host::SurfacePresenter presenter(window_);
  ASSERT_TRUE(presenter.Present(picture, 320, 200));
  SDL_SetWindowSize(window_, 800, 600);
  SDL_PumpEvents();
  ASSERT_TRUE(presenter.Resize()) << SDL_GetError();
  SDL_Surface* s = SDL_GetWindowSurface(window_);
  ASSERT_EQ(s->w, 800);
  EXPECT_EQ(At(799, 599), picture[199 * 320 + 319]);
  EXPECT_EQ(At(0, 0), picture[0]);
}

}  // namespace
