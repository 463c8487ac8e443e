// Compiles the music score into an HSC-Tracker module:
//   hsc_compile <score> <out.hsc>
// A bad score is reported as "file:line: message" with exit code 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "hsc_score.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: hsc_compile <score> <out.hsc>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot read the score\n";
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const hsc::CompileResult result = hsc::CompileScore(text, argv[1]);
  if (result.error) {
    std::cerr << result.error->Text() << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(result.module.data()), static_cast<std::streamsize>(result.module.size()));
  out.close();
  if (!out) {
    std::cerr << argv[2] << ": cannot write the module\n";
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
