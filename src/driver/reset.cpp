/*
 * Returns the intro's shared state to its start values, some directly and the rest through their
 * owners' resets.
 */
#include "assets/assets.h"
#include "assets/music_file.h"
#include "display/palette.h"
#include "driver/effects_loop.h"
#include "driver/intro.h"
#include "platform/runtime.h"

// Resets owned by the other parts of the intro.
void ResetLensState();
void ResetScrollerState();
void ResetBackBuffer();
void ResetEqualizerState();

void ResetIntroState() {
  RandSeed = 0;
  TempFile = TextFile{};
  // The block goes first, because clearing the record loses the pointer and size that FreeMem
  // needs.
  if (MusicFile.Data && MusicFile.Size) FreeMem(MusicFile.Data, MusicFile.Size);
  MusicFile = LoadedFile{};
  PicturePixels = nullptr;
  LastKey = 0;
  PicturePalette.fill(0);
  CurrentPalette.fill(0);
  WhitePalette.fill(0);
  ResetIntroImage();
  ResetLensState();
  ResetScrollerState();
  ResetBackBuffer();
  ResetEqualizerState();
}
