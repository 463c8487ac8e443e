// Compiles the music score into an HSC-Tracker module:
//   hsc_compile <score> <out.hsc>
// A bad score is reported as "file:line: message", a file that cannot be
// read or written in one line too, each with exit code 1. The module takes
// its place only when it is complete; nothing else is ever removed.
#include <cstdio>

#include "score/score_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hsc_compile <score> <out.hsc>\n");
    return 2;
  }
  const std::string error = hsc::CompileScoreFile(argv[1], argv[2]);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
