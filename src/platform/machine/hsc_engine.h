// The OPL2 card with the HSC player on it, one flow of control: AdPlug's
// HSC player writes the chip through a watching wrapper, which keeps the
// player's 40-byte status block (notes, instruments, levels, note starts,
// song position) up to date. Driven by the sound renderer, one Tick per
// timer tick; not thread-safe by itself.
#pragma once

#include <adplug/hsc.h>
#include <adplug/opl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/machine/sound.h"

namespace pc::sound {

// Bytes of the status block.
inline constexpr std::size_t kStatusNotes = 0;
inline constexpr std::size_t kStatusInstruments = 9;
inline constexpr std::size_t kStatusLevels = 18;
inline constexpr std::size_t kStatusStarts = 27;
inline constexpr std::size_t kStatusOrder = 36;
inline constexpr std::size_t kStatusPattern = 37;
inline constexpr std::size_t kStatusRow = 38;
inline constexpr std::size_t kStatusPlaying = 39;
inline constexpr uint8_t kIdle = 255;

// Power-on: no notes, no instruments, every level idle, not playing.
StatusBlock PowerOnStatus();

// Sits between the player and the emulated chip and sees every register
// write: it remembers the registers and notes each channel's key-on with
// the level of its two operators at that moment.
class WatchingOpl : public Copl {
 public:
  WatchingOpl(std::unique_ptr<Copl> chip, bool stereoChip);

  void write(int reg, int val) override;
  void init() override;
  // Renders n mono samples.
  void Generate(int16_t* out, std::size_t n);

  // Forget the key-ons seen so far.
  void ClearKeyOns() { keyOn_.fill(false); }
  bool KeyedOn(int channel) const { return keyOn_[channel]; }
  uint8_t KeyOnLevel(int channel) const { return keyOnLevel_[channel]; }
  uint8_t Register(int reg) const { return regs_[reg & 0xFF]; }

 private:
  std::unique_ptr<Copl> chip_;
  bool stereo_;
  std::array<uint8_t, 256> regs_{};
  std::array<bool, 9> keyOn_{};
  std::array<uint8_t, 9> keyOnLevel_{};
  std::array<int16_t, 2 * 512> scratch_{};
};

// AdPlug's HSC player, opened up for the song position and the channels'
// instruments.
class HscSong : public ChscPlayer {
 public:
  using ChscPlayer::ChscPlayer;

  // True when the next update() plays a row.
  bool RowDue() const { return del == 1; }
  uint8_t OrderEntry(int position) const { return song[position]; }
  uint8_t Position() const { return songpos; }
  uint8_t Row() const { return pattpos; }
  uint8_t Instrument(int ch) const { return channel[ch].inst; }
  uint8_t Note(int pattern, int row, int ch) const { return patterns[pattern][row * 9 + ch].note; }
};

class HscEngine {
 public:
  HscEngine(std::unique_ptr<Copl> chip, bool stereoChip);

  // Loads the module (its bytes are copied by the player) and rewinds it.
  // False if the player refuses it; then nothing plays.
  bool Start(std::span<const uint8_t> module);
  // Every voice keyed off and the chip cleared; the status freezes but for
  // the playing flag.
  void Stop();
  bool Playing() const { return playing_; }
  // One timer tick: the player advances and the status follows.
  void Tick();
  // The chip's next n samples (silence when not playing).
  void Generate(int16_t* out, std::size_t n);
  const StatusBlock& Status() const { return status_; }
  // A fresh card: nothing playing, power-on status.
  void Reset();

 private:
  WatchingOpl opl_;
  std::unique_ptr<HscSong> song_;
  bool playing_ = false;
  StatusBlock status_ = PowerOnStatus();
};

}  // namespace pc::sound
