#include "host/terminal/renderer.h"

#include <algorithm>
#include <span>

#include "host/terminal/probe.h"

namespace host::terminal {

using encoders::Graphics;

Renderer::Renderer(const Style& style, const Link::Window& window)
    : style_(style), window_(window), cells_(style.cp437) {
  if (style_.plainText) plain_ = std::make_unique<encoders::PlainText>(style_.graphicsLine);
}

void Renderer::Clear(std::string& out) {
  out += kClearToBlack;
  if (style_.graphics == Graphics::kKitty) out += encoders::kKittyDeleteAll;
  cells_.Invalidate();
  if (kittyGraphics_) kittyGraphics_->Invalidate();
  if (kittyText_) kittyText_->Invalidate();
  if (sixelGraphics_) sixelGraphics_->Invalidate();
  lastImage_.clear();
  lastPicture_.clear();
}

// The screen cleared for something else to be shown; text cells show the
// machine's cursor, everything else hides it.
void Renderer::Show(Shown what, std::string& out) {
  if (shown_ == what) return;
  Clear(out);
  if (what != Shown::kTextCells) out += "\x1b[?25l";
  shown_ = what;
}

void Renderer::Relayout(const Link::Window& measured, std::string& out) {
  window_.Take(measured);
  layout_ = encoders::MakeLayout(window_.columns, window_.rows, window_.cellWidth, window_.cellHeight,
                                 style_.graphics);
  if (plain_) return;  // printed as on paper: no screen to lay out
  graphicsEncoder_.reset();
  textEncoder_.reset();
  kittyGraphics_.reset();
  kittyText_.reset();
  sixelGraphics_.reset();
  const encoders::Layout& l = layout_;
  if (style_.graphics == Graphics::kKitty) {
    // Kitty scales: each picture goes at its own size into its cells.
    kittyGraphics_ = std::make_unique<encoders::KittyImage>(l.cellColumns, l.cellRows, 1, style_.kittyEdits);
    if (l.textImage) kittyText_ = std::make_unique<encoders::KittyImage>(80, 25, 2, style_.kittyEdits);
  } else if (style_.graphics == Graphics::kSixel) {
    sixelGraphics_ =
        std::make_unique<encoders::SixelImage>(l.pixelWidth, l.pixelHeight, l.top, l.left, l.cellWidth, l.cellHeight);
    if (l.textImage) textEncoder_ = encoders::ChafaEncoder::Sixel(l.textPixelWidth, l.textPixelHeight);
  } else if (style_.graphics == Graphics::kSymbols) {
    const encoders::CellShape cell = encoders::SymbolCell(l.cellWidth, l.cellHeight);
    graphicsEncoder_ = encoders::ChafaEncoder::Symbols(l.cellColumns, l.cellRows, cell.width, cell.height,
                                                       style_.symbolColours, style_.cp437);
  }
  Clear(out);
  out += "\x1b[?25l";
  shown_ = Shown::kNothing;
}

void Renderer::RenderText(const pc::Vga& vga, int64_t refresh, std::string& out) {
  if ((textEncoder_ || kittyText_) && vga.PresetRowScan() != 0) {
    // The rows move by scan lines: the text screen as an image.
    pc::ScanOutText(vga, refresh, *pixels_);
    Show(Shown::kTextImage, out);
    if (std::equal(pixels_->begin(), pixels_->end(), lastImage_.begin(), lastImage_.end())) return;
    lastImage_.assign(pixels_->begin(), pixels_->end());
    encoders::AppendMoveTo(layout_.textTop, layout_.textLeft, out);
    if (kittyText_)
      kittyText_->Update(*pixels_, pc::kTextWidth, pc::kTextHeight, out);
    else
      textEncoder_->EncodeImage(*pixels_, pc::kTextWidth, pc::kTextHeight, out);
    return;
  }
  Show(Shown::kTextCells, out);
  cells_.Update(encoders::TextCells(vga), 80, layout_.textTop, layout_.textLeft, encoders::TextCursor(vga), out);
}

void Renderer::RenderGraphics(const pc::Vga& vga, std::string& out) {
  if (!graphicsEncoder_ && !kittyGraphics_ && !sixelGraphics_) {
    Show(Shown::kBlank, out);
    return;
  }
  Show(style_.graphics == Graphics::kSymbols ? Shown::kGraphicsSymbols : Shown::kGraphicsImage, out);
  // The picture is the frame buffer's indices in the DAC's colours: when
  // neither changed, nothing did.
  const bool same = lastPicture_.size() == vga.frame.size() + vga.dac.size() &&
                    std::equal(vga.frame.begin(), vga.frame.end(), lastPicture_.begin()) &&
                    std::equal(vga.dac.begin(), vga.dac.end(), lastPicture_.begin() + vga.frame.size());
  if (same) return;
  lastPicture_.assign(vga.frame.begin(), vga.frame.end());
  lastPicture_.insert(lastPicture_.end(), vga.dac.begin(), vga.dac.end());
  constexpr std::size_t n = pc::kGraphicsWidth * pc::kGraphicsHeight;
  const std::span<uint32_t, n> picture(pixels_->data(), n);
  pc::ScanOutGraphics(vga, picture);
  if (!graphicsEncoder_) {
    // An image that looks the same (other indices, the same colours) is
    // not sent again; symbols compare their own cells.
    if (std::equal(picture.begin(), picture.end(), lastImage_.begin(), lastImage_.end())) return;
    lastImage_.assign(picture.begin(), picture.end());
  }
  if (kittyGraphics_) {
    encoders::AppendMoveTo(layout_.top, layout_.left, out);
    kittyGraphics_->Update(picture, pc::kGraphicsWidth, pc::kGraphicsHeight, out);
  } else if (sixelGraphics_) {
    sixelGraphics_->Update(vga.frame, pc::kGraphicsWidth, pc::kGraphicsHeight, vga.dac, out);
  } else {
    graphicsEncoder_->EncodeChangedSymbols(picture, pc::kGraphicsWidth, pc::kGraphicsHeight, cellBuffer_);
    cells_.Update(cellBuffer_, layout_.cellColumns, layout_.top, layout_.left, encoders::CursorState{}, out);
  }
}

void Renderer::Render(const pc::Vga& vga, int64_t refresh, std::string& out) {
  cursorRow_ = vga.cursorRow;
  if (plain_) {
    plain_->Update(vga, out);
    return;
  }
  if (vga.GraphicsMode())
    RenderGraphics(vga, out);
  else
    RenderText(vga, refresh, out);
}

void Renderer::AppendRestore(bool cutOff, std::string& out) const {
  if (plain_) {
    out += "\r\n";
    return;
  }
  // A frame cut off half-way may have left the terminal inside an image
  // and a synchronized update: cancel the one, end the other. A frame
  // written whole ended its own update already.
  if (cutOff) out += "\x18\x1b\\";
  if (cutOff && style_.synchronized) out += kSyncEnd;
  const bool textOnScreen = shown_ == Shown::kTextCells;
  if (!textOnScreen) {
    out += "\x1b[0m\x1b[2J";
    if (style_.graphics == Graphics::kKitty) out += encoders::kKittyDeleteAll;
  }
  out += "\x1b[0m\x1b[?25h\x1b[0 q";
  if (style_.restoreTitle) out += kRestoreTitle;
  // The cursor on the line below the final text screen: the rows above the
  // machine's cursor stay.
  const int row = textOnScreen ? layout_.textTop + cursorRow_ : 0;
  encoders::AppendMoveTo(std::min(row, layout_.rows - 1), 0, out);
}

}  // namespace host::terminal
