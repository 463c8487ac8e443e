// A mono 16-bit PCM WAV written as the samples come: the header's sizes are
// filled in when the file is closed, so memory stays flat however long the
// sound runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace host {

class WavWriter {
 public:
  // Writes into `file`, which it closes (nullptr: a file that could not
  // be opened); Ok() says whether the header could be written.
  WavWriter(std::FILE* file, int sampleRate);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  void Append(std::span<const int16_t> samples);
  // Fills in the sizes and closes the file. False if any write failed.
  bool Close();
  bool Ok() const { return ok_; }
  int64_t Samples() const { return samples_; }

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  int sampleRate_;
  int64_t samples_ = 0;
  bool ok_ = false;
};

}  // namespace host
