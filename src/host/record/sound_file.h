// Sound-only files (WAV, FLAC, Opus, Vorbis) written with FFmpeg's
// libraries.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "host/record/sink.h"

namespace host::record {

enum class SoundKind { Wav, Flac, Opus, Vorbis };

class SoundFile {
 public:
  SoundFile();
  ~SoundFile();
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  // Mono 16-bit samples at the machine's rate in; Opus is resampled to 48 kHz.
  bool Open(const std::string& path, SoundKind kind);
  bool Write(std::span<const int16_t> samples);
  bool Finish();
  // What was written removed (also done by the destructor).
  void Abandon();
  const Fault& fault() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host::record
