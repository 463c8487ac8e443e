#include "host/terminal/chafa_encoder.h"

#include <chafa.h>

#include <algorithm>
#include <array>

namespace host::terminal {

struct ChafaEncoder::Handles {
  ChafaCanvasConfig* config = nullptr;
  ChafaSymbolMap* symbols = nullptr;
  ChafaCanvas* canvas = nullptr;
  ChafaCanvas* row = nullptr;    // kBatch x 1 cells, for changed cells
  ChafaCanvas* small = nullptr;  // kSmallBatch x 1 cells
  ChafaTermInfo* term = nullptr;
  ~Handles() {
    if (canvas) chafa_canvas_unref(canvas);
    if (row) chafa_canvas_unref(row);
    if (small) chafa_canvas_unref(small);
    if (symbols) chafa_symbol_map_unref(symbols);
    if (config) chafa_canvas_config_unref(config);
    if (term) chafa_term_info_unref(term);
  }
};

namespace {

// Chafa works on 8 x 8 pixels per cell.
constexpr int kCellPixels = 8;
// Changed cells are encoded this many at a time, the last few in batches
// of the small size.
constexpr int kBatch = 80, kSmallBatch = 8;

ChafaCanvas* RowCanvas(ChafaCanvasConfig* config, int cells) {
  ChafaCanvasConfig* row = chafa_canvas_config_copy(config);
  chafa_canvas_config_set_geometry(row, cells, 1);
  ChafaCanvas* canvas = chafa_canvas_new(row);
  chafa_canvas_config_unref(row);
  return canvas;
}

// The control sequences of a terminal that has the graphics protocol; the
// output goes to whatever terminal answered, so only the protocol counts.
ChafaTermInfo* TermInfoFor(Graphics kind) {
  std::array<const gchar*, 3> env = {kind == Graphics::kKitty ? "TERM=xterm-kitty" : "TERM=mlterm",
                                     "COLORTERM=truecolor", nullptr};
  return chafa_term_db_detect(chafa_term_db_get_default(), const_cast<gchar**>(env.data()));
}

}  // namespace

ChafaEncoder::ChafaEncoder() : h_(std::make_unique<Handles>()) {
  // Encode on the writer thread alone: a door on a shared BBS server should
  // not take every core for a frame that may be dropped anyway.
  chafa_set_n_threads(1);
}
ChafaEncoder::~ChafaEncoder() = default;

std::unique_ptr<ChafaEncoder> ChafaEncoder::Image(Graphics kind, int pixelWidth, int pixelHeight, int cellColumns,
                                                  int cellRows) {
  std::unique_ptr<ChafaEncoder> e(new ChafaEncoder());
  e->kind_ = kind;
  e->columns_ = cellColumns;
  e->rows_ = cellRows;
  auto& h = *e->h_;
  h.config = chafa_canvas_config_new();
  chafa_canvas_config_set_pixel_mode(h.config, kind == Graphics::kKitty ? CHAFA_PIXEL_MODE_KITTY : CHAFA_PIXEL_MODE_SIXELS);
  chafa_canvas_config_set_canvas_mode(h.config, CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_config_set_dither_mode(h.config, CHAFA_DITHER_MODE_NONE);
  // The canvas is sized in cells; 4 x 4 pixel cells give the pixel size.
  chafa_canvas_config_set_cell_geometry(h.config, 4, 4);
  chafa_canvas_config_set_geometry(h.config, pixelWidth / 4, pixelHeight / 4);
  h.canvas = chafa_canvas_new(h.config);
  h.term = TermInfoFor(kind);
  if (kind == Graphics::kKitty) {
    // Kitty scales the image into the cells it is told; replacing image 1
    // each frame keeps one image, and q=2 keeps the terminal from answering.
    e->kittyFrom_ = ",c=" + std::to_string(pixelWidth / 4) + ",r=" + std::to_string(pixelHeight / 4);
    e->kittyTo_ = ",c=" + std::to_string(cellColumns) + ",r=" + std::to_string(cellRows) + ",i=1,p=1,q=2";
  }
  return e;
}

std::unique_ptr<ChafaEncoder> ChafaEncoder::Symbols(int columns, int rows, int cellWidth, int cellHeight,
                                                    SymbolColours colours, bool cp437) {
  std::unique_ptr<ChafaEncoder> e(new ChafaEncoder());
  e->kind_ = Graphics::kSymbols;
  e->colours_ = colours;
  e->columns_ = columns;
  e->rows_ = rows;
  auto& h = *e->h_;
  h.symbols = chafa_symbol_map_new();
  if (cp437) {
    // The half and full blocks and the shades of CP437.
    for (const gunichar c : {U' ', U'\u2580', U'\u2584', U'\u2588', U'\u258C', U'\u2590', U'\u2591', U'\u2592', U'\u2593'})
      chafa_symbol_map_add_by_range(h.symbols, c, c);
  } else {
    chafa_symbol_map_add_by_tags(h.symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE |
                                                                        CHAFA_SYMBOL_TAG_SOLID));
    chafa_symbol_map_remove_by_tags(h.symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_BAD));
  }
  h.config = chafa_canvas_config_new();
  chafa_canvas_config_set_pixel_mode(h.config, CHAFA_PIXEL_MODE_SYMBOLS);
  chafa_canvas_config_set_canvas_mode(h.config, colours == SymbolColours::kTrueColour ? CHAFA_CANVAS_MODE_TRUECOLOR
                                                : colours == SymbolColours::k256     ? CHAFA_CANVAS_MODE_INDEXED_240
                                                                                     : CHAFA_CANVAS_MODE_INDEXED_16);
  chafa_canvas_config_set_symbol_map(h.config, h.symbols);
  // The picture's own colours: no contrast or saturation boost.
  chafa_canvas_config_set_preprocessing_enabled(h.config, FALSE);
  // Indexed colours are chosen by how different they look (DIN99d), not by
  // RGB distance, which turns the picture's deep blues grey.
  if (colours != SymbolColours::kTrueColour) chafa_canvas_config_set_color_space(h.config, CHAFA_COLOR_SPACE_DIN99D);
  chafa_canvas_config_set_cell_geometry(h.config, cellWidth, cellHeight);
  chafa_canvas_config_set_geometry(h.config, columns, rows);
  h.canvas = chafa_canvas_new(h.config);
  h.row = RowCanvas(h.config, kBatch);
  h.small = RowCanvas(h.config, kSmallBatch);
  return e;
}

void ChafaEncoder::EncodeImage(std::span<const uint32_t> pixels, int width, int height, std::string& out) {
  chafa_canvas_draw_all_pixels(h_->canvas, CHAFA_PIXEL_BGRA8_UNASSOCIATED, reinterpret_cast<const guint8*>(pixels.data()),
                               width, height, width * 4);
  GString* s = chafa_canvas_print(h_->canvas, h_->term);
  std::string_view text(s->str, s->len);
  if (!kittyFrom_.empty()) {
    const auto at = text.find(kittyFrom_);
    if (at != std::string_view::npos) {
      out.append(text.substr(0, at));
      out += kittyTo_;
      text.remove_prefix(at + kittyFrom_.size());
    }
  }
  out.append(text);
  g_string_free(s, TRUE);
}

void ChafaEncoder::Scale(std::span<const uint32_t> pixels, int width, int height) {
  const int w = columns_ * kCellPixels, hgt = rows_ * kCellPixels;
  scaled_.resize(static_cast<std::size_t>(w) * hgt);
  uint32_t* out = scaled_.data();
  for (int y = 0; y < hgt; ++y) {
    const uint32_t* row = pixels.data() + static_cast<std::size_t>(int64_t{y} * height / hgt) * width;
    for (int x = 0; x < w; ++x) *out++ = row[int64_t{x} * width / w];
  }
}

void ChafaEncoder::ReadCell(void* canvasHandle, int x, int y, Cell& cell) const {
  auto* canvas = static_cast<ChafaCanvas*>(canvasHandle);
  cell.ch = chafa_canvas_get_char_at(canvas, x, y);
  cell.blink = false;
  gint fg = 0, bg = 0;
  if (colours_ == SymbolColours::kTrueColour) {
    chafa_canvas_get_colors_at(canvas, x, y, &fg, &bg);
    cell.fg = {Colour::kRgb, static_cast<uint32_t>(fg < 0 ? 0 : fg)};
    cell.bg = {Colour::kRgb, static_cast<uint32_t>(bg < 0 ? 0 : bg)};
  } else {
    chafa_canvas_get_raw_colors_at(canvas, x, y, &fg, &bg);
    const Colour::Kind kind = colours_ == SymbolColours::k256 ? Colour::kIndexed : Colour::kAnsi16;
    const gint top = colours_ == SymbolColours::k256 ? 255 : 15;
    cell.fg = {kind, static_cast<uint32_t>(fg < 0 || fg > top ? 0 : fg)};
    cell.bg = {kind, static_cast<uint32_t>(bg < 0 || bg > top ? 0 : bg)};
  }
  // A colour no pixel of the cell shows is whatever chafa left from the
  // cells around it: made the shown one, so that a cell's look alone
  // decides what is sent.
  if (cell.ch == U' ') cell.fg = cell.bg;
  if (cell.ch == U'\u2588') cell.bg = cell.fg;
}

void ChafaEncoder::EncodeSymbols(std::span<const uint32_t> pixels, int width, int height, std::vector<Cell>& cells) {
  Scale(pixels, width, height);
  chafa_canvas_draw_all_pixels(h_->canvas, CHAFA_PIXEL_BGRA8_UNASSOCIATED, reinterpret_cast<const guint8*>(scaled_.data()),
                               columns_ * kCellPixels, rows_ * kCellPixels, columns_ * kCellPixels * 4);
  cells.resize(static_cast<std::size_t>(columns_) * rows_);
  for (int i = 0; i < columns_ * rows_; ++i) ReadCell(h_->canvas, i % columns_, i / columns_, cells[i]);
}

void ChafaEncoder::EncodeChangedSymbols(std::span<const uint32_t> pixels, int width, int height,
                                        std::vector<Cell>& cells) {
  Scale(pixels, width, height);
  const int stride = columns_ * kCellPixels;
  const bool all = shown_.size() != scaled_.size() || grid_.size() != static_cast<std::size_t>(columns_) * rows_;
  grid_.resize(static_cast<std::size_t>(columns_) * rows_);
  const auto cellAt = [&](int i) {
    return static_cast<std::size_t>(i / columns_) * kCellPixels * stride + static_cast<std::size_t>(i % columns_) * kCellPixels;
  };
  changed_.clear();
  for (int i = 0; i < columns_ * rows_; ++i) {
    const std::size_t at = cellAt(i);
    bool same = !all;
    for (int y = 0; same && y < kCellPixels; ++y)
      same = std::equal(scaled_.begin() + at + y * stride, scaled_.begin() + at + (y * stride + kCellPixels),
                        shown_.begin() + at + y * stride);
    if (!same) changed_.push_back(i);
  }
  // The changed cells side by side in a canvas one cell high.
  std::size_t next = 0;
  while (next < changed_.size()) {
    const std::size_t left = changed_.size() - next;
    const int size = left > kSmallBatch ? kBatch : kSmallBatch;
    ChafaCanvas* canvas = size == kBatch ? h_->row : h_->small;
    const std::size_t count = std::min<std::size_t>(left, size);
    batch_.assign(static_cast<std::size_t>(size) * kCellPixels * kCellPixels, 0xFF000000u);
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t at = cellAt(changed_[next + k]);
      for (int y = 0; y < kCellPixels; ++y)
        std::copy_n(scaled_.begin() + at + y * stride, kCellPixels,
                    batch_.begin() + (static_cast<std::size_t>(y) * size + k) * kCellPixels);
    }
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_BGRA8_UNASSOCIATED, reinterpret_cast<const guint8*>(batch_.data()),
                                 size * kCellPixels, kCellPixels, size * kCellPixels * 4);
    for (std::size_t k = 0; k < count; ++k) ReadCell(canvas, static_cast<int>(k), 0, grid_[changed_[next + k]]);
    next += count;
  }
  shown_.swap(scaled_);
  cells = grid_;
}

}  // namespace host::terminal
