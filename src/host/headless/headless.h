// The headless host: no window and no audio device, the virtual clock,
// scripted keys and an optional capture of every refresh and of the sound.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/common/present_log.h"
#include "platform/machine/host.h"
#include "platform/machine/scanout.h"

namespace host {

class HeadlessHost : public pc::Host {
 public:
  // captureDir empty: no capture.
  explicit HeadlessHost(std::string captureDir = {});
  ~HeadlessHost() override;

  void OnRefresh(const pc::Vga& vga, int64_t index, int64_t time) override;
  // Sound is synthesised only for a capture.
  bool WantsSound() const override { return !dir_.empty(); }
  void OnAudio(std::span<const int16_t> samples) override;
  // Writes frames.tsv and audio.wav. False if any capture file failed.
  bool Finish();
  int64_t Refreshes() const { return refreshes_; }
  const std::vector<int16_t>& Audio() const { return audio_; }

 private:
  std::string dir_;
  std::string tsv_;
  std::vector<int16_t> audio_;
  int64_t refreshes_ = 0;
  bool ok_ = true;
  pc::ScanOutBuffer pixels_{};
  std::unique_ptr<PresentLog> log_ = PresentLog::FromEnvironment();
};

}  // namespace host
