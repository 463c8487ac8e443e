// TODO(The intro from first letter to last: greeting, music hand-off,
// close-down and credits): the least that keeps the run going.
#include "effects/close_down.h"

#include "assets/loaded_file.h"
#include "display/graphics_mode.h"
#include "driver/intro.h"
#include "platform/console.h"
#include "platform/music.h"
#include "platform/runtime.h"

void CloseDown() {
  LeaveGraphics(0);
  BlankCursor();
  GotoXY(1, 2);
  Write("CoDeD BY VORTeXAN");
  GotoXY(1, 10);
  HscStop();
  FreeFile(MusicFile);
  ShowCursor();
  Halt(0);
}
