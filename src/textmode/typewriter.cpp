// TODO(The intro from first letter to last: greeting, music hand-off,
// close-down and credits): plain printing until the typewriter lands.
#include "textmode/typewriter.h"

#include "platform/console.h"

void TypeText(std::string_view text, int16_t x, int16_t y, bool, bool, bool, uint8_t colour, int16_t) {
  GotoXY(x, y);
  TextColor(colour);
  Write(text);
}

void TypeLetter(char c) {
  Write(c);
  Delay(300);
}
