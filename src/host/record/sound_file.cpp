// The sound of the part alone: WAV, FLAC, Opus or Vorbis.
#include <memory>

#include "host/record/av_export.h"
#include "host/record/progress.h"
#include "host/record/sinks.h"

namespace host::record {

namespace {

// The samples go straight into the encoder: it keeps up with the machine.
class SoundSink : public Sink {
 public:
  explicit SoundSink(const Part& part) : part_(part) {}

  bool Open() {
    const SoundKind kind = part_.kind == Kind::Wav    ? SoundKind::Wav
                           : part_.kind == Kind::Flac ? SoundKind::Flac
                           : part_.kind == Kind::Opus ? SoundKind::Opus
                                                      : SoundKind::Vorbis;
    return file_.Open(part_.options.path, kind);
  }

  bool WantsSound() const override { return true; }
  void Audio(std::span<const int16_t> samples) override { file_.Write(samples); }
  void Frame(const pc::Vga& /*vga*/, int64_t index, int64_t /*time*/) override {
    part_.progress.Update(TimeDone(part_.span, index), 0);
  }

  bool Finish() override { return file_.Finish(); }
  void Abandon() override { file_.Abandon(); }

  bool Broken() const override { return fault().failure != Failure::None; }
  const Fault& fault() const override { return file_.fault(); }

 private:
  Part part_;
  SoundFile file_;
};

}  // namespace

std::unique_ptr<Sink> OpenSoundSink(const Part& part, Fault& fault) {
  auto sink = std::make_unique<SoundSink>(part);
  if (sink->Open()) return sink;
  fault = sink->fault();
  return nullptr;
}

}  // namespace host::record
