#include "host/headless/headless.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "host/files/image_files.h"
#include "host/run/run.h"
#include "platform/escape.h"
#include "platform/machine/machine.h"
#include "platform/machine/scanout.h"
#include "platform/machine/sound.h"

namespace host {

namespace {
// Refreshes waiting for a worker: enough to ride out a slow file write,
// few enough to keep memory flat (about 70 KB each).
constexpr std::size_t kQueuedRefreshes = 32;
constexpr int kMaxWorkers = 4;

bool WriteText(const std::string& path, std::string_view text) {
  return WriteBytes(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}
}  // namespace

HeadlessHost::HeadlessHost(std::string captureDir) : dir_(std::move(captureDir)), jobs_(kQueuedRefreshes) {
  if (dir_.empty()) return;
  std::string error;
  errno = 0;
  if (tsvOut_.Begin(dir_ + "/frames.tsv", error)) tsv_.reset(std::fopen(tsvOut_.TemporaryPath().c_str(), "wb"));
  if (!tsv_) Fail(dir_ + "/frames.tsv");
  errno = 0;
  if (wavOut_.Begin(dir_ + "/audio.wav", error))
    wav_ = std::make_unique<WavWriter>(wavOut_.TemporaryPath(), pc::sound::kSampleRate);
  if (!wav_ || !wav_->Ok()) Fail(dir_ + "/audio.wav");
  const int workers = std::clamp(UsableCores(), 1, kMaxWorkers);
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

HeadlessHost::~HeadlessHost() { Finish(); }

void HeadlessHost::Fail(const std::string& path) {
  const int err = errno;
  std::lock_guard lock(errorMutex_);
  if (!ok_.exchange(false)) return;
  error_ = Escaped(path) + ": cannot be written: " + (err ? std::strerror(err) : "write error");
}

void HeadlessHost::OnRefresh(const pc::Vga& vga, int64_t index, int64_t time) {
  ++refreshes_;
  if (log_) log_->Write(index, time, pc::ScanOut(vga, index, *logPixels_), time);
  if (dir_.empty()) return;
  if (ok_) {
    jobs_.Push({std::make_unique<pc::Vga>(vga), index});
    errno = 0;
    if (std::fprintf(tsv_.get(), "%lld\t%lld\t%s\n", static_cast<long long>(index),
                     static_cast<long long>(time / pc::kMicrosecond), vga.GraphicsMode() ? "graphics" : "text") < 0)
      Fail(dir_ + "/frames.tsv");
  }
  // A capture with a hole is no capture: the run ends here.
  if (!ok_ && !quitRequested_ && input_) {
    quitRequested_ = true;
    input_->Quit(kCaptureFailed);
  }
}

void HeadlessHost::Work() {
  pc::ScanOutBuffer pixels;
  while (auto job = jobs_.Pop()) {
    if (!ok_) continue;  // the capture has failed: drain the queue
    const pc::Vga& vga = *job->vga;
    std::array<char, 32> name;
    std::snprintf(name.data(), name.size(), "/frame-%06lld", static_cast<long long>(job->index));
    const std::string base = dir_ + name.data();
    errno = 0;
    // Graphics frames are kept as their pixel bytes with the DAC as palette;
    // the text picture as the monitor shows it, in its 16 colours.
    if (!vga.GraphicsMode()) {
      const pc::Picture picture = pc::ScanOut(vga, job->index, pixels);
      if (!Write(base + ".png", [&](const std::string& p) {
            return WritePngFewColours(p, picture.width, picture.height, picture.pixels);
          }))
        continue;
      Write(base + ".txt", [&](const std::string& p) { return WriteText(p, pc::TextRowsUtf8(vga, 25)); });
    } else {
      std::array<uint8_t, 768> palette;
      for (int i = 0; i < 768; ++i) palette[i] = pc::Expand6(vga.dac[i]);
      Write(base + ".png", [&](const std::string& p) {
        return WritePngIndexed(p, pc::kScreenWidth, pc::kScreenHeight, vga.frame, palette);
      });
    }
  }
}

void HeadlessHost::OnAudio(std::span<const int16_t> samples) {
  if (!wav_ || !ok_) return;
  errno = 0;
  wav_->Append(samples);
  if (!wav_->Ok()) Fail(dir_ + "/audio.wav");
}

bool HeadlessHost::Finish() {
  if (dir_.empty() || finished_) return ok_;
  finished_ = true;
  jobs_.Close();
  for (auto& worker : workers_) worker.join();
  std::string error;
  errno = 0;
  if (tsv_ && std::fclose(tsv_.release()) != 0) Fail(dir_ + "/frames.tsv");
  if (ok_ && !tsvOut_.Finish(error)) Failed(error);
  errno = 0;
  if (wav_ && !wav_->Close()) Fail(dir_ + "/audio.wav");
  if (ok_ && !wavOut_.Finish(error)) Failed(error);
  return ok_;
}

bool HeadlessHost::Write(const std::string& path, const std::function<bool(const std::string&)>& write) {
  const std::string error = base::WriteOutput(path, write);
  if (!error.empty()) Failed(error);
  return error.empty();
}

void HeadlessHost::Failed(const std::string& message) {
  std::lock_guard lock(errorMutex_);
  if (!ok_.exchange(false)) return;
  error_ = message;
}

std::vector<pc::ScriptedKey> EndingHeadless(std::vector<pc::ScriptedKey> keys) {
  int64_t last = 0;
  for (const auto& key : keys) last = std::max(last, key.time);
  keys.push_back({last + 30000 * pc::kMillisecond, 0x01, 0x1B, false});
  return keys;
}

Outcome RunHeadless(const std::string& captureDir, std::vector<pc::ScriptedKey> keys) {
  if (!captureDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(captureDir, ec);
    if (ec) return Failed(kExitIo, "cannot create " + Escaped(captureDir) + ": " + ec.message());
  }
  HeadlessHost host(captureDir);
  RunResult result = RunIntroOn(host, std::move(keys));
  Outcome outcome{result.code, {}, std::move(result.finalScreen)};
  if (!host.Finish()) {
    outcome.message = "the capture is incomplete: " + host.Error();
    if (outcome.code == kExitOk || outcome.code == HeadlessHost::kCaptureFailed) outcome.code = kExitIo;
  }
  return outcome;
}

}  // namespace host
