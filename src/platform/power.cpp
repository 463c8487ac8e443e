#include "platform/power.h"

#include "platform/graph_state.h"
#include "platform/hsc_player.h"

namespace pc {

Machine& PowerOn(Host* host) {
  machine.Reset(host);
  music::ResidentPlayer().Reset();
  ResetConsole();
  ResetFiles();
  ResetGraph();
  return machine;
}

}  // namespace pc
