// Lossless animations (APNG, WebP) and sound-only files (WAV, FLAC,
// Opus, Vorbis) written with FFmpeg's libraries into a StagedFile.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace host::record {

enum class AnimationKind { Apng, Webp };
enum class SoundKind { Wav, Flac, Opus, Vorbis };

// A 256-colour picture: one palette index per pixel and its palette
// (0xFFRRGGBB).
struct IndexedPicture {
  int width = 0, height = 0;
  std::span<const uint8_t> pixels;
  std::span<const uint32_t, 256> palette;
};

class AnimationFile {
 public:
  AnimationFile();
  ~AnimationFile();  // an unfinished file is removed
  AnimationFile(const AnimationFile&) = delete;
  AnimationFile& operator=(const AnimationFile&) = delete;

  bool Open(const std::string& path, AnimationKind kind, int width, int height);
  // The next frame, shown for `centiseconds` (at least 1), its colours as
  // RGB.
  bool Write(const IndexedPicture& picture, int centiseconds);
  bool Finish();
  const std::string& error() const { return error_; }
  // Codec or library failure (exit 70) rather than the file system's (74).
  bool codecFailed() const { return codecFailed_; }

 private:
  struct Impl;
  bool Fail(bool codec, const std::string& what, int averror);
  bool Encode(bool flush);
  std::unique_ptr<Impl> impl_;
  std::string error_;
  bool codecFailed_ = false;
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
  const std::string& error() const { return error_; }
  bool codecFailed() const { return codecFailed_; }

 private:
  struct Impl;
  bool Fail(bool codec, const std::string& what, int averror);
  bool Encode(bool last);
  std::unique_ptr<Impl> impl_;
  std::string error_;
  bool codecFailed_ = false;
};

}  // namespace host::record
