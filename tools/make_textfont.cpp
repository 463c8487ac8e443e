// Converts a PSF1 console font with a Unicode table (Debian's
// default8x16.psf.gz) into 256 glyphs of 16 bytes in code page 437 order:
//   make_textfont <font.psf.gz> <out.bin>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <vector>

#include "../src/platform/machine/cp437.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_textfont <font.psf.gz> <out.bin>\n";
    return 2;
  }
  // zlib passes data without a gzip header through unchanged, so an uncompressed .psf works too.
  gzFile gz = gzopen(argv[1], "rb");
  if (!gz) {
    std::cerr << "make_textfont: cannot open " << argv[1] << "\n";
    return 1;
  }
  std::vector<uint8_t> data;
  std::array<uint8_t, 65536> chunk{};
  int n;
  while ((n = gzread(gz, chunk.data(), chunk.size())) > 0) data.insert(data.end(), chunk.begin(), chunk.begin() + n);
  gzclose(gz);
  if (data.size() < 4 || data[0] != 0x36 || data[1] != 0x04) {
    std::cerr << "make_textfont: " << argv[1] << " is not a PSF1 font\n";
    return 1;
  }
  // Bit 0 of the mode selects 512 glyphs instead of 256, and bit 1 announces the Unicode table.
  const int mode = data[2], height = data[3];
  const int glyphs = (mode & 1) ? 512 : 256;
  if (height != 16 || !(mode & 2) || data.size() < 4u + glyphs * 16u) {
    std::cerr << "make_textfont: need an 8x16 font with a Unicode table\n";
    return 1;
  }
  // Unicode table: per glyph, code points until 0xFFFF; 0xFFFE starts sequences.
  std::map<char32_t, int> glyphOf;
  // The table follows the 4 header bytes and the bitmaps: at 4100 for 256 glyphs, at 8196 for 512.
  size_t pos = 4 + glyphs * 16;
  for (int g = 0; g < glyphs && pos + 1 < data.size(); ++g) {
    bool inSequence = false;
    while (pos + 1 < data.size()) {
      const char32_t u = data[pos] | (data[pos + 1] << 8);
      pos += 2;
      if (u == 0xFFFF) break;
      // A sequence describes several code points shown as one glyph, so everything from the first
      // 0xFFFE to the end of this glyph's entry is ignored.
      if (u == 0xFFFE) inSequence = true;
      // emplace keeps the first glyph listed for a code point; later duplicates change nothing.
      if (!inSequence) glyphOf.emplace(u, g);
    }
  }
  // Zero-filled, so code 0 and codes without a glyph stay blank.
  std::vector<uint8_t> out(256 * 16, 0);
  int missing = 0;
  for (int c = 0; c < 256; ++c) {
    char32_t u = pc::kCp437ToUnicode[c];
    if (c == 0) continue;  // code 0 is a blank cell
    auto it = glyphOf.find(u);
    if (it == glyphOf.end()) {
      ++missing;
      continue;
    }
    std::copy_n(data.begin() + 4 + it->second * 16, 16, out.begin() + c * 16);
  }
  // Up to 8 missing glyphs are accepted as blank cells; the ninth makes the conversion fail before
  // any output is opened.
  if (missing > 8) {
    std::cerr << "make_textfont: " << missing << " CP437 glyphs missing\n";
    return 1;
  }
  FILE* f = std::fopen(argv[2], "wb");
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    std::cerr << "make_textfont: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
