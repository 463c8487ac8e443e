// Placeholder picture until the generator lands.
#include <cstdio>
#include <vector>
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::vector<unsigned char> m(64778, 0);
  m[0] = 'R'; m[1] = 'I'; m[2] = 'X'; m[3] = '3'; m[4] = 64; m[5] = 1; m[6] = 200; m[8] = 0xAF;
  for (int i = 0; i < 256; ++i) { m[10 + 3 * i] = i / 4; m[11 + 3 * i] = i / 4; m[12 + 3 * i] = 63 - i / 4; }
  for (int p = 0; p < 64000; ++p) m[778 + p] = (p % 320 + p / 320) & 255;
  FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 1;
  std::fwrite(m.data(), 1, m.size(), f);
  return std::fclose(f) == 0 ? 0 : 1;
}
