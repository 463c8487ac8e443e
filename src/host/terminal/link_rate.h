// A link that carries so many bytes a second (a modem line, a capped SSH
// session): a frame goes out only when the link has carried the ones
// before it, so that nothing queues up behind it. The frames that come
// meanwhile are replaced by newer ones, never held: the machine's time
// never waits for the link.
#pragma once

#include <algorithm>
#include <cstdint>

namespace host::terminal {

class LinkRate {
 public:
  static constexpr int64_t kSecond = 1'000'000'000;

  // 0: a link as fast as the writes go.
  explicit LinkRate(int64_t bytesPerSecond = 0) : rate_(std::max<int64_t>(0, bytesPerSecond)) {}

  int64_t Rate() const { return rate_; }
  // When (steady ns) the link has carried everything sent so far.
  int64_t FreeAt() const { return rate_ > 0 ? freeAt_ : 0; }

  // `bytes` went out, starting at `now`.
  void Sent(int64_t bytes, int64_t now) {
    if (bytes <= 0) return;
    if (first_ < 0) first_ = now;
    total_ += bytes;
    const int64_t start = std::max(freeAt_, now);
    freeAt_ = rate_ > 0 ? start + Carry(bytes) : now;
  }

  // Bytes a second from the first byte sent to the time the link carried
  // the last, or 0 before anything went out.
  int64_t Reached(int64_t now) const {
    if (first_ < 0) return 0;
    const int64_t end = rate_ > 0 ? freeAt_ : now;
    const int64_t span = std::max<int64_t>(end - first_, kSecond / 1000);
    return static_cast<int64_t>(static_cast<double>(total_) * kSecond / static_cast<double>(span));
  }

 private:
  // The time the link takes for `bytes`, rounded up.
  int64_t Carry(int64_t bytes) const {
    return static_cast<int64_t>((static_cast<__int128>(bytes) * kSecond + rate_ - 1) / rate_);
  }

  int64_t rate_;
  int64_t freeAt_ = 0, first_ = -1, total_ = 0;
};

}  // namespace host::terminal
