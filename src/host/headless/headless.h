// The headless host: no window and no audio device, the virtual clock,
// scripted keys and an optional capture of every refresh and of the sound.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/output_file.h"
#include "host/files/pipeline.h"
#include "host/files/wav_writer.h"
#include "host/run/outcome.h"
#include "host/run/present_log.h"
#include "platform/machine/host.h"
#include "platform/machine/host_input.h"
#include "platform/machine/scanout.h"

namespace host {

class HeadlessHost : public pc::Host {
 public:
  // captureDir empty: no capture.
  explicit HeadlessHost(std::string captureDir = {});
  ~HeadlessHost() override;

  void Attach(pc::HostInput& input) override { input_ = &input; }
  void OnRefresh(const pc::Vga& vga, int64_t index, int64_t time) override;
  // Sound is synthesised only for a capture.
  bool WantsSound() const override { return !dir_.empty(); }
  void OnAudio(std::span<const int16_t> samples) override;
  // Waits for the frames still being written and completes frames.tsv and
  // audio.wav. False if any capture file failed; the first failure also
  // ends the run (exit code kCaptureFailed) and stops the capture.
  bool Finish();
  // Why the capture failed: "FILE: cannot be written: REASON".
  const std::string& Error() const { return error_; }
  static constexpr int kCaptureFailed = kExitIo;
  int64_t Refreshes() const { return refreshes_; }

 private:
  // One refresh to write: the VGA as it was, copied, since the machine runs
  // on while the workers scan it out and compress it.
  struct Job {
    std::unique_ptr<pc::Vga> vga;
    int64_t index = 0;
  };
  void Work();
  // Records the first failure (errno says why) and stops the capture.
  void Fail(const std::string& path);
  // The capture has failed with `message` (one line, outside text escaped).
  void Failed(const std::string& message);
  // One file of the capture written whole by `write` through the output writer.
  bool Write(const std::string& path, const std::function<bool(const std::string&)>& write);

  std::string dir_;
  pc::HostInput* input_ = nullptr;
  int64_t refreshes_ = 0;
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // The streams are written into the output writer's temporary files and
  // put in place when the run ends.
  base::OutputWriter tsvOut_, wavOut_;
  std::unique_ptr<std::FILE, Closer> tsv_;
  std::unique_ptr<WavWriter> wav_;
  BoundedQueue<Job> jobs_;
  std::vector<std::thread> workers_;
  std::atomic<bool> ok_{true};
  bool quitRequested_ = false;
  bool finished_ = false;
  std::mutex errorMutex_;
  std::string error_;
  std::unique_ptr<PresentLog> log_ = PresentLog::FromEnvironment();
  std::unique_ptr<pc::ScanOutBuffer> logPixels_ = log_ ? std::make_unique<pc::ScanOutBuffer>() : nullptr;
};

// A headless run always ends: `keys` and Escape 30 s after the last of them
// (at 30 s without any; a no-op if the run is over by then).
std::vector<pc::ScriptedKey> EndingHeadless(std::vector<pc::ScriptedKey> keys);

// The intro headless with `keys`; with a capture into `captureDir` (made if
// missing) unless that is empty.
Outcome RunHeadless(const std::string& captureDir, std::vector<pc::ScriptedKey> keys);

}  // namespace host
