// Converts a Hershey font (.jhf, read with libhersheyfont) into the program's
// own stroked-font image (layout in src/platform/graph_font.h): font "TRIP",
// number 1, codes 32..126.
//
//   make_font <font.jhf> <out.fnt>
//
// libhersheyfont hands out every glyph with x measured from its left edge
// and y up from the baseline, which is what the image stores. For the Roman
// Triplex face a capital reaches 21 units above the baseline and a
// descender 7 below it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <hersheyfont.h>
}

#include "platform/crc32.h"
#include "platform/stroke_font.h"

namespace {

constexpr int kFirstCode = 32;
constexpr int kLastCode = 126;
constexpr int kAscent = 21;
constexpr int kDescent = 7;

struct Point {
  int x, y;
};

void Put16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "make_font: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_font <font.jhf> <out.fnt>\n");
    return 2;
  }
  hershey_font* hf = hershey_jhf_font_load(argv[1]);
  if (!hf) return Fail(std::string("cannot read ") + argv[1]);

  struct Glyph {
    int advance = 0;
    int strokes = 0;
    std::size_t offset = 0;
  };
  std::vector<Glyph> glyphs;
  std::vector<uint8_t> strokeData;
  int status = 0;

  for (int code = kFirstCode; code <= kLastCode && status == 0; ++code) {
    const hershey_glyph* g = hershey_font_glyph(hf, static_cast<unsigned char>(code));
    Glyph out;
    out.advance = g->width;
    out.offset = strokeData.size();
    if (g->width > 255) status = Fail("glyph too wide for code " + std::to_string(code));
    for (const hershey_path* p = g->paths; p && status == 0; p = p->next) {
      // A stroke holds at most 255 points; longer paths continue in a new
      // stroke that starts where the previous one ended.
      std::vector<Point> points;
      for (unsigned i = 0; i < p->nverts; ++i) points.push_back({p->verts[i].x, p->verts[i].y});
      std::size_t start = 0;
      while (start < points.size()) {
        const std::size_t end = std::min(points.size(), start + 255);
        strokeData.push_back(static_cast<uint8_t>(end - start));
        for (std::size_t i = start; i < end; ++i) {
          if (points[i].x < -128 || points[i].x > 127 || points[i].y < -128 || points[i].y > 127)
            status = Fail("coordinate out of range in code " + std::to_string(code));
          strokeData.push_back(static_cast<uint8_t>(static_cast<int8_t>(points[i].x)));
          strokeData.push_back(static_cast<uint8_t>(static_cast<int8_t>(points[i].y)));
        }
        ++out.strokes;
        if (end == points.size()) break;
        start = end - 1;
      }
    }
    if (out.strokes > 255) status = Fail("too many strokes in code " + std::to_string(code));
    glyphs.push_back(out);
  }
  hershey_font_free(hf);
  if (status != 0) return status;
  if (strokeData.size() > 0xFFFF) return Fail("stroke data exceeds 64 KiB");

  namespace fi = pc::fontimage;
  std::vector<uint8_t> image(fi::kMagic.begin(), fi::kMagic.end());
  image.push_back(fi::kVersion);
  for (char c : std::string_view("TRIP")) image.push_back(static_cast<uint8_t>(c));
  image.push_back(1);  // font number
  image.push_back(static_cast<uint8_t>(kFirstCode));
  image.push_back(static_cast<uint8_t>(glyphs.size()));
  image.push_back(static_cast<uint8_t>(kAscent));
  image.push_back(static_cast<uint8_t>(kDescent));
  Put16(image, static_cast<unsigned>(strokeData.size()));
  for (const Glyph& g : glyphs) {
    image.push_back(static_cast<uint8_t>(g.advance));
    image.push_back(static_cast<uint8_t>(g.strokes));
    Put16(image, static_cast<unsigned>(g.offset));
  }
  image.insert(image.end(), strokeData.begin(), strokeData.end());
  Put32(image, pc::Crc32(image));

  if (pc::ValidateFontImage(image) != 0) return Fail("the written image does not validate");

  FILE* f = std::fopen(argv[2], "wb");
  if (!f) return Fail(std::string("cannot write ") + argv[2]);
  const bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
  return (std::fclose(f) == 0 && ok) ? 0 : Fail("write failed");
}
