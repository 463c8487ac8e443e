// The music score: a readable text form of an HSC-Tracker module, compiled
// to the module's bytes. The score grammar is described at the top of
// assets/music.score; the layout of the module is platform/hsc_format.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/escape.h"

namespace hsc {

struct ScoreError {
  std::string file;
  int64_t line = 0;
  std::string message;
  // "file:line: message"
  std::string Text() const;
};

struct CompileResult {
  std::vector<uint8_t> module;  // empty when error is set
  std::optional<ScoreError> error;
};

// Compiles the score text; fileName only labels the error messages. A
// UTF-8 byte-order mark at the start is skipped.
CompileResult CompileScore(std::string_view text, std::string_view fileName);

// Outside text quoted in a message, on one line.
using base::Escaped;

}  // namespace hsc
