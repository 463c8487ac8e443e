/*
 * Keeps the keystroke ring in the BIOS data area, where head and tail are offsets that advance by
 * two and wrap at the end. Push writes at the tail, Pop takes from the head, and equal offsets
 * mean empty.
 */
#include "platform/machine/keyboard.h"

namespace pc {

void Keyboard::Reset() {
  bda_.SetWord(kKeyBufferHead, kKeyBufferStart);
  bda_.SetWord(kKeyBufferTail, kKeyBufferStart);
  breakLatched_ = false;
}

void Keyboard::Push(uint8_t scan, uint8_t character) {
  const uint16_t head = bda_.Word(kKeyBufferHead), tail = bda_.Word(kKeyBufferTail);
  uint16_t next = tail + 2;
  if (next >= kKeyBufferEnd) next = kKeyBufferStart;
  // One slot stays unused, since filling it would make a full ring look empty.
  if (next == head) return;  // buffer full: the BIOS beeps and drops the key
  if (tail < kKeyBufferStart || tail >= kKeyBufferEnd) return;
  bda_.bytes[tail] = character;
  bda_.bytes[tail + 1] = scan;
  bda_.SetWord(kKeyBufferTail, next);
}

void Keyboard::PressCtrlBreak() {
  breakLatched_ = true;
  // The latch is set even when a full buffer drops this zero keystroke.
  Push(0, 0);
}

bool Keyboard::Peek(uint16_t& keystroke) const {
  const uint16_t head = bda_.Word(kKeyBufferHead), tail = bda_.Word(kKeyBufferTail);
  if (head == tail || head < kKeyBufferStart || head >= kKeyBufferEnd) return false;
  keystroke = bda_.Word(head);
  return true;
}

bool Keyboard::Pop(uint16_t& keystroke) {
  if (!Peek(keystroke)) return false;
  uint16_t head = bda_.Word(kKeyBufferHead) + 2;
  if (head >= kKeyBufferEnd) head = kKeyBufferStart;
  bda_.SetWord(kKeyBufferHead, head);
  return true;
}

bool Keyboard::TakeBreak() {
  const bool b = breakLatched_;
  breakLatched_ = false;
  return b;
}

}  // namespace pc
