// The machine's screen as bytes for the terminal: the layout of the text
// screen and the graphics picture in the terminal's window, text as
// character cells (or as an image while its rows move by scan lines),
// graphics as kitty or sixel images or block symbols, an ASCII caller's
// screen as plain lines, each frame only as what changed since the last;
// and the sequences that give the terminal back at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/encoders/cells.h"
#include "host/encoders/chafa_encoder.h"
#include "host/encoders/kitty_image.h"
#include "host/encoders/layout.h"
#include "host/encoders/plain_text.h"
#include "host/encoders/sixel_image.h"
#include "host/terminal/link.h"
#include "platform/machine/scanout.h"

namespace host::terminal {

// The whole screen cleared to black, as a PC's is to its edges: a
// terminal erases in the current background colour, and its own default
// may be white (xterm's) or a theme's.
inline constexpr std::string_view kClearToBlack = "\x1b[0;40m\x1b[2J";

class Renderer {
 public:
  // How the screen is drawn, as the start-up probe found it.
  struct Style {
    encoders::Graphics graphics = encoders::Graphics::kSymbols;
    bool synchronized = false;  // frames between CSI ? 2026 h and l
    bool kittyEdits = false;
    bool cp437 = false;
    encoders::SymbolColours symbolColours = encoders::SymbolColours::k256;
    bool plainText = false;
    bool restoreTitle = false;  // the title was pushed at start-up: popped at the end
    std::string graphicsLine;   // plain text's line for the graphics mode (CP437)
  };

  Renderer(const Style& style, const Link::Window& window);

  // The window as measured now (the size changed, or may have): the
  // layout made again and the screen cleared.
  void Relayout(const Link::Window& measured, std::string& out);
  // A frame, appended to `out` (nothing when nothing changed).
  void Render(const pc::Vga& vga, int64_t refresh, std::string& out);
  // The terminal given back: settings, cursor, colours, no images left;
  // the text screen stays, the cursor on the line below it. `cutOff`: the
  // last write stopped part-way (inside an image, maybe).
  void AppendRestore(bool cutOff, std::string& out) const;

  const Link::Window& Window() const { return window_; }

 private:
  // What is on the terminal's screen now.
  enum class Shown { kNothing, kTextCells, kTextImage, kGraphicsImage, kGraphicsSymbols, kBlank };

  void Clear(std::string& out);
  void Show(Shown what, std::string& out);
  void RenderText(const pc::Vga& vga, int64_t refresh, std::string& out);
  void RenderGraphics(const pc::Vga& vga, std::string& out);

  Style style_;
  Link::Window window_;
  encoders::Layout layout_;
  Shown shown_ = Shown::kNothing;
  int cursorRow_ = 0;  // the machine's, at the last frame
  encoders::CellScreen cells_;
  std::unique_ptr<encoders::ChafaEncoder> graphicsEncoder_, textEncoder_;
  std::unique_ptr<encoders::KittyImage> kittyGraphics_, kittyText_;
  std::unique_ptr<encoders::SixelImage> sixelGraphics_;
  std::unique_ptr<encoders::PlainText> plain_;  // an ASCII caller's screen
  // Written by each scan-out before it is read: left unset, so that only
  // the part a mode scans out (a quarter for the graphics) takes memory.
  std::unique_ptr<pc::ScanOutBuffer> pixels_ = std::make_unique_for_overwrite<pc::ScanOutBuffer>();
  std::vector<uint32_t> lastImage_;    // the last image sent (text or graphics)
  std::vector<uint8_t> lastPicture_;   // the last graphics frame drawn: its indices, then the DAC
  std::vector<encoders::Cell> cellBuffer_;
};

}  // namespace host::terminal
