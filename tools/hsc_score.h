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

// ---- Decompiler: a module back into a score (tools/hsc_decompile.cpp) ----
#include <span>

namespace hsc {

struct DecompileResult {
  std::string score;  // always a score the compiler accepts
  // What the score cannot write, each "where: what"; when empty, compiling
  // the score gives back the module byte for byte.
  std::vector<std::string> losses;
  // Set (and score empty) when the bytes are no HSC-Tracker module at all.
  std::optional<std::string> error;
};

// Turns the module's bytes into a readable score; sourceName labels the
// score's header comment.
DecompileResult DecompileModule(std::span<const uint8_t> module, std::string_view sourceName);

}  // namespace hsc
// ---- end of the decompiler's interface ----
