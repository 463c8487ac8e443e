/*
 * Turns words set in Hershey stroke fonts into per-pixel maps of cover, ink and shadow. Each word
 * becomes a list of line segments in picture coordinates, and the pixels around it are classed by
 * their distance to the nearest segment: metal face, dark outline or neither. A second distance,
 * taken from a shifted point, gives the drop shadow. The words share the maps and are drawn in
 * list order, so a later face replaces an earlier one, while overlapping shadows keep the stronger
 * value.
 */
#include "tools/picture_logo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>

extern "C" {
#include <hersheyfont.h>
}

namespace picture {

namespace {

// One straight piece of a stroke in picture pixels, y downwards. Equal end points stand for a dot.
struct Segment {
  double x1, y1, x2, y2;
};

struct FontDeleter {
  void operator()(hershey_font* f) const { hershey_font_free(f); }
};
using FontPtr = std::unique_ptr<hershey_font, FontDeleter>;

double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Rises from 0 at e0 to 1 at e1, flat at both ends. The two edges must differ, because their
// difference is the divisor.
double SmoothStep(double e0, double e1, double v) {
  const double t = Clamp01((v - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

std::vector<Segment> Layout(const Word& w, hershey_font* font) {
  std::vector<Segment> segments;
  double pen = w.left;
  if (w.centre >= 0) {
    // Starts one gap short because the loop adds tracking after the last letter too.
    double width = -w.tracking;
    for (char ch : w.text) width += hershey_font_glyph(font, static_cast<unsigned char>(ch))->width * w.scaleX + w.tracking;
    pen = w.centre - width / 2;
  }
  for (char ch : w.text) {
    const hershey_glyph* g = hershey_font_glyph(font, static_cast<unsigned char>(ch));
    // Font y points up, so the shear moves points right in proportion to their height above the
    // baseline. At scaleY 1.78 and shear 0.22, a point 21 units up moves about 8.2 pixels.
    auto X = [&](double vx, double vy) { return pen + vx * w.scaleX + w.shear * vy * w.scaleY; };
    auto Y = [&](double vy) { return w.baseline - vy * w.scaleY; };
    for (const hershey_path* p = g->paths; p; p = p->next) {
      // A single vertex forms no pair for the loop below; without this its dot would vanish.
      if (p->nverts == 1) {
        const auto v = p->verts[0];
        segments.push_back({X(v.x, v.y), Y(v.y), X(v.x, v.y), Y(v.y)});
      }
      for (unsigned i = 0; i + 1 < p->nverts; ++i) {
        const auto a = p->verts[i], b = p->verts[i + 1];
        segments.push_back({X(a.x, a.y), Y(a.y), X(b.x, b.y), Y(b.y)});
      }
    }
    pen += g->width * w.scaleX + w.tracking;
  }
  return segments;
}

// Distance from (px, py) to the nearest segment, and the nearest point.
double Nearest(const std::vector<Segment>& segments, double px, double py, double& nx, double& ny) {
  double best = std::numeric_limits<double>::max();
  for (const Segment& s : segments) {
    // len is the squared length, so dividing the dot product by it gives the position along the
    // segment as 0..1. A dot has length 0 and takes t = 0.
    const double dx = s.x2 - s.x1, dy = s.y2 - s.y1, len = dx * dx + dy * dy;
    const double t = len > 0 ? Clamp01(((px - s.x1) * dx + (py - s.y1) * dy) / len) : 0;
    const double qx = s.x1 + t * dx, qy = s.y1 + t * dy;
    const double d = (px - qx) * (px - qx) + (py - qy) * (py - qy);
    if (d < best) {
      best = d;
      nx = qx;
      ny = qy;
    }
  }
  return std::sqrt(best);
}

// Position 0..1 along the metal's ramp for a pixel at height t within the
// capitals (0 at their top, 1 on the baseline), before bevelling. Both
// metals are drawn as a reflection: a sky that brightens down to a horizon
// a little below the middle, then a dark ground that brightens again.
constexpr double kHorizon = 0.56;

// The bevel, -1..1, shifts the ramp position by at most 0.30. Chrome splits its ramp at
// chromeHorizon, and clamping keeps sky and ground each within their own part.
uint8_t MetalInk(const Word& w, const Palette& palette, double t, double bevel) {
  if (w.metal == Word::Metal::Chrome) {
    const int sky = palette.chromeHorizon, ground = static_cast<int>(palette.chrome.size()) - sky;
    if (t < kHorizon) {
      const double s = Clamp01(t / kHorizon);
      const double pos = Clamp01(0.15 + 0.85 * s * s + 0.30 * bevel);
      return palette.chrome[static_cast<std::size_t>(std::lround(pos * (sky - 1)))];
    }
    const double s = Clamp01((t - kHorizon) / (1 - kHorizon));
    const double pos = Clamp01(0.05 + 0.9 * s + 0.30 * bevel);
    return palette.chrome[static_cast<std::size_t>(sky + std::lround(pos * (ground - 1)))];
  }
  const int n = static_cast<int>(palette.gold.size());
  double pos;
  // Gold uses the whole ramp on both sides: the position falls from 0.98 to 0.36 at the horizon,
  // then climbs from 0.22 to 0.92 on the baseline.
  if (t < kHorizon) {
    pos = 0.98 - 0.62 * Clamp01(t / kHorizon);
  } else {
    pos = 0.22 + 0.70 * Clamp01((t - kHorizon) / (1 - kHorizon));
  }
  pos = Clamp01(pos + 0.30 * bevel);
  return palette.gold[static_cast<std::size_t>(std::lround(pos * (n - 1)))];
}

}  // namespace

// Returns false when a font cannot be loaded; the maps then hold only the words drawn before it.
bool RenderLettering(const std::vector<Word>& words, const Palette& palette, const std::string& fontDir,
                     Lettering& out) {
  out.cover.assign(static_cast<std::size_t>(kWidth * kHeight), 0);
  out.shadow.assign(static_cast<std::size_t>(kWidth * kHeight), 0.0);
  std::map<std::string, FontPtr> fonts;
  // Light falls from the upper left.
  constexpr double kLightX = -0.70710678118654752, kLightY = -0.70710678118654752;
  constexpr double kShadowX = 3, kShadowY = 3;

  for (const Word& w : words) {
    // Words with the same face share one loaded font, freed when the map goes out of scope.
    auto& font = fonts[w.font];
    if (!font) {
      const std::string path = fontDir + "/" + w.font + ".jhf";
      font.reset(hershey_jhf_font_load(path.c_str()));
      if (!font) {
        std::fprintf(stderr, "make_picture: cannot read %s\n", path.c_str());
        return false;
      }
    }
    const std::vector<Segment> segments = Layout(w, font.get());
    // A word without strokes leaves these bounds inverted, so the pixel loops do not run.
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (const Segment& s : segments) {
      minX = std::min({minX, s.x1, s.x2});
      maxX = std::max({maxX, s.x1, s.x2});
      minY = std::min({minY, s.y1, s.y2});
      maxY = std::max({maxY, s.y1, s.y2});
    }
    const double pad = w.radius + 6;
    const int x0 = std::max(0, static_cast<int>(minX - pad)), x1 = std::min(kWidth - 1, static_cast<int>(maxX + pad));
    const int y0 = std::max(0, static_cast<int>(minY - pad)), y1 = std::min(kHeight - 1, static_cast<int>(maxY + pad));
    const double capTop = w.baseline - 21 * w.scaleY;
    const double outline = w.radius + 1.25;

    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const std::size_t i = static_cast<std::size_t>(y * kWidth + x);
        const double px = x + 0.5, py = y + 0.5;
        double nx = 0, ny = 0;
        const double d = Nearest(segments, px, py, nx, ny);
        double sx = 0, sy = 0;
        // Measuring from 3 pixels up and left puts the shadow 3 pixels down and right.
        const double ds = Nearest(segments, px - kShadowX, py - kShadowY, sx, sy);
        // For radius 2.6 the outline is 3.85, so the shadow holds 0.78 up to distance 3.35 and
        // fades to 0 at 6.35.
        out.shadow[i] = std::max(out.shadow[i], 0.78 * (1 - SmoothStep(outline - 0.5, outline + 2.5, ds)));
        if (d <= w.radius) {
          double bevel = 0;
          if (d > 0) {
            // The cosine between the outward direction and the light: 1 on an upper-left edge, -1
            // on a lower-right one. On the stroke's centre line there is no direction, hence the
            // test for d > 0.
            const double facing = ((px - nx) * kLightX + (py - ny) * kLightY) / d;
            bevel = facing * SmoothStep(w.radius - 1.9, w.radius - 0.2, d);
          }
          const double t = (py - capTop) / (w.baseline - capTop);
          out.cover[i] = 2;
          out.ink[i] = MetalInk(w, palette, t, bevel);
        } else if (d <= outline && out.cover[i] == 0) {
          // Only empty pixels take the outline, so it never cuts into a face already drawn.
          out.cover[i] = 1;
          out.ink[i] = palette.logoShadow[0];
        }
      }
  }
  return true;
}

}  // namespace picture
