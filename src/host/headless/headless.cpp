#include "host/headless/headless.h"

#include <array>
#include <cstdio>
#include <fstream>

#include "host/common/image_files.h"
#include "platform/machine/scanout.h"
#include "platform/machine/sound.h"

namespace host {

HeadlessHost::HeadlessHost(std::string captureDir) : dir_(std::move(captureDir)) {}
HeadlessHost::~HeadlessHost() = default;

void HeadlessHost::OnRefresh(const pc::Vga& vga, int64_t index, int64_t time) {
  ++refreshes_;
  if (log_) log_->Write(index, time, pc::ScanOut(vga, index, pixels_), time);
  if (dir_.empty()) return;
  std::array<char, 32> name;
  std::snprintf(name.data(), name.size(), "/frame-%06lld", static_cast<long long>(index));
  const std::string base = dir_ + name.data();
  // Graphics frames are kept as their pixel bytes with the DAC as palette;
  // the text picture as the monitor shows it.
  const bool text = !vga.GraphicsMode();
  if (text) {
    const pc::Picture picture = pc::ScanOut(vga, index, pixels_);
    ok_ = WritePngRgb(base + ".png", picture.width, picture.height, picture.pixels) && ok_;
    std::ofstream txt(base + ".txt", std::ios::binary);
    txt << pc::TextRowsUtf8(vga, 25);
    ok_ = static_cast<bool>(txt) && ok_;
  } else {
    std::array<uint8_t, 768> palette;
    for (int i = 0; i < 768; ++i) palette[i] = pc::Expand6(vga.dac[i]);
    ok_ = WritePngIndexed(base + ".png", 320, 200, vga.frame, palette) && ok_;
  }
  tsv_ += std::to_string(index) + "\t" + std::to_string(time / pc::kMicrosecond) + "\t" +
          (text ? "text" : "graphics") + "\n";
}

void HeadlessHost::OnAudio(std::span<const int16_t> samples) {
  if (!dir_.empty()) audio_.insert(audio_.end(), samples.begin(), samples.end());
}

bool HeadlessHost::Finish() {
  if (dir_.empty()) return true;
  std::ofstream tsv(dir_ + "/frames.tsv", std::ios::binary);
  tsv << tsv_;
  ok_ = static_cast<bool>(tsv) && ok_;
  ok_ = WriteWav(dir_ + "/audio.wav", pc::sound::kSampleRate, audio_) && ok_;
  return ok_;
}

}  // namespace host
