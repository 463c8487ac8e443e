#include "tools/picture_palette.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace picture {

namespace {

// A colour path through key colours at positions 0..1000.
struct Key {
  int at;
  Colour6 c;
};

int RoundDiv(int num, int den) { return num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den)); }

Colour6 Sample(std::initializer_list<Key> keys, int at) {
  const Key* prev = keys.begin();
  for (const Key* k = keys.begin(); k != keys.end(); ++k) {
    if (k->at >= at) {
      if (k == keys.begin() || k->at == prev->at) return k->c;
      const int span = k->at - prev->at, into = at - prev->at;
      auto mix = [&](int a, int b) { return static_cast<uint8_t>(a + RoundDiv((b - a) * into, span)); };
      return {mix(prev->c.r, k->c.r), mix(prev->c.g, k->c.g), mix(prev->c.b, k->c.b)};
    }
    prev = k;
  }
  return prev->c;
}

class Builder {
 public:
  Builder() { used_[0] = used_[kBlackedOut] = true; }

  void Fix(uint8_t index, Colour6 c) {
    palette_.colours[index] = c;
    used_[index] = true;
  }

  // `count` colours sampled evenly along the path from position `from` to
  // `to`, each given a free entry.
  Ramp Add(std::initializer_list<Key> keys, int count, int from = 0, int to = 1000) {
    Ramp ramp;
    for (int i = 0; i < count; ++i) {
      const int at = count == 1 ? from : from + RoundDiv((to - from) * i, count - 1);
      const uint8_t index = Take();
      palette_.colours[index] = Sample(keys, at);
      ramp.push_back(index);
    }
    return ramp;
  }

  Palette& palette() { return palette_; }

 private:
  uint8_t Take() {
    while (next_ < 256 && used_[next_]) ++next_;
    if (next_ >= 256) {
      std::fprintf(stderr, "make_picture: palette full\n");
      std::exit(1);
    }
    used_[next_] = true;
    return static_cast<uint8_t>(next_++);
  }

  Palette palette_;
  std::array<bool, 256> used_{};
  int next_ = 1;
};

void Append(std::vector<uint8_t>& to, const Ramp& ramp) { to.insert(to.end(), ramp.begin(), ramp.end()); }

}  // namespace

Palette BuildPalette() {
  Builder b;

  // The bars' ten stripes, top to bottom: from almost white to warm gold.
  constexpr std::array<std::array<uint8_t, 2>, 10> kBars = {
      {{63, 58}, {63, 52}, {63, 46}, {62, 41}, {61, 36}, {60, 31}, {59, 27}, {58, 23}, {56, 19}, {54, 15}}};
  for (std::size_t i = 0; i < kBars.size(); ++i) b.Fix(kBarYellows[i], {kBars[i][0], kBars[i][0], kBars[i][1]});
  // The lower rows of the strip brighten again towards the bottom.
  constexpr std::array<std::array<uint8_t, 2>, 5> kStrip = {{{52, 12}, {55, 20}, {58, 28}, {61, 38}, {63, 46}}};
  for (std::size_t i = 0; i < kStrip.size(); ++i)
    b.Fix(kStripYellows[i], {kStrip[i][0], kStrip[i][0], kStrip[i][1]});
  // Greyish lavenders, light to dark down the strip; also the jets' body.
  for (std::size_t i = 0; i < kStripLavenders.size(); ++i) {
    const int r = 52 - RoundDiv(20 * static_cast<int>(i), 14);
    b.Fix(kStripLavenders[i], {static_cast<uint8_t>(r), static_cast<uint8_t>(r - 4), static_cast<uint8_t>(r + 10)});
  }

  Palette& p = b.palette();
  Append(p.scene, {0});
  for (uint8_t i : kBarYellows) p.scene.push_back(i);
  for (uint8_t i : kStripYellows) p.scene.push_back(i);
  for (uint8_t i : kStripLavenders) p.scene.push_back(i);

  // Deep space, black to midnight blue.
  Append(p.scene, b.Add({{0, {0, 0, 1}}, {1000, {4, 3, 14}}}, 8));
  // Nebula: violet, a cooler blue and a warm magenta, each from midnight blue up.
  Append(p.scene, b.Add({{0, {5, 3, 14}}, {1000, {30, 12, 40}}}, 16));
  Append(p.scene, b.Add({{0, {4, 5, 16}}, {1000, {10, 24, 44}}}, 12));
  Append(p.scene, b.Add({{0, {10, 4, 16}}, {1000, {46, 18, 40}}}, 12));
  // Between the violet and the blue.
  Append(p.scene, b.Add({{0, {5, 4, 16}}, {1000, {18, 15, 42}}}, 10));
  // Where warm glow meets the violet nebula, and the rim of the disk over it.
  Append(p.scene, b.Add({{0, {16, 6, 20}}, {1000, {50, 26, 30}}}, 8));
  Append(p.scene, b.Add({{0, {14, 5, 22}}, {500, {34, 12, 16}}, {1000, {52, 27, 10}}}, 8));
  // Stars: cool white and a few warm ones.
  p.stars = b.Add({{0, {8, 9, 18}}, {1000, {63, 63, 63}}}, 12);
  Append(p.scene, p.stars);
  Append(p.scene, b.Add({{0, {20, 16, 12}}, {1000, {63, 58, 48}}}, 5));
  // The quasar's glow and disk: crimson through orange to gold, continued by
  // the pale yellows above.
  Append(p.scene, b.Add({{0, {8, 1, 5}},
                          {200, {24, 4, 8}},
                          {400, {42, 12, 5}},
                          {600, {54, 27, 4}},
                          {800, {60, 43, 8}},
                          {1000, {62, 55, 18}}},
                         28));
  Append(p.scene, b.Add({{0, {63, 63, 60}}, {1000, {63, 63, 63}}}, 2));
  // The jets: dim violet up to the lavenders, then lavender white.
  Append(p.scene, b.Add({{0, {5, 3, 12}}, {1000, {30, 26, 40}}}, 8));
  Append(p.scene, b.Add({{0, {55, 52, 63}}, {1000, {62, 61, 63}}}, 4));

  // Logo chrome: a sky half from deep blue up to white, then a dark
  // horizon rising through bronze to pale sand.
  p.chrome = b.Add({{0, {4, 6, 20}}, {350, {16, 26, 48}}, {750, {40, 50, 62}}, {1000, {63, 63, 63}}}, 18);
  p.chromeHorizon = static_cast<int>(p.chrome.size());
  Append(p.chrome, b.Add({{0, {10, 6, 10}}, {300, {26, 16, 14}}, {700, {50, 38, 26}}, {1000, {63, 60, 52}}}, 16));
  // Gold for "BBS": dark bronze up to pale gold.
  p.gold = b.Add({{0, {12, 5, 2}}, {350, {36, 20, 4}}, {700, {58, 44, 10}}, {1000, {63, 62, 44}}}, 24);
  p.logoShadow = b.Add({{0, {0, 0, 2}}, {1000, {3, 2, 8}}}, 3);
  return p;
}

}  // namespace picture
