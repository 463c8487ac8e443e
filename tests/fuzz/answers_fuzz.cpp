// The terminal's answers at start-up on any bytes (a caller on a door can
// send anything): the parser never crashes or overflows, and what it reads
// is never negative.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/terminal/answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const host::terminal::Answers answers = host::terminal::ParseAnswers(bytes);
  if (answers.cellWidth < 0 || answers.cellHeight < 0 || answers.columns < 0 || answers.rows < 0) std::abort();
  host::terminal::SplitNumbers(bytes);
  return 0;
}
