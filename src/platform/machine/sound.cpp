// The OPL2 card's output and the timer tick that drives the music player.
//
// Render pulls samples; on its way it runs every timer tick at its sample
// and applies the player's commands at theirs, so the sound depends only on
// the machine times of the calls, not on who pulls it or in what chunks.
// Render may run on another thread than the calls: commands pass through a
// small locked queue, and the status block is published through a sequence
// lock of atomics, so a reader always gets one tick's block whole.
#include "platform/machine/sound.h"

#include <adplug/nemuopl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/machine/sound_player.h"

namespace pc::sound {

namespace {

enum class CommandKind { kStart, kStop, kFade };

struct Command {
  CommandKind kind;
  int64_t sample;
  std::vector<uint8_t> module;
};

// Single writer (the renderer, under its lock), any number of readers.
class PublishedStatus {
 public:
  void Publish(const StatusBlock& block) {
    std::array<uint32_t, kWords> w;
    std::memcpy(w.data(), block.data(), block.size());
    const uint32_t s = sequence_.load();
    sequence_.store(s + 1);
    for (std::size_t i = 0; i < kWords; ++i) words_[i].store(w[i]);
    sequence_.store(s + 2);
  }

  StatusBlock Read() const {
    std::array<uint32_t, kWords> w;
    for (;;) {
      const uint32_t before = sequence_.load();
      if (before & 1) continue;
      for (std::size_t i = 0; i < kWords; ++i) w[i] = words_[i].load();
      if (sequence_.load() == before) break;
    }
    StatusBlock block;
    std::memcpy(block.data(), w.data(), block.size());
    return block;
  }

 private:
  static constexpr std::size_t kWords = kStatusSize / 4;
  std::atomic<uint32_t> sequence_{0};
  std::array<std::atomic<uint32_t>, kWords> words_{};
};

}  // namespace

class Card::Impl {
 public:
  Impl() : engine_(std::make_unique<CNemuopl>(kSampleRate), true) { status_.Publish(engine_.Status()); }

  void Post(Command c) {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(c));
  }

  StatusBlock ReadStatus() const { return status_.Read(); }

  int64_t Position() const { return positionPublished_.load(); }

  void Reset() {
    std::scoped_lock lock(renderMutex_, queueMutex_);
    queue_.clear();
    engine_.Reset();
    position_ = 0;
    positionPublished_.store(0);
    nextTick_ = 0;
    fading_ = false;
    gain_ = 1.0;
    status_.Publish(engine_.Status());
  }

  void Render(int16_t* out, std::size_t n) {
    std::lock_guard lock(renderMutex_);
    const int64_t end = position_ + static_cast<int64_t>(n);
    while (position_ < end) {
      const int64_t nextCommand = ApplyDueCommands();
      int64_t tickSample = TickSample(nextTick_);
      while (tickSample <= position_) {
        RunTick(tickSample);
        tickSample = TickSample(++nextTick_);
      }
      const int64_t until = std::min({end, tickSample, nextCommand});
      if (out) {
        Generate(out, static_cast<std::size_t>(until - position_), tickSample);
        out += until - position_;
      }
      position_ = until;
    }
    positionPublished_.store(position_);
  }

 private:
  // Applies the commands due at or before the current sample; returns the
  // sample of the next pending one.
  int64_t ApplyDueCommands() {
    for (;;) {
      Command c;
      {
        std::lock_guard lock(queueMutex_);
        if (queue_.empty()) return INT64_MAX;
        if (queue_.front().sample > position_) return queue_.front().sample;
        c = std::move(queue_.front());
        queue_.pop_front();
      }
      Apply(c);
    }
  }

  void Apply(const Command& c) {
    switch (c.kind) {
      case CommandKind::kStart:
        engine_.Start(c.module);
        fading_ = false;
        gain_ = 1.0;
        break;
      case CommandKind::kStop:
        engine_.Stop();
        fading_ = false;
        break;
      case CommandKind::kFade:
        if (!engine_.Playing()) break;
        // From the volume now to silence over the next 63 ticks.
        fading_ = true;
        fadeTicksLeft_ = kFadeTicks;
        fadeKnotSample_ = position_;
        fadeKnotGain_ = gain_;
        break;
    }
    status_.Publish(engine_.Status());
  }

  void RunTick(int64_t sample) {
    if (!engine_.Playing()) return;
    engine_.Tick();
    if (fading_ && fadeTicksLeft_ > 0) {
      fadeKnotGain_ = FadeTarget();
      fadeKnotSample_ = sample;
      gain_ = fadeKnotGain_;
      --fadeTicksLeft_;
    }
    status_.Publish(engine_.Status());
  }

  // The volume the fade reaches at its next tick.
  double FadeTarget() const {
    return fadeTicksLeft_ <= 1 ? 0.0 : fadeKnotGain_ * (fadeTicksLeft_ - 1) / fadeTicksLeft_;
  }

  void Generate(int16_t* out, std::size_t n, int64_t tickSample) {
    if (n == 0) return;
    engine_.Generate(out, n);
    if (!engine_.Playing()) return;
    if (!fading_) {
      if (kOutputGain != 1.0)
        for (std::size_t i = 0; i < n; ++i) out[i] = Scale(out[i], kOutputGain);
      return;
    }
    // During a fade the volume runs in a straight line from one tick's
    // value to the next.
    const double target = fadeTicksLeft_ > 0 ? FadeTarget() : 0.0;
    const double span = static_cast<double>(std::max<int64_t>(tickSample - fadeKnotSample_, 1));
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(position_ + static_cast<int64_t>(i) - fadeKnotSample_) / span;
      gain_ = fadeTicksLeft_ > 0 ? fadeKnotGain_ + (target - fadeKnotGain_) * t : 0.0;
      out[i] = Scale(out[i], kOutputGain * gain_);
    }
  }

  static int16_t Scale(int16_t s, double g) {
    const long v = std::lround(s * g);
    return static_cast<int16_t>(std::clamp<long>(v, -32768, 32767));
  }

  std::mutex renderMutex_;
  HscEngine engine_;
  int64_t position_ = 0;
  int64_t nextTick_ = 0;
  bool fading_ = false;
  int fadeTicksLeft_ = 0;
  int64_t fadeKnotSample_ = 0;
  double fadeKnotGain_ = 1.0;
  double gain_ = 1.0;
  std::atomic<int64_t> positionPublished_{0};

  mutable std::mutex queueMutex_;
  std::deque<Command> queue_;
  PublishedStatus status_;
};

Card::Card() : impl_(std::make_unique<Impl>()) {}
Card::~Card() = default;

void Card::Reset() { impl_->Reset(); }
void Card::Render(int16_t* out, std::size_t n) { impl_->Render(out, n); }
int64_t Card::Position() const { return impl_->Position(); }

void Card::PostStart(int64_t time, std::vector<uint8_t> module) {
  impl_->Post({CommandKind::kStart, SampleAt(time), std::move(module)});
}
void Card::PostStop(int64_t time) { impl_->Post({CommandKind::kStop, SampleAt(time), {}}); }
void Card::PostFade(int64_t time) { impl_->Post({CommandKind::kFade, SampleAt(time), {}}); }
StatusBlock Card::ReadStatus() const { return impl_->ReadStatus(); }

}  // namespace pc::sound
