// Draws the intro's picture and writes it in the RIX3 layout: "RIX3",
// width 320, height 200, palette type 0AFh, storage type 0, 768 palette
// bytes of 6-bit components, then 64000 pixel bytes, row by row.
//
//   make_picture <out.rix>
//
// The picture: deep space with stars and a faint nebula, a quasar with a
// blazing pale-yellow core, a tilted accretion disk and two lavender jets,
// the logo "QuaSaRiuM" in chrome over "BBS" in gold, and the sysop's name
// in small chrome letters near the bottom. While the effects
// run the screen shows picture rows 30..160 from column 20 on, with
// columns 0..19 of the next row at its right edge; so everything that
// matters lies in that window and columns 0..19 stay dark.
//
// The output is the same at every build: fixed seeds, no clock, and only
// basic floating-point operations.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/picture_logo.h"
#include "tools/picture_palette.h"
#include "tools/picture_scene.h"

namespace {

constexpr const char* kHersheyDir = "/usr/share/hershey-fonts";

std::vector<picture::Word> LogoWords() {
  using picture::Word;
  // Every word is set in the same italic Roman face.
  constexpr const char* kFont = "rowmant";
  constexpr double kShear = 0.22;
  return {
      Word{.text = "QuaSaRiuM", .font = kFont, .left = 30, .baseline = 76, .scaleX = 1.34, .scaleY = 1.78,
           .shear = kShear, .tracking = 1.0, .radius = 2.6, .metal = Word::Metal::Chrome},
      Word{.text = "BBS", .font = kFont, .left = 40, .baseline = 150, .scaleX = 2.3, .scaleY = 2.45,
           .shear = kShear, .tracking = 2.0, .radius = 3.4, .metal = Word::Metal::Gold},
      // A line for the bottom of the picture, which only the melt at the end
      // shows whole.
      Word{.text = "SySoP: THe ZyPHeRo", .font = kFont, .centre = 170, .baseline = 188, .scaleX = 0.46,
           .scaleY = 0.50, .shear = kShear, .tracking = 0.6, .radius = 0.6, .metal = Word::Metal::Chrome},
  };
}

// A four-pointed sparkle of light on the metal: a white centre, long arms
// along the axes and short diagonal ones.
void Glint(picture::IndexImage& pixels, const picture::Ramp& white, int cx, int cy, int arm) {
  auto put = [&](int x, int y, int level) {
    if (x < 20 || x >= picture::kWidth || y < 0 || y >= picture::kHeight || level < 0) return;
    uint8_t& p = pixels[static_cast<std::size_t>(y * picture::kWidth + x)];
    const uint8_t ink = white[static_cast<std::size_t>(level)];
    // Only brighten: keep whichever of the two is lighter.
    if (std::find(white.begin(), white.end(), p) == white.end() ||
        std::find(white.begin(), white.end(), p) < std::find(white.begin(), white.end(), ink))
      p = ink;
  };
  const int top = static_cast<int>(white.size()) - 1;
  put(cx, cy, top);
  for (int k = 1; k <= arm; ++k) {
    const int level = top - (k * (top - 2)) / arm;
    put(cx - k, cy, level);
    put(cx + k, cy, level);
    put(cx, cy - k, level);
    put(cx, cy + k, level);
  }
  put(cx - 1, cy - 1, top - 3);
  put(cx + 1, cy - 1, top - 3);
  put(cx - 1, cy + 1, top - 3);
  put(cx + 1, cy + 1, top - 3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_picture <out.rix>\n");
    return 2;
  }
  const picture::Palette palette = picture::BuildPalette();
  const picture::QuasarPlace quasar;

  picture::RgbImage scene = picture::RenderSpace(quasar);
  picture::Lettering lettering;
  if (!picture::RenderLettering(LogoWords(), palette, kHersheyDir, lettering)) return 1;
  for (std::size_t i = 0; i < scene.size(); ++i) {
    const double keep = 1 - lettering.shadow[i];
    scene[i] = {scene[i].r * keep, scene[i].g * keep, scene[i].b * keep};
  }
  picture::IndexImage pixels = picture::Quantise(scene, palette);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    if (lettering.cover[i]) pixels[i] = lettering.ink[i];

  // Glints placed by eye on the letters' upper edges.
  Glint(pixels, palette.stars, 47, 44, 6);    // on the Q
  Glint(pixels, palette.stars, 290, 40, 5);   // the tip of the M
  Glint(pixels, palette.stars, 76, 101, 7);   // the first B
  Glint(pixels, palette.stars, 183, 104, 4);  // the S of BBS

  for (uint8_t p : pixels)
    if (p == picture::kBlackedOut) {
      std::fprintf(stderr, "make_picture: colour %d is blacked out by the effects\n", picture::kBlackedOut);
      return 1;
    }

  std::vector<uint8_t> rix = {'R', 'I', 'X', '3', 320 & 0xFF, 320 >> 8, 200, 0, 0xAF, 0};
  for (const picture::Colour6& c : palette.colours) {
    rix.push_back(c.r);
    rix.push_back(c.g);
    rix.push_back(c.b);
  }
  rix.insert(rix.end(), pixels.begin(), pixels.end());

  FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::fprintf(stderr, "make_picture: cannot write %s\n", argv[1]);
    return 1;
  }
  const bool ok = std::fwrite(rix.data(), 1, rix.size(), f) == rix.size();
  return (std::fclose(f) == 0 && ok) ? 0 : 1;
}
