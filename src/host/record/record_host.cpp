#include "host/record/record_host.h"

#include <algorithm>

#include "host/run/outcome.h"
#include "platform/machine/sound.h"

namespace host::record {

RecordHost::RecordHost(Sink& sink, const Span& span, std::unique_ptr<PresentLog> log)
    : sink_(sink),
      span_(span),
      firstSample_(pc::sound::SampleAt(span.from)),
      endSample_(pc::sound::SampleAt(span.to)),
      log_(std::move(log)),
      logPixels_(log_ ? std::make_unique<pc::ScanOutBuffer>() : nullptr) {}

void RecordHost::Attach(pc::HostInput& input) {
  input_ = &input;
  if (pc::sound::ChipListener* listener = sink_.Listener()) input.ListenToChip(listener);
}

void RecordHost::OnAudio(std::span<const int16_t> samples) {
  const int64_t at = position_;
  position_ += static_cast<int64_t>(samples.size());
  const int64_t from = std::max(at, firstSample_), to = std::min(position_, endSample_);
  if (to > from) sink_.Audio(samples.subspan(static_cast<std::size_t>(from - at), static_cast<std::size_t>(to - from)));
  EndIfBroken();
}

void RecordHost::OnRefresh(const pc::Vga& vga, int64_t index, int64_t time) {
  // On the virtual clock the wall time is the machine time.
  if (log_) log_->Write(index, time, pc::ScanOut(vga, index, *logPixels_), time);
  if (pc::RefreshStart(index + 1) > span_.from && time < span_.to) sink_.Frame(vga, index, time);
  EndIfBroken();
}

void RecordHost::EndIfBroken() {
  if (input_ && sink_.Broken()) input_->Quit(kExitIo);
}

}  // namespace host::record
