#include "platform/power.h"

#include "platform/graph_state.h"

namespace pc {

Machine& PowerOn(Host* host) {
  machine.Reset(host);
  ResetConsole();
  ResetFiles();
  ResetGraph();
  return machine;
}

}  // namespace pc
