#include "host/headless/headless.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "host/common/image_files.h"
#include "platform/machine/machine.h"
#include "platform/machine/scanout.h"
#include "platform/machine/sound.h"

namespace host {

HeadlessHost::HeadlessHost(std::string captureDir) : dir_(std::move(captureDir)) {}
HeadlessHost::~HeadlessHost() = default;

bool HeadlessHost::Check(bool written, const std::string& path) {
  if (written || !ok_) return written;
  ok_ = false;
  error_ = path + ": " + (errno ? std::strerror(errno) : "write error");
  return false;
}

namespace {
bool WriteText(const std::string& path, std::string_view text) {
  return WriteBytes(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}
}  // namespace

void HeadlessHost::OnRefresh(const pc::Vga& vga, int64_t index, int64_t time) {
  ++refreshes_;
  if (dir_.empty() || !ok_) return;
  errno = 0;
  Capture(vga, index, time);
  // A capture with a hole is no capture: the run ends here.
  if (!ok_ && machine_) machine_->RequestQuit(kCaptureFailed);
}

void HeadlessHost::Capture(const pc::Vga& vga, int64_t index, int64_t time) {
  std::array<char, 32> name;
  std::snprintf(name.data(), name.size(), "/frame-%06lld", static_cast<long long>(index));
  const std::string base = dir_ + name.data();
  // Graphics frames are kept as their pixel bytes with the DAC as palette;
  // the text picture as the monitor shows it.
  const bool text = !vga.GraphicsMode();
  if (text) {
    const pc::Picture picture = pc::ScanOut(vga, index, pixels_);
    if (!Check(WritePngRgb(base + ".png", picture.width, picture.height, picture.pixels), base + ".png")) return;
    if (!Check(WriteText(base + ".txt", pc::TextRowsUtf8(vga, 25)), base + ".txt")) return;
  } else {
    std::array<uint8_t, 768> palette;
    for (int i = 0; i < 768; ++i) palette[i] = pc::Expand6(vga.dac[i]);
    if (!Check(WritePngIndexed(base + ".png", pc::kScreenWidth, pc::kScreenHeight, vga.frame, palette), base + ".png"))
      return;
  }
  tsv_ += std::to_string(index) + "\t" + std::to_string(time / pc::kMicrosecond) + "\t" +
          (text ? "text" : "graphics") + "\n";
}

void HeadlessHost::OnAudio(std::span<const int16_t> samples) {
  if (!dir_.empty()) audio_.insert(audio_.end(), samples.begin(), samples.end());
}

bool HeadlessHost::Finish() {
  if (dir_.empty()) return true;
  if (!ok_) return false;
  errno = 0;
  if (Check(WriteText(dir_ + "/frames.tsv", tsv_), dir_ + "/frames.tsv"))
    Check(WriteWav(dir_ + "/audio.wav", pc::sound::kSampleRate, audio_), dir_ + "/audio.wav");
  return ok_;
}

}  // namespace host
