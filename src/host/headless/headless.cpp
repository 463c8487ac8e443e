#include "host/headless/headless.h"

#include <algorithm>

#include "base/output_file.h"
#include "host/record/capture_files.h"
#include "host/record/record_host.h"
#include "host/run/run.h"
#include "base/escape.h"

namespace host {

void HeadlessHost::OnRefresh(const pc::Vga& vga, int64_t index, int64_t time) {
  ++refreshes_;
  if (log_) log_->Write(index, time, pc::ScanOut(vga, index, *logPixels_), time);
}

std::vector<pc::ScriptedKey> EndingHeadless(std::vector<pc::ScriptedKey> keys) {
  int64_t last = 0;
  for (const auto& key : keys) last = std::max(last, key.time);
  keys.push_back({last + 30000 * pc::kMillisecond, 0x01, 0x1B, false});
  return keys;
}

Outcome RunHeadless(const std::string& captureDir, std::vector<pc::ScriptedKey> keys) {
  if (captureDir.empty()) {
    HeadlessHost host;
    RunResult result = RunIntroOn(host, std::move(keys));
    return {result.code, {}, std::move(result.finalScreen)};
  }
  std::error_code ec;
  base::MakeFolders(captureDir, ec);
  if (ec) return Failed(kExitIo, "cannot create " + base::Escaped(captureDir) + ": " + ec.message());
  // The capture is the whole run, every refresh and all of the sound.
  const std::unique_ptr<record::Sink> capture = record::OpenCaptureSink(captureDir);
  record::RecordHost host(*capture, record::Span{0, INT64_MAX}, PresentLog::FromEnvironment());
  RunResult result = RunIntroOn(host, std::move(keys));
  Outcome outcome{result.code, {}, std::move(result.finalScreen)};
  if (!capture->Finish()) {
    capture->Abandon();
    outcome.message = "the capture is incomplete: " + capture->fault().error;
    if (outcome.code == kExitOk || outcome.code == kExitIo) outcome.code = kExitIo;
  }
  return outcome;
}

}  // namespace host
