// A BBS's drop file on any bytes, under each of the names the boards give
// it (and one name that says nothing, so the kind comes from the content):
// the reader never crashes, and what it accepts is in range.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/terminal/drop_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr std::array<std::string_view, 5> kNames = {"DOOR32.SYS", "door.sys", "DORINFO3.DEF", "BBSDEV.DRP",
                                                             "caller.txt"};
  const std::string_view name = kNames[data[0] % kNames.size()];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  using host::terminal::DoorCaller;
  const host::terminal::DropFileResult r = host::terminal::ParseDropFile(name, text, 1'800'000'000);
  if (r.caller) {
    const DoorCaller& c = *r.caller;
    if (c.baud < 0 || c.node < 0 || c.minutesLeft < -1 || c.columns < 0 || c.rows < 0) std::abort();
    if (c.connection == DoorCaller::Connection::kSocket && c.socket < 0) std::abort();
  } else if (r.error.empty()) {
    std::abort();  // refused without a reason
  }
  (void)host::terminal::DropFileMessage(std::string(name), r);
  return 0;
}
