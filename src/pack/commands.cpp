#include "pack/commands.h"

#include <cstdio>

#include "pack/files.h"
#include "pack/music.h"
#include "pack/pack.h"
#include "pack/text.h"
#include "platform/hsc_format.h"
#include "score/decompiler.h"

namespace pack {

namespace {

constexpr std::size_t kScoreMax = 1 << 20;

void Report(const std::string& line) { std::fprintf(stderr, "quasarium: %s\n", line.c_str()); }

std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

}  // namespace

int UsePack(const std::string& path) {
  LoadResult pack = LoadPack(path);
  if (!pack.content) {
    Report(pack.error);
    return kDataError;
  }
  UseContent(std::move(*pack.content));
  return 0;
}

int ExportPackCommand(const std::string& dir) {
  const std::string error = ExportPack(dir);
  if (!error.empty()) {
    Report(error);
    return kOutputError;
  }
  return 0;
}

int CompileScoreCommand(const std::string& in, const std::string& out) {
  const FileBytes score = ReadWholeFile(in, kScoreMax);
  if (!score.error.empty()) {
    Report(Printable(in) + ": " + score.error);
    return kDataError;
  }
  const MusicResult music = CompileScoreText(std::string(score.bytes.begin(), score.bytes.end()), in);
  if (!music.error.empty()) {
    Report(music.error);
    return kDataError;
  }
  if (const std::string error = WriteFileReplacing(out, music.module); !error.empty()) {
    Report(error);
    return kOutputError;
  }
  return 0;
}

int DecompileHscCommand(const std::string& in, const std::string& out) {
  const FileBytes module = ReadWholeFile(in, hsc::kPatternsOffset + hsc::kMaxPatterns * hsc::kPatternSize + 1,
                                         /*truncate=*/true);
  if (!module.error.empty()) {
    Report(Printable(in) + ": " + module.error);
    return kDataError;
  }
  if (module.truncated) {
    Report(Printable(in) + ": is " + std::to_string(module.fileSize) +
           " bytes, more than an HSC-Tracker module the player loads can hold");
    return kDataError;
  }
  const hsc::DecompileResult score = hsc::DecompileModule(module.bytes, Printable(in));
  if (score.error) {
    Report(Printable(in) + ": " + *score.error);
    return kDataError;
  }
  if (const std::string error = WriteFileReplacing(out, Bytes(score.score)); !error.empty()) {
    Report(error);
    return kOutputError;
  }
  for (const auto& loss : score.losses) Report("warning: " + Printable(in) + ": " + loss);
  return 0;
}

}  // namespace pack
