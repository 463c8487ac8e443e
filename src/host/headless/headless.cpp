#include "host/headless/headless.h"

#include <algorithm>
#include <array>
#include <fstream>

#include "host/common/image_files.h"
#include "platform/machine/scanout.h"
#include "platform/machine/sound.h"

namespace host {

namespace {
// Refreshes waiting for a worker: enough to ride out a slow file write,
// few enough to keep memory flat (about 70 KB each).
constexpr std::size_t kQueuedRefreshes = 32;
constexpr int kMaxWorkers = 4;
}  // namespace

HeadlessHost::HeadlessHost(std::string captureDir) : dir_(std::move(captureDir)), jobs_(kQueuedRefreshes) {
  if (dir_.empty()) return;
  tsv_.reset(std::fopen((dir_ + "/frames.tsv").c_str(), "wb"));
  wav_ = std::make_unique<WavWriter>(dir_ + "/audio.wav", pc::sound::kSampleRate);
  if (!tsv_ || !wav_->Ok()) ok_ = false;
  const int workers = std::clamp(UsableCores(), 1, kMaxWorkers);
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

HeadlessHost::~HeadlessHost() { Finish(); }

void HeadlessHost::OnRefresh(const pc::Vga& vga, int64_t index, int64_t time) {
  ++refreshes_;
  if (dir_.empty()) return;
  jobs_.Push({std::make_unique<pc::Vga>(vga), index});
  if (tsv_ && std::fprintf(tsv_.get(), "%lld\t%lld\t%s\n", static_cast<long long>(index),
                           static_cast<long long>(time / pc::kMicrosecond),
                           vga.GraphicsMode() ? "graphics" : "text") < 0)
    ok_ = false;
}

void HeadlessHost::Work() {
  pc::ScanOutBuffer pixels;
  while (auto job = jobs_.Pop()) {
    const pc::Vga& vga = *job->vga;
    std::array<char, 32> name;
    std::snprintf(name.data(), name.size(), "/frame-%06lld", static_cast<long long>(job->index));
    const std::string base = dir_ + name.data();
    bool ok = true;
    // Graphics frames are kept as their pixel bytes with the DAC as palette;
    // the text picture as the monitor shows it, in its 16 colours.
    if (!vga.GraphicsMode()) {
      const pc::Picture picture = pc::ScanOut(vga, job->index, pixels);
      ok = WritePngFewColours(base + ".png", picture.width, picture.height, picture.pixels);
      std::ofstream txt(base + ".txt", std::ios::binary);
      txt << pc::TextRowsUtf8(vga, 25);
      ok = static_cast<bool>(txt) && ok;
    } else {
      std::array<uint8_t, 768> palette;
      for (int i = 0; i < 768; ++i) palette[i] = pc::Expand6(vga.dac[i]);
      ok = WritePngIndexed(base + ".png", 320, 200, vga.frame, palette);
    }
    if (!ok) ok_ = false;
  }
}

void HeadlessHost::OnAudio(std::span<const int16_t> samples) {
  if (wav_) wav_->Append(samples);
}

bool HeadlessHost::Finish() {
  if (dir_.empty() || finished_) return ok_;
  finished_ = true;
  jobs_.Close();
  for (auto& worker : workers_) worker.join();
  if (!tsv_ || std::fclose(tsv_.release()) != 0) ok_ = false;
  if (!wav_->Close()) ok_ = false;
  return ok_;
}

}  // namespace host
