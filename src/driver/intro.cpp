#include "driver/intro.h"

#include <string_view>

#include "assets/assets.h"
#include "display/graphics_mode.h"
#include "display/palette.h"
#include "driver/effects_loop.h"
#include "effects/close_down.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/music.h"
#include "platform/runtime.h"
#include "textmode/typewriter.h"

TextFile TempFile;
LoadedFile MusicFile;
uint8_t* PicturePixels = nullptr;
uint8_t LastKey = 0;

namespace {

constexpr std::string_view kGreeting1 = "Hey! Welcome 2 the...  QuaSaRiuM BBS iNTRo!";
constexpr std::string_view kGreeting2 = "When the intro runs, plz try 2 use the following keys: 1  2  3";
constexpr std::string_view kGreeting3 = "NoW W8... LoaDiNG THe iNTRo..";

void SetCursorShape(uint16_t shape) {
  Registers r;
  r.ax = 0x0100;
  r.cx = shape;
  Intr(0x10, r);
}

void Dot() { Write('.'); }

void TypeGreetingLine(std::string_view line) {
  TypeText(line, 1, static_cast<int16_t>(WhereY()), true, false, true, 7, 50);
}

}  // namespace

void HideCursor() { SetCursorShape(0x2000); }
void BlankCursor() { SetCursorShape(0x2020); }
void ShowCursor() { SetCursorShape(0x0C0D); }

void RunIntro() {
  // Text act.
  InitDisplayUnit();
  Writeln();
  HideCursor();
  TypeGreetingLine(kGreeting1);
  Writeln();
  TypeGreetingLine(kGreeting2);
  Writeln();
  TypeGreetingLine(kGreeting3);
  Delay(1000);

  // Music hand-off through the temporary file.
  const auto module = MusicModule();
  Assign(TempFile, kTempFileName);
  Rewrite(TempFile);
  Dot();
  for (std::size_t i = 0; i < module.size(); ++i) {
    Write(TempFile, static_cast<char>(module[i]));
    if (Random(600) == 50) Dot();
  }
  Close(TempFile);
  Dot();
  MusicFile.Name = kTempFileName;
  LoadFile(MusicFile);
  if (MusicFile.Loaded) {
    Dot();
    HscStart(MusicFile.Data, 0, 1);
    SetMemW(0x40, 0x1A, MemW(0x40, 0x1C));  // drop the keys typed so far
  }
  Dot();
  Erase(TempFile);
  Dot();

  // Picture preparation and the switch to graphics.
  PicturePixels = IntroImage.data() + kIntroPixelsOffset;
  Dot();
  for (int i = 0; i <= 4000; ++i)
    if (PicturePixels[i] == 6) PicturePixels[i] = 0;
  Dot();
  StartGraphics();
  ApplyPicturePalette();
  Move(IntroImage.data() + kIntroPaletteOffset, PicturePalette.data(), PicturePalette.size());
  for (int i = 1; i <= 319; ++i) PicturePixels[i] = 0;
  while (KeyPressed()) LastKey = static_cast<uint8_t>(ReadKey());

  // Graphics act, started over after Ctrl+C unless another key is waiting.
  do {
    ApplyPicturePalette();
    EffectsLoop();
  } while (!KeyPressed());
  CloseDown();
}
