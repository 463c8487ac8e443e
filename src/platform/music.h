// The music player: HSC-Tracker modules on the emulated OPL2 card, played
// from the timer tick (about 18.2 times a second) as a second flow of control.
#pragma once

#include <cstdint>

// Starts the module in the given block from its first position (a song
// already playing is stopped first) and returns at once. Polled = 0: the
// tick plays the music itself. Exclusive = 1: the previous tick handler is
// not chained. These are the only values supported: any other throws
// std::invalid_argument and starts nothing.
void HscStart(const uint8_t* module, uint8_t polled, uint8_t exclusive);
// Silence at once and no more ticks; nothing if not playing.
void HscStop();
// The volume falls evenly to silence over the next 63 ticks; the song runs on.
void HscFade();
// Copies the 40-byte status block: last notes, instruments (255 = none yet),
// levels (255 = idle), note-start flags, order position, pattern, row and
// the playing flag (255 while playing).
void HscReadLevels(uint8_t* buffer);
