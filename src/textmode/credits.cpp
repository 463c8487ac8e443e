#include "textmode/credits.h"

#include <string>
#include <vector>

#include "assets/content.h"
#include "assets/music_file.h"
#include "display/graphics_mode.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/exit_code.h"
#include "platform/music.h"
#include "platform/runtime.h"
#include "textmode/cursor.h"
#include "textmode/typewriter.h"

namespace {

// CRTC index and data ports, and the preset row scan register.
constexpr uint16_t kCrtcIndex = 0x3D4;
constexpr uint16_t kCrtcData = 0x3D5;
constexpr uint8_t kPresetRowScan = 8;

void SetPresetRowScan(uint8_t value) {
  // Written whole: the byte panning bits stay 0. Not synchronised with the
  // retrace, as on the PC.
  PortOut(kCrtcIndex, kPresetRowScan);
  PortOut(kCrtcData, value);
}

// The handle's letters as typed: its pieces without the blanks at both
// ends of the whole handle, each piece with its colour.
std::vector<CreditPiece> TypedHandle(const std::vector<CreditPiece>& handle) {
  std::vector<CreditPiece> typed = handle;
  for (auto& piece : typed) {
    const auto start = piece.text.find_first_not_of(' ');
    piece.text.erase(0, start == std::string::npos ? piece.text.size() : start);
    if (!piece.text.empty()) break;
  }
  for (auto it = typed.rbegin(); it != typed.rend(); ++it) {
    const auto end = it->text.find_last_not_of(' ');
    it->text.erase(end == std::string::npos ? 0 : end + 1);
    if (!it->text.empty()) break;
  }
  return typed;
}

// Types the handle from the cursor, letter by letter with a pause after
// each, in the pieces' colours; the last letter ends the line without a
// pause. A millisecond's wait follows the first letter and comes before the
// letters of the last piece.
void TypeHandle(const std::vector<CreditPiece>& handle) {
  const auto typed = TypedHandle(handle);
  std::size_t remaining = 0;
  for (const auto& piece : typed) remaining += piece.text.size();
  bool first = true;
  for (std::size_t k = 0; k < typed.size(); ++k) {
    TextColor(typed[k].colour);
    if (k > 0 && k + 1 == typed.size()) Delay(1);
    for (const char letter : typed[k].text) {
      if (--remaining == 0) {
        Writeln(std::string_view(&letter, 1));
        return;
      }
      TypeLetter(letter);
      if (first) Delay(1);
      first = false;
    }
  }
  Writeln();  // a handle without letters still ends the line
}

}  // namespace

void SlideStep(int i) {
  // The blanks on both sides erase what the previous step left behind.
  GotoXY(i, 2);
  for (const auto& piece : Content().creditHandle) {
    TextColor(piece.colour);
    Write(piece.text);
  }
  Delay(40);
  SetPresetRowScan(WobbleValue(i));
}

void RollCredits() {
  LeaveGraphics(0);
  BlankCursor();
  GotoXY(1, 2);
  const IntroContent& content = Content();
  TypeText(content.creditPrefix, 1, 2, true, false, true, 7, 20);
  // The handle is typed where its last slide step leaves it; the built-in
  // one right behind the prefix, white but for the grey "e".
  const CreditSlide slide = CreditSlideOf(content.creditPrefix, content.creditHandle);
  if (WhereX() != slide.typedColumn) GotoXY(slide.typedColumn, 2);
  TypeHandle(content.creditHandle);
  Delay(500);

  for (int i = slide.first; i <= slide.last; ++i) SlideStep(i);
  for (int i = slide.last; i >= slide.first; --i) SlideStep(i);
  SetPresetRowScan(0);

  GotoXY(1, 10);
  HscStop();
  FreeFile(MusicFile);  // only now that the player no longer reads the block
  ShowCursor();
  Halt(kExitOk);
}
