// Lossless animations (APNG, WebP) and sound-only files (WAV, FLAC,
// Opus, Vorbis) written with FFmpeg's libraries.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/record/frames.h"

namespace host::record {

enum class AnimationKind { Apng, Webp };
enum class SoundKind { Wav, Flac, Opus, Vorbis };

class AnimationFile : public FrameEncoder {
 public:
  AnimationFile();
  ~AnimationFile() override;  // an unfinished file is removed
  AnimationFile(const AnimationFile&) = delete;
  AnimationFile& operator=(const AnimationFile&) = delete;

  bool Open(const std::string& path, AnimationKind kind, int width, int height);
  // Its colours as RGB.
  bool Write(std::vector<uint8_t> pixels, const std::array<uint32_t, 256>& palette, int centiseconds) override;
  bool Finish() override;
  void Abandon() override;
  const Fault& fault() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int width_ = 0, height_ = 0;
};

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
