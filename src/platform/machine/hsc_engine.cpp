#include "platform/machine/hsc_engine.h"

#include <adplug/fprovide.h>
#include <binstr.h>

#include <algorithm>
#include <optional>
#include <string>

namespace pc::sound {

namespace {

// Offsets of each channel's modulator; its carrier is 3 above.
constexpr std::array<uint8_t, 9> kOperatorOffset = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
constexpr uint8_t kKeyOnBit = 0x20;

// Hands the player the module from memory under a name it accepts; the
// player never sees a file.
class MemoryFileProvider : public CFileProvider {
 public:
  explicit MemoryFileProvider(std::span<const uint8_t> data) : data_(data) {}

  binistream* open(std::string) const override {
    // binisstream only reads through the pointer.
    stream_.emplace(const_cast<uint8_t*>(data_.data()), static_cast<unsigned long>(data_.size()));
    return &*stream_;
  }
  void close(binistream*) const override { stream_.reset(); }

 private:
  std::span<const uint8_t> data_;
  mutable std::optional<binisstream> stream_;
};

}  // namespace

StatusBlock PowerOnStatus() {
  StatusBlock s{};
  std::fill_n(s.begin() + kStatusInstruments, 9, kIdle);
  std::fill_n(s.begin() + kStatusLevels, 9, kIdle);
  return s;
}

WatchingOpl::WatchingOpl(std::unique_ptr<Copl> chip, bool stereoChip) : chip_(std::move(chip)), stereo_(stereoChip) {
  currType = TYPE_OPL2;
}

void WatchingOpl::write(int reg, int val) {
  reg &= 0xFF;
  val &= 0xFF;
  if (reg >= 0xB0 && reg <= 0xB8 && (val & kKeyOnBit) && !(regs_[reg] & kKeyOnBit)) {
    // A note starts: its level follows from the two operators' total
    // levels (6-bit attenuations) at this moment.
    const int ch = reg - 0xB0;
    const int m = regs_[0x40 + kOperatorOffset[ch]] & 0x3F;
    const int c = regs_[0x43 + kOperatorOffset[ch]] & 0x3F;
    keyOn_[ch] = true;
    keyOnLevel_[ch] = static_cast<uint8_t>(std::min(15, (128 - m - c) / 8));
  }
  regs_[reg] = static_cast<uint8_t>(val);
  chip_->write(reg, val);
}

void WatchingOpl::init() {
  regs_.fill(0);
  keyOn_.fill(false);
  chip_->init();
}

void WatchingOpl::Generate(int16_t* out, std::size_t n) {
  if (!stereo_) {
    while (n > 0) {
      const std::size_t k = std::min<std::size_t>(n, scratch_.size());
      chip_->update(out, static_cast<int>(k));
      out += k;
      n -= k;
    }
    return;
  }
  // The chip renders left and right; in OPL2 mode both carry the same mix.
  while (n > 0) {
    const std::size_t k = std::min<std::size_t>(n, scratch_.size() / 2);
    chip_->update(scratch_.data(), static_cast<int>(k));
    for (std::size_t i = 0; i < k; ++i)
      out[i] = static_cast<int16_t>((scratch_[2 * i] + scratch_[2 * i + 1]) / 2);
    out += k;
    n -= k;
  }
}

HscEngine::HscEngine(std::unique_ptr<Copl> chip, bool stereoChip)
    : opl_(std::move(chip), stereoChip), song_(std::make_unique<HscSong>(&opl_)) {
  opl_.init();
}

bool HscEngine::Start(std::span<const uint8_t> module) {
  if (playing_) Stop();
  status_ = PowerOnStatus();
  const MemoryFileProvider files(module);
  // The player checks the name's extension; loading rewinds the song,
  // which sets up every channel with its default instrument.
  if (!song_->load("music.hsc", files)) {
    opl_.init();
    playing_ = false;
    return false;
  }
  opl_.ClearKeyOns();
  playing_ = true;
  for (int ch = 0; ch < 9; ++ch) status_[kStatusInstruments + ch] = song_->Instrument(ch);
  uint8_t first = song_->OrderEntry(0);
  status_[kStatusOrder] = 0;
  status_[kStatusPattern] = first < 0x80 ? first : 0;
  status_[kStatusRow] = 0;
  status_[kStatusPlaying] = 255;
  return true;
}

void HscEngine::Stop() {
  if (!playing_) return;
  for (int ch = 0; ch < 9; ++ch) opl_.write(0xB0 + ch, opl_.Register(0xB0 + ch) & ~kKeyOnBit);
  opl_.init();
  playing_ = false;
  status_[kStatusPlaying] = 0;
}

void HscEngine::Tick() {
  if (!playing_) return;
  // Where the row that this tick plays lies, resolving the order list's
  // jumps and end mark the way the player does.
  int position = -1, pattern = -1, row = -1;
  if (song_->RowDue()) {
    position = song_->Position();
    row = song_->Row();
    const uint8_t entry = song_->OrderEntry(position);
    if (entry > 0xB1) {
      position = 0;
    } else if (entry & 0x80) {
      position = entry & 0x7F;
      row = 0;
    }
    pattern = song_->OrderEntry(position);
  }

  opl_.ClearKeyOns();
  song_->update();

  for (int ch = 0; ch < 9; ++ch) {
    uint8_t& level = status_[kStatusLevels + ch];
    if (opl_.KeyedOn(ch)) {
      level = opl_.KeyOnLevel(ch);
      status_[kStatusStarts + ch] = 255;
      if (pattern >= 0 && pattern < 50) {
        const uint8_t note = song_->Note(pattern, row, ch);
        if (note >= 1 && note <= 96) status_[kStatusNotes + ch] = note;
      }
    } else {
      status_[kStatusStarts + ch] = 0;
      if (level != kIdle) level = level == 0 ? kIdle : static_cast<uint8_t>(level - 1);
    }
    status_[kStatusInstruments + ch] = song_->Instrument(ch);
  }
  if (pattern >= 0) {
    status_[kStatusOrder] = static_cast<uint8_t>(position);
    status_[kStatusPattern] = static_cast<uint8_t>(pattern);
    status_[kStatusRow] = static_cast<uint8_t>(row);
  }
}

void HscEngine::Generate(int16_t* out, std::size_t n) {
  if (!playing_) {
    std::fill_n(out, n, 0);
    return;
  }
  opl_.Generate(out, n);
}

void HscEngine::Reset() {
  opl_.init();
  playing_ = false;
  status_ = PowerOnStatus();
}

}  // namespace pc::sound
