#include "host/encoders/chafa_encoder.h"

#include <chafa.h>

#include <algorithm>
#include <array>

namespace host::encoders {

struct ChafaEncoder::Handles {
  ChafaCanvasConfig* config = nullptr;
  ChafaSymbolMap* symbols = nullptr;
  ChafaCanvas* canvas = nullptr;
  // Canvases one cell high for changed cells, kBatches[i] cells wide.
  std::array<ChafaCanvas*, 7> rows{};
  ChafaTermInfo* term = nullptr;
  ~Handles() {
    if (canvas) chafa_canvas_unref(canvas);
    for (ChafaCanvas* row : rows)
      if (row) chafa_canvas_unref(row);
    if (symbols) chafa_symbol_map_unref(symbols);
    if (config) chafa_canvas_config_unref(config);
    if (term) chafa_term_info_unref(term);
  }
};

namespace {

// Chafa works on 8 x 8 pixels per cell.
constexpr int kCellPixels = 8;
// Changed cells are encoded side by side, as many at a time as the widest
// of these canvases takes that they fill: no cell is encoded for nothing.
constexpr std::array<int, 7> kBatches = {64, 32, 16, 8, 4, 2, 1};
// The cells remembered by their pixels, at most (about 1.2 MB).
constexpr std::size_t kKnownCells = 8192;

ChafaCanvas* RowCanvas(ChafaCanvasConfig* config, int cells) {
  ChafaCanvasConfig* row = chafa_canvas_config_copy(config);
  chafa_canvas_config_set_geometry(row, cells, 1);
  ChafaCanvas* canvas = chafa_canvas_new(row);
  chafa_canvas_config_unref(row);
  return canvas;
}

// The control sequences of a terminal that draws sixels; the output goes
// to whatever terminal answered, so only the protocol counts.
ChafaTermInfo* SixelTermInfo() {
  std::array<const gchar*, 3> env = {"TERM=mlterm", "COLORTERM=truecolor", nullptr};
  return chafa_term_db_detect(chafa_term_db_get_default(), const_cast<gchar**>(env.data()));
}

}  // namespace

ChafaEncoder::ChafaEncoder() : h_(std::make_unique<Handles>()) {
  // Encode on the writer thread alone: a door on a shared BBS server should
  // not take every core for a frame that may be dropped anyway.
  chafa_set_n_threads(1);
}
ChafaEncoder::~ChafaEncoder() = default;

std::unique_ptr<ChafaEncoder> ChafaEncoder::Sixel(int pixelWidth, int pixelHeight) {
  std::unique_ptr<ChafaEncoder> e(new ChafaEncoder());
  auto& h = *e->h_;
  h.config = chafa_canvas_config_new();
  chafa_canvas_config_set_pixel_mode(h.config, CHAFA_PIXEL_MODE_SIXELS);
  chafa_canvas_config_set_canvas_mode(h.config, CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_config_set_dither_mode(h.config, CHAFA_DITHER_MODE_NONE);
  // The canvas is sized in cells; 4 x 4 pixel cells give the pixel size.
  chafa_canvas_config_set_cell_geometry(h.config, 4, 4);
  chafa_canvas_config_set_geometry(h.config, pixelWidth / 4, pixelHeight / 4);
  h.canvas = chafa_canvas_new(h.config);
  h.term = SixelTermInfo();
  return e;
}

std::unique_ptr<ChafaEncoder> ChafaEncoder::Symbols(int columns, int rows, int cellWidth, int cellHeight,
                                                    SymbolColours colours, bool cp437) {
  std::unique_ptr<ChafaEncoder> e(new ChafaEncoder());
  e->colours_ = colours;
  e->columns_ = columns;
  e->rows_ = rows;
  if (colours != SymbolColours::kTrueColour)
    e->palette_ = std::make_unique<PaletteMatch>(colours == SymbolColours::k256 ? PaletteMatch::Palette::kXterm256
                                                                                : PaletteMatch::Palette::kAnsi16);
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
  // Symbols are chosen in 24-bit colour; fewer colours are looked up in
  // the terminal's palette after, as chafa's own indexed modes in a
  // perceptual colour space take several times as long.
  chafa_canvas_config_set_canvas_mode(h.config, CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_config_set_symbol_map(h.config, h.symbols);
  // The picture's own colours: no contrast or saturation boost.
  chafa_canvas_config_set_preprocessing_enabled(h.config, FALSE);
  chafa_canvas_config_set_cell_geometry(h.config, cellWidth, cellHeight);
  chafa_canvas_config_set_geometry(h.config, columns, rows);
  h.canvas = chafa_canvas_new(h.config);
  for (std::size_t i = 0; i < kBatches.size(); ++i) h.rows[i] = RowCanvas(h.config, kBatches[i]);
  return e;
}

void ChafaEncoder::EncodeImage(std::span<const uint32_t> pixels, int width, int height, std::string& out) {
  chafa_canvas_draw_all_pixels(h_->canvas, CHAFA_PIXEL_BGRA8_UNASSOCIATED, reinterpret_cast<const guint8*>(pixels.data()),
                               width, height, width * 4);
  GString* s = chafa_canvas_print(h_->canvas, h_->term);
  out.append(s->str, s->len);
  g_string_free(s, TRUE);
}

void ChafaEncoder::MapPixels(int width, int height) {
  if (width == mappedWidth_ && height == mappedHeight_) return;
  mappedWidth_ = width;
  mappedHeight_ = height;
  const int w = columns_ * kCellPixels, hgt = rows_ * kCellPixels;
  sourceColumn_.resize(w);
  sourceRow_.resize(hgt);
  for (int x = 0; x < w; ++x) sourceColumn_[x] = static_cast<int>(int64_t{x} * width / w);
  for (int y = 0; y < hgt; ++y) sourceRow_[y] = static_cast<int>(int64_t{y} * height / hgt) * width;
}

void ChafaEncoder::Scale(std::span<const uint32_t> pixels, int width, int height) {
  MapPixels(width, height);
  scaled_.resize(sourceColumn_.size() * sourceRow_.size());
  uint32_t* out = scaled_.data();
  for (const int row : sourceRow_)
    for (const int column : sourceColumn_) *out++ = pixels[row + column];
}

Colour ChafaEncoder::ColourOf(int rgb) const {
  const uint32_t v = rgb < 0 ? 0 : static_cast<uint32_t>(rgb) & 0xFFFFFF;
  switch (colours_) {
    case SymbolColours::kTrueColour: return {Colour::kRgb, v};
    case SymbolColours::k256: return {Colour::kIndexed, palette_->Nearest(v)};
    case SymbolColours::k16: return {Colour::kAnsi16, palette_->Nearest(v)};
  }
  return {};
}

void ChafaEncoder::ReadCell(void* canvasHandle, int x, int y, Cell& cell) {
  auto* canvas = static_cast<ChafaCanvas*>(canvasHandle);
  cell.ch = chafa_canvas_get_char_at(canvas, x, y);
  cell.blink = false;
  gint fg = 0, bg = 0;
  chafa_canvas_get_colors_at(canvas, x, y, &fg, &bg);
  cell.fg = ColourOf(fg);
  cell.bg = ColourOf(bg);
  // A colour no pixel of the cell shows is whatever chafa left from the
  // cells around it: made the shown one, so that a cell's look alone
  // decides what is sent.
  if (cell.ch == U' ') cell.fg = cell.bg;
  if (cell.ch == U'\u2588') cell.bg = cell.fg;
}

// A cell of one colour: chafa's symbol for such a cell is the same for
// every colour (each symbol fits it exactly, and the search keeps the
// first that does), so it is asked once, for black, and the colour is the
// cell's own.
Cell ChafaEncoder::UniformCell(uint32_t pixel) {
  if (uniformSymbol_ == 0) {
    ChafaCanvas* one = h_->rows.back();
    batch_.assign(std::size_t{kCellPixels} * kCellPixels, 0xFF000000u);
    chafa_canvas_draw_all_pixels(one, CHAFA_PIXEL_BGRA8_UNASSOCIATED, reinterpret_cast<const guint8*>(batch_.data()),
                                 kCellPixels, kCellPixels, kCellPixels * 4);
    uniformSymbol_ = chafa_canvas_get_char_at(one, 0, 0);
  }
  const Colour c = ColourOf(static_cast<int>(pixel & 0xFFFFFF));
  return {.ch = uniformSymbol_, .fg = c, .bg = c, .blink = false};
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
  // The canvas's pixels cell by cell, each cell's 8 x 8 in a row; only
  // rows of cells whose source rows changed are looked at again.
  const bool remapped = width != mappedWidth_ || height != mappedHeight_;
  MapPixels(width, height);
  constexpr std::size_t kArea = kCellPixels * kCellPixels;
  const std::size_t count = static_cast<std::size_t>(columns_) * rows_;
  // Of the frame, only the rows the canvas takes pixels from are compared
  // with the last call's, so only they are kept, one after the other.
  const auto kept = [&](int sampled) { return source_.begin() + static_cast<std::ptrdiff_t>(sampled) * width; };
  const bool all = remapped || grid_.size() != count;
  source_.resize(sourceRow_.size() * static_cast<std::size_t>(width));
  cellPixels_.resize(count * kArea);
  grid_.resize(count);
  // A cell seen before (the same pixels) gets the same symbol and colours.
  if (known_.size() > kKnownCells) known_.clear();
  changed_.clear();
  copies_.clear();
  firstOf_.clear();
  std::array<uint32_t, kArea> cell;
  for (int cy = 0; cy < rows_; ++cy) {
    bool same = !all;
    for (int y = 0; same && y < kCellPixels; ++y) {
      const int row = sourceRow_[cy * kCellPixels + y];
      same = std::equal(pixels.begin() + row, pixels.begin() + row + width, kept(cy * kCellPixels + y));
    }
    if (same) continue;
    for (int y = 0; y < kCellPixels; ++y)
      std::copy_n(pixels.begin() + sourceRow_[cy * kCellPixels + y], width, kept(cy * kCellPixels + y));
    for (int cx = 0; cx < columns_; ++cx) {
      uint32_t* out = cell.data();
      for (int y = 0; y < kCellPixels; ++y) {
        const uint32_t* row = pixels.data() + sourceRow_[cy * kCellPixels + y];
        for (int x = 0; x < kCellPixels; ++x) *out++ = row[sourceColumn_[cx * kCellPixels + x]];
      }
      const std::size_t i = static_cast<std::size_t>(cy) * columns_ + cx;
      const auto stored = cellPixels_.begin() + static_cast<std::ptrdiff_t>(i * kArea);
      if (!all && std::equal(cell.begin(), cell.end(), stored)) continue;
      std::copy(cell.begin(), cell.end(), stored);
      if (std::all_of(cell.begin(), cell.end(), [&](uint32_t p) { return p == cell[0]; })) {
        grid_[i] = UniformCell(cell[0]);
        continue;
      }
      const uint64_t key = CellKey(cell);
      const auto it = known_.find(key);
      if (it != known_.end() && it->second.pixels.Are(cell)) {
        grid_[i] = it->second.cell;
        continue;
      }
      // The same new cell twice in one frame goes to chafa once.
      const auto [first, added] = firstOf_.try_emplace(key, static_cast<int>(i));
      if (!added && std::equal(cell.begin(), cell.end(), cellPixels_.begin() + static_cast<std::ptrdiff_t>(first->second * kArea)))
        copies_.push_back({static_cast<int>(i), first->second});
      else
        changed_.push_back(static_cast<int>(i));
    }
  }
  // The cells not seen before side by side in canvases one cell high.
  std::size_t next = 0;
  while (next < changed_.size()) {
    const std::size_t left = changed_.size() - next;
    std::size_t b = 0;
    while (static_cast<std::size_t>(kBatches[b]) > left) ++b;
    const int size = kBatches[b];
    ChafaCanvas* canvas = h_->rows[b];
    const std::size_t n = static_cast<std::size_t>(size);
    batch_.resize(n * kArea);
    for (std::size_t k = 0; k < n; ++k) {
      const uint32_t* from = cellPixels_.data() + changed_[next + k] * kArea;
      for (int y = 0; y < kCellPixels; ++y)
        std::copy_n(from + y * kCellPixels, kCellPixels,
                    batch_.begin() + (static_cast<std::size_t>(y) * size + k) * kCellPixels);
    }
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_BGRA8_UNASSOCIATED, reinterpret_cast<const guint8*>(batch_.data()),
                                 size * kCellPixels, kCellPixels, size * kCellPixels * 4);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = changed_[next + k];
      ReadCell(canvas, static_cast<int>(k), 0, grid_[i]);
      const auto pixelsOf = std::span(cellPixels_).subspan(i * kArea).first<kArea>();
      if (const auto packed = PackedPixels::Of(pixelsOf)) known_[CellKey(pixelsOf)] = {*packed, grid_[i]};
    }
    next += n;
  }
  for (const auto& [to, from] : copies_) grid_[to] = grid_[from];
  cells = grid_;
}

std::optional<PackedPixels> PackedPixels::Of(std::span<const uint32_t, 64> pixels) {
  PackedPixels packed;
  std::size_t colours = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    std::size_t c = 0;
    while (c < colours && packed.colours[c] != pixels[i]) ++c;
    if (c == colours) {
      if (colours == packed.colours.size()) return std::nullopt;
      packed.colours[colours++] = pixels[i];
    }
    packed.nibbles[i / 2] |= static_cast<uint8_t>(c << (i % 2 * 4));
  }
  return packed;
}

bool PackedPixels::Are(std::span<const uint32_t, 64> pixels) const {
  for (std::size_t i = 0; i < pixels.size(); ++i)
    if (colours[nibbles[i / 2] >> (i % 2 * 4) & 15] != pixels[i]) return false;
  return true;
}

uint64_t ChafaEncoder::CellKey(std::span<const uint32_t> pixels) {
  uint64_t h = 0xcbf29ce484222325u;
  for (const uint32_t p : pixels) h = (h ^ p) * 0x100000001b3u;
  return h;
}

}  // namespace host::encoders
