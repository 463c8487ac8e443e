#include "platform/machine/machine.h"

#include <algorithm>
#include <cstring>


namespace pc {

Machine machine;

namespace {

// The default colours the BIOS loads for the 16 text attributes (the EGA
// palette), reached through the attribute controller's mapping.
constexpr std::array<uint8_t, 48> kEgaColours = {
    0,  0,  0,  0,  0,  42, 0,  42, 0,  0,  42, 42, 42, 0,  0,  42, 0,  42, 42, 21, 0,  42, 42, 42,
    21, 21, 21, 21, 21, 63, 21, 63, 21, 21, 63, 63, 63, 21, 21, 63, 21, 63, 63, 63, 21, 63, 63, 63};
constexpr std::array<uint8_t, 16> kAttributeToDac = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

constexpr uint16_t kKeyBufferStart = 0x1E;
constexpr uint16_t kKeyBufferEnd = 0x3E;

uint16_t Word(const std::array<uint8_t, 256>& bda, uint16_t offset) {
  return static_cast<uint16_t>(bda[offset] | (bda[offset + 1] << 8));
}
void SetWord(std::array<uint8_t, 256>& bda, uint16_t offset, uint16_t value) {
  bda[offset] = value & 0xFF;
  bda[offset + 1] = value >> 8;
}

Host& NullHost() {
  static Host host;
  return host;
}

}  // namespace

int64_t RefreshAt(int64_t t) {
  int64_t n = static_cast<int64_t>(static_cast<__int128>(t) * 1007 / 14'368'000'000LL);
  while (RefreshStart(n + 1) <= t) ++n;
  while (n > 0 && RefreshStart(n) > t) --n;
  return n;
}

void Vga::SetMode(uint8_t newMode) {
  mode = newMode;
  frame.fill(0);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    text[i] = ' ';
    text[i + 1] = 0x07;
  }
  dac.fill(0);
  if (mode == 0x13) {
    // The first 16 entries of the 256-colour default are the EGA colours.
    std::copy(kEgaColours.begin(), kEgaColours.end(), dac.begin());
  } else {
    for (int c = 0; c < 16; ++c)
      for (int k = 0; k < 3; ++k) dac[kAttributeToDac[c] * 3 + k] = kEgaColours[c * 3 + k];
  }
  dacWriteIndex = dacWriteComponent = dacReadIndex = dacReadComponent = 0;
  crtc.fill(0);
  cursorColumn = cursorRow = 0;
  cursorStart = 13;
  cursorEnd = 14;
}

void Machine::Reset(Host* host) {
  host_ = host ? host : &NullHost();
  vga = Vga{};
  vga.SetMode(0x03);
  bda.fill(0);
  SetWord(bda, 0x1A, kKeyBufferStart);
  SetWord(bda, 0x1C, kKeyBufferStart);
  now_ = 0;
  sleptTo_ = 0;
  nextRefresh_ = 0;
  script_.clear();
  scriptPos_ = 0;
  breakLatched_ = false;
  statusPolled_ = false;
  lastStatus_ = 0;
  samePolls_ = 0;
  sound.Reset();
  host_->Attach(*this);
  // Machine time 0 falls on the wall time once the host is ready to show
  // it, so that refresh 0 is on time.
  wallOffset_ = host_->RealTime() ? host_->WallNow() : 0;
}

void Machine::CheckQuit() {
  const int code = quitCode_.exchange(-1);
  if (code >= 0) throw PowerOff{code};
}

void Machine::RenderSoundTo(int64_t t) {
  if (host_->AudioDeviceDrives()) return;
  const int64_t target = static_cast<int64_t>(static_cast<__int128>(t) * sound::kSampleRate / kSecond);
  const int64_t have = sound.Position();
  if (have >= target) return;
  if (!host_->WantsSound()) {
    // Nobody listens: the player runs on, the chip stays silent.
    sound.Render(nullptr, static_cast<std::size_t>(target - have));
    return;
  }
  std::array<int16_t, 4096> chunk;
  for (int64_t at = have; at < target; at = sound.Position()) {
    const auto n = static_cast<std::size_t>(std::min<int64_t>(target - at, chunk.size()));
    sound.Render(chunk.data(), n);
    host_->OnAudio(std::span<const int16_t>(chunk.data(), n));
  }
}

void Machine::KeepTimeline(int64_t t) {
  if (!host_->RealTime() || t <= sleptTo_) return;
  sleptTo_ = t;
  const int64_t wall = host_->WallNow();
  if (wall - (t + wallOffset_) > kMaxLag) {
    wallOffset_ = wall - t;  // far behind: drop the lost time, once
    return;
  }
  host_->SleepUntil(t + wallOffset_);
}

void Machine::HandleEventsUntil(int64_t t) {
  for (;;) {
    const int64_t refreshTime = RefreshStart(nextRefresh_);
    const int64_t keyTime = scriptPos_ < script_.size() ? script_[scriptPos_].time : INT64_MAX;
    const int64_t next = std::min(refreshTime, keyTime);
    if (next > t) break;
    KeepTimeline(next);
    now_ = std::max(now_, next);
    RenderSoundTo(next);
    if (keyTime <= refreshTime) {
      const ScriptedKey key = script_[scriptPos_++];
      if (key.ctrlBreak)
        PressCtrlBreak();
      else
        PushKey(key.scan, key.character);
    } else {
      host_->OnRefresh(vga, nextRefresh_, refreshTime);
      ++nextRefresh_;
    }
    CheckQuit();
  }
}

void Machine::AdvanceTo(int64_t t) {
  statusPolled_ = false;
  if (host_->RealTime()) host_->Pump();
  CheckQuit();
  if (t > now_) {
    HandleEventsUntil(t);
    now_ = t;
  }
  RenderSoundTo(now_);
  CheckQuit();
}

void Machine::Advance(int64_t ns) {
  AdvanceTo(now_ + std::max<int64_t>(ns, 0));
  KeepTimeline(now_);
}

void Machine::Charge(int64_t ns) {
  AdvanceTo(now_ + std::max<int64_t>(ns, 0));
  if (now_ - sleptTo_ >= kSleepGranule) KeepTimeline(now_);
}

uint8_t Machine::In(uint16_t port) {
  switch (port) {
    case 0x3C9: {
      statusPolled_ = false;
      const uint8_t v = vga.dac[vga.dacReadIndex * 3 + vga.dacReadComponent];
      if (++vga.dacReadComponent == 3) {
        vga.dacReadComponent = 0;
        ++vga.dacReadIndex;
      }
      return v;
    }
    case 0x3DA: {
      const bool polling = statusPolled_;
      auto status = [this] {
        const int64_t phase = now_ - RefreshStart(RefreshAt(now_));
        return static_cast<uint8_t>(phase < kRetraceLength ? 0x09 : 0x00);
      };
      uint8_t v = status();
      if (polling && v == lastStatus_ && ++samePolls_ >= kPollsBeforeSkip) {
        // Nothing but this poll has happened for a while: skip the reads
        // that would see the same value and go straight to the next edge.
        const int64_t start = RefreshStart(RefreshAt(now_));
        AdvanceTo((v & 0x08) ? start + kRetraceLength : RefreshStart(RefreshAt(now_) + 1));
        v = status();
        samePolls_ = 0;
      } else {
        if (!polling || v != lastStatus_) samePolls_ = 0;
        AdvanceTo(now_ + kPortReadTime);  // an ISA bus read takes about a microsecond
      }
      statusPolled_ = true;
      lastStatus_ = v;
      return v;
    }
    case 0x3D5:
      statusPolled_ = false;
      return vga.crtcIndex < vga.crtc.size() ? vga.crtc[vga.crtcIndex] : 0xFF;
    case 0x3D4:
      return vga.crtcIndex;
    default:
      return 0xFF;
  }
}

void Machine::Out(uint16_t port, uint8_t value) {
  statusPolled_ = false;
  switch (port) {
    case 0x3C7:
      vga.dacReadIndex = value;
      vga.dacReadComponent = 0;
      break;
    case 0x3C8:
      vga.dacWriteIndex = value;
      vga.dacWriteComponent = 0;
      break;
    case 0x3C9:
      vga.dac[vga.dacWriteIndex * 3 + vga.dacWriteComponent] = value & 0x3F;
      if (++vga.dacWriteComponent == 3) {
        vga.dacWriteComponent = 0;
        ++vga.dacWriteIndex;
      }
      break;
    case 0x3D4:
      vga.crtcIndex = value;
      break;
    case 0x3D5:
      if (vga.crtcIndex < vga.crtc.size()) vga.crtc[vga.crtcIndex] = value;
      break;
    default:
      break;
  }
}

void Machine::PushKey(uint8_t scan, uint8_t character) {
  const uint16_t head = Word(bda, 0x1A), tail = Word(bda, 0x1C);
  uint16_t next = tail + 2;
  if (next >= kKeyBufferEnd) next = kKeyBufferStart;
  if (next == head) return;  // buffer full: the BIOS beeps and drops the key
  if (tail < kKeyBufferStart || tail >= kKeyBufferEnd) return;
  bda[tail] = character;
  bda[tail + 1] = scan;
  SetWord(bda, 0x1C, next);
}

void Machine::PressCtrlBreak() {
  breakLatched_ = true;
  PushKey(0, 0);
}

bool Machine::PeekKey(uint16_t& keystroke) const {
  const uint16_t head = Word(bda, 0x1A), tail = Word(bda, 0x1C);
  if (head == tail || head < kKeyBufferStart || head >= kKeyBufferEnd) return false;
  keystroke = Word(bda, head);
  return true;
}

bool Machine::PopKey(uint16_t& keystroke) {
  if (!PeekKey(keystroke)) return false;
  uint16_t head = Word(bda, 0x1A) + 2;
  if (head >= kKeyBufferEnd) head = kKeyBufferStart;
  SetWord(bda, 0x1A, head);
  return true;
}

bool Machine::TakeBreak() {
  const bool b = breakLatched_;
  breakLatched_ = false;
  return b;
}

void Machine::ScheduleKeys(std::vector<ScriptedKey> keys) {
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
  script_ = std::move(keys);
  scriptPos_ = 0;
}

}  // namespace pc
