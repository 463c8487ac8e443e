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

#include "platform/escape.h"
#include "platform/hsc_format.h"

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
using ::Escaped;

// Compiles the score file `scorePath` into the module file `modulePath`.
// The module is written to a new temporary file beside modulePath and
// renamed into place only when complete; on any failure that temporary file
// is removed and nothing else is touched. Something other than a plain
// writable file at modulePath is refused. Returns "" or a one-line error
// ("file:line: message" for a bad score).
std::string CompileScoreFile(const std::string& scorePath, const std::string& modulePath);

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
