#include "driver/intro.h"

#include <span>
#include <string_view>

#include "assets/assets.h"
#include "assets/content.h"
#include "assets/music_file.h"
#include "display/graphics_mode.h"
#include "display/palette.h"
#include "driver/effects_loop.h"
#include "effects/close_down.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/music.h"
#include "platform/runtime.h"
#include "textmode/cursor.h"
#include "textmode/typewriter.h"

namespace {

void Dot() { Write('.'); }

void TypeGreetingLine(std::string_view line) {
  TypeText(line, 1, static_cast<int16_t>(WhereY()), true, false, true, 7, 50);
}

}  // namespace

void TypeGreeting() {
  Writeln();
  HideCursor();
  const auto& greeting = Content().greeting;
  TypeGreetingLine(greeting[0]);
  Writeln();
  TypeGreetingLine(greeting[1]);
  Writeln();
  TypeGreetingLine(greeting[2]);  // no line end: the dots continue this line
  Delay(1000);
}

void WriteMusicFile(std::span<const uint8_t> module) {
  Assign(TempFile, kTempFileName);
  Rewrite(TempFile);
  Dot();
  for (const uint8_t byte : module) {
    Write(TempFile, static_cast<char>(byte));
    if (Random(600) == 50) Dot();  // one draw per byte
  }
  Close(TempFile);
  Dot();
}

void HandOffMusic(std::span<const uint8_t> module) {
  WriteMusicFile(module);
  MusicFile.Name = kTempFileName;
  LoadFile(MusicFile);
  if (MusicFile.Loaded) {
    Dot();
    HscStart(MusicFile.Data, 0, 1);
    SetMemW(0x40, 0x1A, MemW(0x40, 0x1C));  // tail into head: the keys typed so far are dropped
  }
  Dot();
  Erase(TempFile);  // the player plays from the block, never from the file
  Dot();
}

void RunIntro() {
  InitDisplayUnit();
  TypeGreeting();
  HandOffMusic(MusicModule());

  // The picture. Colour 6 is the scroller's hidden ink, kept black in every
  // frame; in the top rows of the picture it becomes colour 0.
  PicturePixels = IntroImage.data() + kIntroPixelsOffset;
  Dot();
  for (int i = 0; i <= 4000; ++i)
    if (PicturePixels[i] == 6) PicturePixels[i] = 0;
  Dot();

  StartGraphics();
  ApplyPicturePalette();  // still all zero: every colour black
  Move(IntroImage.data() + kIntroPaletteOffset, PicturePalette.data(), PicturePalette.size());
  for (int i = 1; i <= 319; ++i) PicturePixels[i] = 0;
  // Whatever was typed since the keyboard was emptied never reaches the
  // frame loop.
  while (KeyPressed()) LastKey = static_cast<uint8_t>(ReadKey());

  // The graphics act, started over after Ctrl+C unless another key is
  // waiting. On Escape the frame loop runs the close-down itself.
  do {
    ApplyPicturePalette();
    EffectsLoop();
  } while (!KeyPressed());
  CloseDown();
}
