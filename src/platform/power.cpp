#include "platform/power.h"

#include "platform/graph_state.h"

namespace pc {

void PowerOn(Host* host) {
  machine.Reset(host);
  ResetConsole();
  ResetFiles();
  ResetGraph();
}

}  // namespace pc
