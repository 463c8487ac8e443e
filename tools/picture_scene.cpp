#include "tools/picture_scene.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace picture {

namespace {

// --- small numeric helpers (basic operations only) ---------------------

double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

double SmoothStep(double e0, double e1, double v) {
  const double t = Clamp01((v - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb operator*(Rgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }
Rgb Mix(Rgb a, Rgb b, double t) { return a * (1 - t) + b * t; }

struct PathKey {
  double at;
  Rgb c;
};

Rgb Path(std::initializer_list<PathKey> keys, double t) {
  const PathKey* prev = keys.begin();
  if (t <= prev->at) return prev->c;
  for (const PathKey* k = keys.begin() + 1; k != keys.end(); ++k) {
    if (t <= k->at) return Mix(prev->c, k->c, (t - prev->at) / (k->at - prev->at));
    prev = k;
  }
  return prev->c;
}

// --- value noise -------------------------------------------------------

uint32_t HashInts(int x, int y, uint32_t seed) {
  uint32_t h = seed * 0x9E3779B1u;
  h ^= static_cast<uint32_t>(x) * 0x85EBCA77u;
  h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
  h ^= static_cast<uint32_t>(y) * 0xC2B2AE3Du;
  h = (h ^ (h >> 13)) * 0x297A2D39u;
  return h ^ (h >> 16);
}

double Lattice(int x, int y, uint32_t seed) { return (HashInts(x, y, seed) & 0xFFFFFF) / 16777215.0; }

double Fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

double ValueNoise(double x, double y, uint32_t seed) {
  const double fx = std::floor(x), fy = std::floor(y);
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  const double tx = Fade(x - fx), ty = Fade(y - fy);
  const double a = Lattice(ix, iy, seed), b = Lattice(ix + 1, iy, seed);
  const double c = Lattice(ix, iy + 1, seed), d = Lattice(ix + 1, iy + 1, seed);
  return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}

double Fbm(double x, double y, uint32_t seed, int octaves) {
  double sum = 0, amp = 0.5, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * ValueNoise(x, y, seed + 101u * static_cast<uint32_t>(o));
    norm += amp;
    amp *= 0.5;
    // Rotate-ish and scale the domain between octaves so the lattice does not line up.
    const double nx = x * 1.6 + y * 1.2, ny = -x * 1.2 + y * 1.6;
    x = nx + 17.3;
    y = ny + 9.1;
  }
  return sum / norm;
}

// --- the parts of the scene ----------------------------------------------

Rgb Background(double y) {
  return Path({{0, {0, 0, 2}}, {120, {2, 2, 9}}, {200, {1, 1, 5}}}, y);
}

// Fades the nebula out at the left edge (the screen shows picture columns
// 0..19 next to column 319 of the row above) and towards the right edge.
double EdgeFade(double x) { return SmoothStep(20, 70, x) * (1 - SmoothStep(270, 316, x)); }

Rgb Nebula(double x, double y, const QuasarPlace& q) {
  const double wx = x + 26 * (Fbm(x / 70, y / 70, 11, 3) - 0.5);
  const double wy = y + 26 * (Fbm(x / 70, y / 70, 12, 3) - 0.5);
  const double n = Fbm(wx / 64, wy / 48, 3, 5);
  const double ridge = 1 - std::abs(2 * Fbm(wx / 40, wy / 30, 5, 4) - 1);
  // A broad band from lower left towards the quasar and up to the top right.
  const double along = (x - q.x) * 0.80 - (y - q.y) * 0.60;
  const double across = (x - q.x) * 0.60 + (y - q.y) * 0.80 + along * along * 0.0012;
  const double band = 1 / (1 + across * across / 2600.0);
  double d = Clamp01((n - 0.40) * 2.4) * (0.55 + 0.45 * ridge * ridge) * band * EdgeFade(x);
  const double hue = Fbm(x / 90, y / 90, 7, 3);
  const Rgb violet{22, 7, 30}, blue{5, 15, 32}, pink{26, 6, 12};
  const double cool = SmoothStep(0.38, 0.62, hue);
  return Mix(violet, blue, cool) * d + pink * (d * d * (1 - cool));
}

struct Star {
  double x, y, bright;
  Rgb tint;
};

std::vector<Star> MakeStars() {
  Rng rng(0x51A5A21u);
  std::vector<Star> stars;
  for (int i = 0; i < 520; ++i) {
    Star s;
    s.x = 20 + static_cast<int>(rng.Unit() * 300);
    s.y = 1 + static_cast<int>(rng.Unit() * 198);
    const double u = rng.Unit();
    s.bright = 6 + 57 * u * u * u * u;
    s.tint = rng.Unit() < 0.25 ? Rgb{1.0, 0.9, 0.72} : Rgb{0.86, 0.9, 1.0};
    stars.push_back(s);
  }
  // Columns 0..19 show at the screen's right edge next to column 319 of the
  // row above: only a few faint stars there, so that edge stays dark but
  // does not look empty.
  for (int i = 0; i < 14; ++i) {
    Star s;
    s.x = static_cast<int>(rng.Unit() * 20);
    s.y = 1 + static_cast<int>(rng.Unit() * 198);
    s.bright = 5 + 7 * rng.Unit();
    s.tint = Rgb{0.86, 0.9, 1.0};
    stars.push_back(s);
  }
  return stars;
}

void AddStars(RgbImage& image) {
  int minX = 0;
  auto add = [&](int x, int y, Rgb c) {
    if (x < minX || x >= kWidth || y < 0 || y >= kHeight) return;
    Rgb& p = image[static_cast<std::size_t>(y * kWidth + x)];
    p = p + c;
  };
  for (const Star& s : MakeStars()) {
    const int x = static_cast<int>(s.x), y = static_cast<int>(s.y);
    minX = x >= 20 ? 20 : 0;  // the glow of a star in the window stays out of columns 0..19
    add(x, y, s.tint * s.bright);
    if (s.bright > 30) {
      const double glow = s.bright * 0.28;
      add(x - 1, y, s.tint * glow);
      add(x + 1, y, s.tint * glow);
      add(x, y - 1, s.tint * glow);
      add(x, y + 1, s.tint * glow);
    }
    if (s.bright > 50) {
      for (int k = 2; k <= 5; ++k) {
        const double spike = s.bright * 0.5 / (k * k * 0.5);
        add(x - k, y, s.tint * spike);
        add(x + k, y, s.tint * spike);
        add(x, y - k, s.tint * spike);
        add(x, y + k, s.tint * spike);
      }
    }
  }
}

// The hot end of the palette: crimson, orange, gold, pale yellow, white.
Rgb Heat(double t) {
  return Path({{0.00, {0, 0, 0}},
               {0.15, {14, 2, 7}},
               {0.32, {30, 6, 7}},
               {0.48, {46, 16, 5}},
               {0.62, {56, 32, 5}},
               {0.74, {60, 46, 9}},
               {0.84, {62, 57, 20}},
               {0.92, {63, 62, 40}},
               {1.00, {63, 63, 62}}},
              Clamp01(t));
}

Rgb JetColour(double t) {
  return Path({{0.00, {0, 0, 0}}, {0.35, {14, 10, 25}}, {0.65, {34, 30, 44}}, {0.85, {50, 46, 60}}, {1.0, {62, 61, 63}}},
              Clamp01(t));
}

// Disk tilt: its long axis rises 20 degrees to the right.
constexpr double kCos = 0.93969262078590838, kSin = 0.34202014332566873;
constexpr double kFlatten = 0.27;  // how edge-on the disk is seen

double RingNoise(double rho) { return ValueNoise(rho / 2.6, 0.5, 77); }

// Composites the quasar over what lies behind it (`under`): the glow and
// the disk hide the nebula as they brighten, the jets shine through.
Rgb Quasar(double x, double y, const QuasarPlace& q, Rgb under) {
  const double dx = x - q.x, dy = y - q.y;
  const double u = dx * kCos - dy * kSin;  // along the disk
  const double v = dx * kSin + dy * kCos;  // along the jets, positive down
  const double r2 = dx * dx + dy * dy;

  // The core and its glow.
  const double glow = 1.1 / (1 + r2 / 7.0) + 0.40 / (1 + r2 / 80.0) + 0.20 / (1 + r2 / 900.0);
  Rgb c = under * (1 - Clamp01(glow * 1.6)) + Heat(glow);

  // The accretion disk: rings, hotter inside, brighter on the approaching side.
  const double vv = v / kFlatten;
  const double rho = std::sqrt(u * u + vv * vv);
  if (rho > 3.0 && rho < 62) {
    const double edge = SmoothStep(3.0, 7, rho) * (1 - SmoothStep(30, 62, rho));
    const double beaming = 1 + 0.30 * u / (rho + 1);
    const double rings = 0.70 + 0.30 * RingNoise(rho);
    const double body = edge * beaming * rings * (0.30 + 0.70 / (1 + rho / 16));
    const double alpha = Clamp01(body * 1.8);
    const Rgb disk = Heat(0.42 + 0.56 * body);
    c = c * (1 - alpha) + Mix(c, disk, 0.85) * alpha + Heat(glow) * (0.25 * alpha);
  }

  // Two jets along the disk's axis, widening and knotted.
  const double a = std::abs(v);
  if (a > 1) {
    const double width = 1.5 + 0.11 * a;
    const double side = u / width;
    const double profile = 0.7 / ((1 + side * side) * (1 + side * side)) + 0.3 / (1 + side * side / 6);
    const double reach = 1 / (1 + a * a / 3600.0) * (1 - SmoothStep(80, 125, a));
    const double knots = 0.50 + 0.50 * ValueNoise(a / 7.0, v > 0 ? 3.5 : 9.5, 41);
    const double jet = 1.25 * profile * reach * knots * SmoothStep(1, 5, a);
    const double alpha = Clamp01(jet * 1.4);
    c = c * (1 - 0.7 * alpha) + JetColour(jet) * (0.7 * alpha) + JetColour(jet) * 0.3;
  }

  // A lens flare: a thin bright streak through the core, and a short one across.
  const double flareH = 0.85 / (1 + dx * dx / 700.0) / (1 + dy * dy / 0.30);
  const double flareV = 0.7 / (1 + dy * dy / 40.0) / (1 + dx * dx / 0.30);
  c = c + JetColour(flareH + flareV) * 0.9;
  return c;
}

double Dist2(const Rgb& a, const Colour6& b) {
  const double dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

}  // namespace

RgbImage RenderSpace(const QuasarPlace& quasar) {
  RgbImage image(static_cast<std::size_t>(kWidth * kHeight));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      Rgb c;
      if (x >= 20) {
        c = Quasar(px, py, quasar, Background(py) + Nebula(px, py, quasar));
      } else {
        // On the screen these columns continue column 319 of the row above,
        // so they carry on the quasar's faint outer glow from there; the
        // nebula has faded out before the right edge.
        c = Quasar(px + kWidth, py - 1, quasar, Background(py - 1));
      }
      image[static_cast<std::size_t>(y * kWidth + x)] = c;
    }
  AddStars(image);
  return image;
}

IndexImage Quantise(const RgbImage& image, const Palette& palette) {
  IndexImage out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    Rgb c = image[i];
    c.r = std::min(c.r, 63.0);
    c.g = std::min(c.g, 63.0);
    c.b = std::min(c.b, 63.0);
    double best = std::numeric_limits<double>::max();
    uint8_t pick = 0;
    for (uint8_t index : palette.scene) {
      const double d = Dist2(c, palette.colours[index]);
      if (d < best) {
        best = d;
        pick = index;
      }
    }
    out[i] = pick;
  }
  return out;
}

}  // namespace picture
