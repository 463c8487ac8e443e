// The terminal host's start on any answers a caller sends: sizes, cell
// sizes and capabilities of every value go into the layout and the
// encoders it makes, and the host never crashes or asks for memory out of
// all proportion. The first byte chooses the graphics asked for, the rest
// is what the "terminal" answers before it hangs up.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>

#include "host/terminal/terminal_host.h"
#include "platform/machine/vga.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  using host::encoders::Graphics;
  constexpr std::array<Graphics, 4> kAsked = {Graphics::kAuto, Graphics::kSixel, Graphics::kKitty, Graphics::kSymbols};
  std::array<int, 2> answers{};
  // The whole answer fits in the pipe, so it is written before the host
  // reads it.
  if (::pipe2(answers.data(), O_CLOEXEC) != 0) std::abort();
  if (::write(answers[1], data + 1, size - 1) != static_cast<ssize_t>(size - 1)) std::abort();
  ::close(answers[1]);
  const int screen = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  host::TerminalOptions options;
  options.graphics = kAsked[data[0] % kAsked.size()];
  options.input = answers[0];
  options.output = screen;
  options.mute = true;
  options.ownProcess = false;
  options.realClock = false;
  options.answerTimeoutMs = 5;
  try {
    host::TerminalHost terminal(options);
    // One refresh: the host lays its screen out and draws it.
    const pc::Vga vga;
    terminal.OnRefresh(vga, 0, 0);
    terminal.Finish();
  } catch (const host::TerminalError&) {
  }
  ::close(answers[0]);
  ::close(screen);
  return 0;
}
