// The score compiler on any text: it never crashes, a module it accepts has
// the size its patterns give, and every error it gives is one line that
// cannot drive the terminal it is shown on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/hsc_format.h"
#include "score/compiler.h"

#include "one_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const hsc::CompileResult result = hsc::CompileScore(text, "fuzz.score");
  if (result.error) {
    const std::string message = result.error->Text();
    if (!OneLine(message)) std::abort();
    if (!result.module.empty()) std::abort();
  } else {
    const std::size_t patterns = result.module.size() - hsc::kPatternsOffset;
    if (result.module.size() < hsc::kPatternsOffset + hsc::kPatternSize || patterns % hsc::kPatternSize != 0 ||
        patterns / hsc::kPatternSize > hsc::kMaxPatterns)
      std::abort();
  }
  return 0;
}
