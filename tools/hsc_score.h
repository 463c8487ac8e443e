// The music score: a readable text form of an HSC-Tracker module, compiled
// to the module's bytes. The score grammar is described at the top of
// assets/music.score; this header is shared by the build tool and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hsc_format.h"

namespace hsc {

struct ScoreError {
  std::string file;
  int line = 0;
  std::string message;
  // "file:line: message"
  std::string Text() const;
};

struct CompileResult {
  std::vector<uint8_t> module;  // empty when error is set
  std::optional<ScoreError> error;
};

// Compiles the score text; fileName only labels the error messages.
CompileResult CompileScore(std::string_view text, std::string_view fileName);

}  // namespace hsc
