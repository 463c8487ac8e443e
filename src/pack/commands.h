// The pack and score commands of the command line. Each prints its errors
// as one line on stderr and returns the exit code.
#pragma once

#include <string>

namespace pack {

inline constexpr int kDataError = 65;     // bad input (EX_DATAERR)
inline constexpr int kOutputError = 74;  // an output cannot be written (EX_IOERR), as for --export-assets

// --pack PATH: reads the pack and makes its content the intro's. 0 when
// the run may go on.
int UsePack(const std::string& path);
// --export-pack DIR
int ExportPackCommand(const std::string& dir);
// --compile-score IN OUT
int CompileScoreCommand(const std::string& in, const std::string& out);
// --decompile-hsc IN OUT: what the score cannot say goes to stderr, one
// line each, as a warning; the score is written all the same.
int DecompileHscCommand(const std::string& in, const std::string& out);

}  // namespace pack
