#include "host/record/exports.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "base/ascii.h"
#include "host/files/pipeline.h"
#include "host/record/av_export.h"
#include "host/record/chip_files.h"
#include "host/record/gif_file.h"
#include "host/record/progress.h"
#include "host/record/staged_file.h"
#include "host/run/run.h"
#include "host/encoders/cells.h"
#include "host/encoders/chafa_encoder.h"
#include "host/encoders/layout.h"
#include "platform/machine/cp437.h"
#include "platform/machine/host.h"
#include "platform/machine/scanout.h"

namespace host::record {

namespace {

// Animation frames every 20 ms: browsers show a GIF delay below 2
// centiseconds as 10.
constexpr int64_t kFrameCentiseconds = 2;
constexpr int64_t kCentisecond = 10 * pc::kMillisecond;
constexpr int kMaxCastSide = 1000;
// Frames on their way to the animation's encoder.
constexpr std::size_t kQueuedFrames = 64;

bool IsAnimation(Kind k) { return k == Kind::Gif || k == Kind::Apng || k == Kind::Webp; }
bool IsSound(Kind k) { return k == Kind::Wav || k == Kind::Flac || k == Kind::Opus || k == Kind::Ogg; }
bool IsChip(Kind k) { return k == Kind::Vgm || k == Kind::Dro; }

// CP437 text as UTF-8, blanks at either end left out.
std::string Utf8Of(const std::string& cp437) {
  std::string out;
  for (char c : cp437) pc::AppendUtf8(out, pc::kCp437ToUnicode[static_cast<uint8_t>(c)]);
  const auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// The tag of a chip file: the window's title, the board the intro
// advertises (the title names it), the credit's handle.
ChipTags TagsOf(const Options& options) { return {options.title, options.title, Utf8Of(options.handle)}; }

// A refresh as one palette picture of the output's size: graphics through
// the DAC, scaled by whole factors (doubled and centred inside a text
// part's 720 x 400, with the border in the overscan colour, DAC entry 0),
// text scanned out and its few colours made a palette.
class FramePainter {
 public:
  FramePainter(int width, int height, bool textPart) : width_(width), height_(height), textPart_(textPart) {
    pixels_.resize(static_cast<std::size_t>(width) * height);
  }

  // `same`: the picture is the one of the call before (a text screen
  // that did not change), left as it was.
  IndexedPicture Paint(const pc::Vga& vga, int64_t refresh, bool& same) {
    same = false;
    if (!vga.GraphicsMode()) {
      TextState state{vga.text, vga.dac, vga.crtc, vga.mode, vga.cursorColumn, vga.cursorRow, vga.cursorStart,
                      vga.cursorEnd, pc::CursorBlinkOn(refresh), pc::TextBlinkOn(refresh)};
      same = lastText_ && *lastText_ == state;
      if (same) return {width_, height_, pixels_, palette_};
      lastText_ = state;
    } else {
      lastText_.reset();
    }
    palette_.fill(0xFF000000u);
    const int baseW = textPart_ ? pc::kTextWidth : pc::kGraphicsWidth;
    const int baseH = textPart_ ? pc::kTextHeight : pc::kGraphicsHeight;
    const int sx = width_ / baseW, sy = height_ / baseH;
    if (vga.GraphicsMode()) {
      // One index per colour, which leaves the entries of repeated colours
      // free (the bars' black may need one).
      std::array<uint8_t, 256> canonical{};
      for (int i = 0; i < 256; ++i) {
        palette_[i] = pc::DacColour(vga, i);
        canonical[i] = static_cast<uint8_t>(i);
        for (int j = 0; j < i; ++j)
          if (palette_[j] == palette_[i]) {
            canonical[i] = static_cast<uint8_t>(j);
            break;
          }
      }
      const int fx = textPart_ ? 2 * sx : sx, fy = textPart_ ? 2 * sy : sy;
      const int left = textPart_ ? (pc::kTextWidth - 2 * pc::kGraphicsWidth) / 2 * sx : 0;
      if (textPart_) std::fill(pixels_.begin(), pixels_.end(), BlackIndex(canonical));
      for (int sy = 0; sy < pc::kGraphicsHeight; ++sy) {
        const uint8_t* from = vga.frame.data() + static_cast<std::ptrdiff_t>(sy) * pc::kGraphicsWidth;
        uint8_t* row = pixels_.data() + static_cast<std::ptrdiff_t>(sy) * fy * width_ + left;
        if (fx == 1) {
          for (int x = 0; x < pc::kGraphicsWidth; ++x) row[x] = canonical[from[x]];
        } else {
          for (int x = 0; x < pc::kGraphicsWidth; ++x) std::fill_n(row + x * fx, fx, canonical[from[x]]);
        }
        for (int k = 1; k < fy; ++k) std::memcpy(row + static_cast<std::ptrdiff_t>(k) * width_, row, pc::kGraphicsWidth * fx);
      }
    } else {
      pc::ScanOutText(vga, refresh, scan_);
      int used = 0;
      uint32_t lastColour = 0;
      uint8_t lastIndex = 0;
      bool haveLast = false;
      for (int y = 0; y < height_; ++y) {
        const uint32_t* from = scan_.data() + static_cast<std::ptrdiff_t>(y / sy) * pc::kTextWidth;
        uint8_t* row = pixels_.data() + static_cast<std::ptrdiff_t>(y) * width_;
        for (int x = 0; x < width_; ++x) {
          const uint32_t c = from[x / sx] | 0xFF000000u;
          if (!haveLast || c != lastColour) {
            int k = 0;
            while (k < used && palette_[k] != c) ++k;
            if (k == used && used < 256) palette_[used++] = c;
            lastColour = c;
            lastIndex = static_cast<uint8_t>(std::min(k, 255));
            haveLast = true;
          }
          row[x] = lastIndex;
        }
      }
    }
    return {width_, height_, pixels_, palette_};
  }

 private:
  // What a text screen's picture depends on.
  struct TextState {
    decltype(pc::Vga::text) text;
    decltype(pc::Vga::dac) dac;
    decltype(pc::Vga::crtc) crtc;
    uint8_t mode, cursorColumn, cursorRow, cursorStart, cursorEnd;
    bool cursorOn, blinkOn;
    bool operator==(const TextState&) const = default;
  };

  // An index of black for the bars beside the picture: one that holds it,
  // else an entry left free by a repeated colour, else the darkest.
  uint8_t BlackIndex(const std::array<uint8_t, 256>& canonical) {
    constexpr uint32_t kBlack = 0xFF000000u;
    int darkest = 0;
    for (int i = 0; i < 256; ++i) {
      if (palette_[i] == kBlack && canonical[i] == i) return static_cast<uint8_t>(i);
      if ((palette_[i] & 0xFFFFFF) < (palette_[darkest] & 0xFFFFFF)) darkest = i;
    }
    for (int i = 0; i < 256; ++i)
      if (canonical[i] != i) {
        palette_[i] = kBlack;
        return static_cast<uint8_t>(i);
      }
    return static_cast<uint8_t>(darkest);
  }

  int width_, height_;
  bool textPart_;
  std::vector<uint8_t> pixels_;
  std::array<uint32_t, 256> palette_{};
  std::array<uint32_t, pc::kTextWidth * pc::kTextHeight> scan_{};
  std::optional<TextState> lastText_;
};

// The cast's screen: what the terminal host sends in symbols mode for
// each refresh, with its encoder and cell grid. The symbols of a batch of
// refreshes are worked out on several cores at once (each with an encoder
// of its own); the cells then go to the screen in order.
class CastScreen {
 public:
  using Sink = std::function<void(int64_t time, const std::string& out)>;

  CastScreen(int columns, int rows, Sink sink) : rows_(rows), sink_(std::move(sink)) {
    // Block symbols in cells of 8 x 16 pixels, as the terminal host lays
    // them out when the terminal does not give its cell size.
    const encoders::Layout l = encoders::MakeLayout(columns, rows, 0, 0, encoders::Graphics::kSymbols);
    cellColumns_ = l.cellColumns;
    cellRows_ = l.cellRows;
    top_ = l.top;
    left_ = l.left;
    textTop_ = l.textTop;
    textLeft_ = l.textLeft;
    const int workers = std::clamp(UsableCores(), 1, kMaxWorkers);
    for (int i = 0; i < workers; ++i)
      encoders_.push_back(encoders::ChafaEncoder::Symbols(cellColumns_, cellRows_, kCellWidth, kCellHeight,
                                                          encoders::SymbolColours::kTrueColour, false));
  }

  // Refresh shown from `time` on.
  void Add(const pc::Vga& vga, int64_t time) {
    batch_.push_back({std::make_unique<pc::Vga>(vga), time, {}});
    if (batch_.size() == kBatch) Flush();
  }

  // The terminal given back at `time`: colours reset, cursor shown below
  // the text.
  void Restore(int64_t time) {
    Flush();
    std::string out;
    const bool text = showing_ == 1;
    if (!text) out += "\x1b[0m\x1b[2J";
    out += "\x1b[0m\x1b[?25h\x1b[0 q";
    encoders::AppendMoveTo(std::min(text ? textTop_ + cursorRow_ : 0, rows_ - 1), 0, out);
    sink_(time, out);
  }

 private:
  static constexpr int kCellWidth = 8, kCellHeight = 16;
  static constexpr std::size_t kBatch = 64;
  static constexpr int kMaxWorkers = 8;

  struct Item {
    std::unique_ptr<pc::Vga> vga;
    int64_t time;
    std::vector<encoders::Cell> cells;  // a graphics refresh's symbols
  };

  void Flush() {
    // Graphics refreshes get their symbols, each worker taking every n-th.
    const std::size_t n = encoders_.size();
    std::vector<std::thread> threads;
    auto work = [&](std::size_t w) {
      std::vector<uint32_t> picture(pc::kGraphicsWidth * pc::kGraphicsHeight);
      for (std::size_t i = w; i < batch_.size(); i += n) {
        if (!batch_[i].vga->GraphicsMode()) continue;
        pc::ScanOutGraphics(*batch_[i].vga, std::span<uint32_t, pc::kGraphicsWidth * pc::kGraphicsHeight>(
                                                picture.data(), picture.size()));
        encoders_[w]->EncodeSymbols(picture, pc::kGraphicsWidth, pc::kGraphicsHeight, batch_[i].cells);
      }
    };
    for (std::size_t w = 1; w < n; ++w) threads.emplace_back(work, w);
    work(0);
    for (std::thread& t : threads) t.join();
    for (Item& item : batch_) {
      std::string out;
      const pc::Vga& vga = *item.vga;
      if (vga.GraphicsMode()) {
        if (showing_ != 2) Clear(out), showing_ = 2;
        if (item.cells != lastCells_) {
          screen_.Update(item.cells, cellColumns_, top_, left_, encoders::CursorState{}, out);
          lastCells_.swap(item.cells);
        }
      } else {
        if (showing_ != 1) Clear(out), showing_ = 1;
        screen_.Update(encoders::TextCells(vga), 80, textTop_, textLeft_, encoders::TextCursor(vga), out);
      }
      cursorRow_ = vga.cursorRow;
      sink_(item.time, out);
    }
    batch_.clear();
  }

  void Clear(std::string& out) {
    out += "\x1b[0m\x1b[2J\x1b[?25l";
    screen_.Invalidate();
    lastCells_.clear();
  }

  int rows_;
  Sink sink_;
  int cellColumns_ = 0, cellRows_ = 0, top_ = 0, left_ = 0, textTop_ = 0, textLeft_ = 0;
  std::vector<std::unique_ptr<encoders::ChafaEncoder>> encoders_;
  encoders::CellScreen screen_{false};
  std::vector<Item> batch_;
  std::vector<encoders::Cell> lastCells_;
  int showing_ = 0;  // 0 nothing yet, 1 text, 2 graphics
  int cursorRow_ = 0;
};

// A JSON string of UTF-8 text.
void AppendJsonString(const std::string& text, std::string& out) {
  out += '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  out += '"';
}

// Seconds with microseconds, as asciinema writes its times.
void AppendSeconds(int64_t ns, std::string& out) {
  const int64_t us = (ns + 500) / 1000;
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%lld.%06lld", static_cast<long long>(us / 1000000),
                static_cast<long long>(us % 1000000));
  out += text.data();
}

// The machine's side of an export: each refresh and the sound of the part
// go straight into the file (these encoders keep up with the machine).
class ExportHost : public pc::Host {
 public:
  ExportHost(Kind kind, const Options& options, const Span& span, int width, int height, bool textPart,
             Progress& progress)
      : kind_(kind), options_(options), span_(span), width_(width), height_(height), progress_(progress),
        firstSample_(pc::sound::SampleAt(span.from)), endSample_(pc::sound::SampleAt(span.to)),
        chip_(firstSample_, endSample_) {
    if (IsAnimation(kind)) {
      painter_ = std::make_unique<FramePainter>(width, height, textPart);
      encoder_ = std::thread([this] { Encode(); });
    }
    if (kind == Kind::Cast)
      cast_ = std::make_unique<CastScreen>(width, height, [this](int64_t t, const std::string& out) { Event(t, out); });
    const int64_t centiseconds = (span.to - span.from + kCentisecond / 2) / kCentisecond;
    frames_ = std::max<int64_t>(1, centiseconds / kFrameCentiseconds);
    endCentisecond_ = std::max<int64_t>(centiseconds, kFrameCentiseconds);
  }

  bool Open(const std::string& path) {
    path_ = path;
    if (kind_ == Kind::Gif) return gif_.Open(path, width_, height_);
    if (IsAnimation(kind_))
      return animation_.Open(path, kind_ == Kind::Apng ? AnimationKind::Apng : AnimationKind::Webp, width_, height_);
    if (IsSound(kind_))
      return sound_.Open(path, kind_ == Kind::Wav    ? SoundKind::Wav
                               : kind_ == Kind::Flac ? SoundKind::Flac
                               : kind_ == Kind::Opus ? SoundKind::Opus
                                                     : SoundKind::Vorbis);
    // The whole file is written at the end; its place is taken now, so
    // that a folder it cannot go into ends the run before it starts.
    if ((IsChip(kind_) || kind_ == Kind::Cast) && !staged_.Open(path)) return false;
    if (kind_ == Kind::Cast) {
      std::string header = "{\"version\": 2, \"width\": " + std::to_string(width_) + ", \"height\": " +
                           std::to_string(height_) + ", \"title\": ";
      AppendJsonString(options_.title, header);
      header += ", \"env\": {\"TERM\": \"xterm-256color\"}}\n";
      cast_text_ = std::move(header);
    }
    return true;
  }

  ~ExportHost() override { StopEncoder(); }

  std::string OpenError() const {
    return IsSound(kind_)         ? sound_.error()
           : kind_ == Kind::Gif   ? gif_.error()
           : IsAnimation(kind_)   ? animation_.error()
                                  : staged_.error();
  }
  bool OpenFailedInCodec() const { return IsSound(kind_) ? sound_.codecFailed() : animation_.codecFailed(); }

  void Attach(pc::HostInput& machine) override {
    machine_ = &machine;
    if (IsChip(kind_)) machine.ListenToChip(&chip_);
  }
  bool WantsSound() const override { return IsSound(kind_); }

  void OnAudio(std::span<const int16_t> samples) override {
    const int64_t at = position_;
    position_ += static_cast<int64_t>(samples.size());
    const int64_t from = std::max(at, firstSample_), to = std::min(position_, endSample_);
    if (to <= from || failed_) return;
    if (!sound_.Write(samples.subspan(static_cast<std::size_t>(from - at), static_cast<std::size_t>(to - from))))
      Failed();
  }

  void OnRefresh(const pc::Vga& vga, int64_t index, int64_t time) override {
    if (encodeFailed_ && !failed_) Failed();
    if (failed_) return;
    const int64_t end = pc::RefreshStart(index + 1);
    if (end <= span_.from || time >= span_.to) return;
    progress_.Update(std::min(end, span_.to) - span_.from, nextFrame_);
    if (painter_) {
      // The frames whose instant falls in this refresh.
      while (nextFrame_ < frames_) {
        const int64_t t = span_.from + nextFrame_ * kFrameCentiseconds * kCentisecond;
        if (t >= end) break;
        if (t >= time) Frame(vga, index);
        ++nextFrame_;
      }
    } else if (cast_ && time >= span_.from) {
      // Every refresh, or with --fps the one under way at each frame's
      // instant.
      bool shown = options_.fps == 0;
      for (; !shown && CastFrameTime(nextFrame_) < end; ++nextFrame_) shown = CastFrameTime(nextFrame_) >= time;
      if (shown) cast_->Add(vga, time - span_.from);
    }
  }

  // Completes the file. Empty, or the error.
  std::string Finish(bool& codecFailed) {
    codecFailed = false;
    if (failed_) return error_;
    if (IsChip(kind_)) {
      const std::vector<RegisterWrite> stream = chip_.Stream();
      if (kind_ == Kind::Vgm) return Commit(VgmFile(stream, chip_.Length(), TagsOf(options_)));
      const auto dro = DroFile(stream, chip_.Length(), TagsOf(options_));
      if (!dro) return "cannot write " + path_ + ": the music uses more registers than a DRO file can name";
      return Commit(*dro);
    }
    if (IsSound(kind_)) {
      if (sound_.Finish()) return {};
      codecFailed = sound_.codecFailed();
      return sound_.error();
    }
    if (painter_) {
      if (pending_) Emit(endCentisecond_ - pendingFrom_);
      StopEncoder();
      if (kind_ == Kind::Gif) return !encodeFailed_ && gif_.Finish() ? std::string() : gif_.error();
      if (encodeFailed_ || !animation_.Finish()) {
        codecFailed = animation_.codecFailed();
        return animation_.error();
      }
      return {};
    }
    cast_->Restore(span_.to - span_.from);
    return Commit(std::span(reinterpret_cast<const uint8_t*>(cast_text_.data()), cast_text_.size()));
  }

 private:
  // A frame at frame slot nextFrame_: the same picture as the one before
  // only lengthens it.
  void Frame(const pc::Vga& vga, int64_t index) {
    bool same = false;
    const IndexedPicture picture = painter_->Paint(vga, index, same);
    const int64_t at = nextFrame_ * kFrameCentiseconds;
    if (pending_ && same) return;
    if (pending_ && std::equal(picture.pixels.begin(), picture.pixels.end(), pendingPixels_.begin()) &&
        std::equal(picture.palette.begin(), picture.palette.end(), pendingPalette_.begin()))
      return;
    if (pending_) Emit(at - pendingFrom_);
    pendingPixels_.assign(picture.pixels.begin(), picture.pixels.end());
    std::copy(picture.palette.begin(), picture.palette.end(), pendingPalette_.begin());
    pending_ = IndexedPicture{picture.width, picture.height, pendingPixels_, pendingPalette_};
    pendingFrom_ = at;
  }

  // The file written whole and given its name; empty, or the error.
  std::string Commit(std::span<const uint8_t> bytes) {
    if (!staged_.Write(bytes) || !staged_.Commit()) return staged_.error();
    return {};
  }

  // The pending frame, shown for `centiseconds`, to the encoder's thread,
  // which compresses it while the machine goes on.
  void Emit(int64_t centiseconds) {
    frames_queue_.Push(EncodeJob{std::move(pendingPixels_), pendingPalette_, static_cast<int>(centiseconds)});
    pendingPixels_.clear();
  }

  void Encode() {
    while (auto job = frames_queue_.Pop()) {
      if (encodeFailed_) continue;  // drain, so the machine never waits on a dead encoder
      const IndexedPicture picture{width_, height_, job->pixels, job->palette};
      if (!(kind_ == Kind::Gif ? gif_.Write(std::move(job->pixels), job->palette, job->centiseconds)
                               : animation_.Write(picture, job->centiseconds)))
        encodeFailed_ = true;
    }
  }

  void StopEncoder() {
    frames_queue_.Close();
    if (encoder_.joinable()) encoder_.join();
  }

  int64_t CastFrameTime(int64_t k) const {
    return span_.from + static_cast<int64_t>(static_cast<__int128>(k) * pc::kSecond / options_.fps);
  }

  void Event(int64_t ns, const std::string& data) {
    if (data.empty()) return;
    cast_text_ += '[';
    AppendSeconds(ns, cast_text_);
    cast_text_ += ", \"o\", ";
    AppendJsonString(data, cast_text_);
    cast_text_ += "]\n";
  }

  void Failed() {
    failed_ = true;
    error_ = IsSound(kind_) ? sound_.error() : kind_ == Kind::Gif ? gif_.error() : animation_.error();
    if (machine_) machine_->Quit(kExitIo);
  }

  Kind kind_;
  const Options& options_;
  Span span_;
  int width_, height_;
  Progress& progress_;
  std::string path_;
  pc::HostInput* machine_ = nullptr;
  int64_t firstSample_, endSample_, position_ = 0;
  ChipRecorder chip_;
  StagedFile staged_;
  AnimationFile animation_;
  GifFile gif_;
  SoundFile sound_;
  std::unique_ptr<FramePainter> painter_;
  int64_t frames_ = 0, nextFrame_ = 0, endCentisecond_ = 0;
  std::optional<IndexedPicture> pending_;
  std::vector<uint8_t> pendingPixels_;
  std::array<uint32_t, 256> pendingPalette_{};
  int64_t pendingFrom_ = 0;
  struct EncodeJob {
    std::vector<uint8_t> pixels;
    std::array<uint32_t, 256> palette;
    int centiseconds = 0;
  };
  BoundedQueue<EncodeJob> frames_queue_{kQueuedFrames};
  std::atomic<bool> encodeFailed_{false};
  std::thread encoder_;
  std::unique_ptr<CastScreen> cast_;
  std::string cast_text_;
  bool failed_ = false;
  std::string error_;
};

}  // namespace

std::optional<Kind> KindOf(const std::string& path) {
  const std::string ext = base::AsciiLower(std::filesystem::path(path).extension().string());
  static constexpr std::pair<std::string_view, Kind> kKinds[] = {
      {".mp4", Kind::Video}, {".mkv", Kind::Video},  {".webm", Kind::Video}, {".vgm", Kind::Vgm},
      {".dro", Kind::Dro},   {".gif", Kind::Gif},    {".apng", Kind::Apng},  {".webp", Kind::Webp},
      {".cast", Kind::Cast}, {".wav", Kind::Wav},    {".flac", Kind::Flac},  {".opus", Kind::Opus},
      {".ogg", Kind::Ogg}};
  for (const auto& [name, kind] : kKinds)
    if (ext == name) return kind;
  return std::nullopt;
}

std::string ExportSize(Kind kind, const Options& options, const PartShape& shape, int& width, int& height) {
  const bool given = options.width > 0;
  const std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
  if (kind == Kind::Cast) {
    width = given ? options.width : 80;
    height = given ? options.height : 25;
    if (width < 80 || height < 25 || width > kMaxCastSide || height > kMaxCastSide)
      return "--size " + size + ": a cast is COLUMNSxROWS, from 80x25 to " + std::to_string(kMaxCastSide) + "x" +
             std::to_string(kMaxCastSide);
    return {};
  }
  if (IsAnimation(kind)) {
    const int baseW = shape.text ? pc::kTextWidth : pc::kGraphicsWidth;
    const int baseH = shape.text ? pc::kTextHeight : pc::kGraphicsHeight;
    width = given ? options.width : baseW;
    height = given ? options.height : baseH;
    if (width % baseW || height % baseH)
      return "--size " + size + ": this part is " + std::to_string(baseW) + "x" + std::to_string(baseH) +
             " (it " + (shape.text ? "shows the text screen" : "is graphics only") +
             "); an animation takes whole multiples of it";
    return {};
  }
  if (given) return "--size: " + options.path + " has no pictures";
  return {};
}

Outcome RecordExport(Kind kind, const Options& options, const Span& span, const PartShape& shape,
                     std::vector<pc::ScriptedKey> keys) {
  int width = 0, height = 0;
  if (std::string error = ExportSize(kind, options, shape, width, height); !error.empty())
    return Failed(kExitUsage, error);
  Progress progress(options.path, span.to - span.from, 0, ::isatty(STDERR_FILENO) == 1);
  ExportHost host(kind, options, span, width, height, shape.text, progress);
  if (!host.Open(options.path)) return Failed(host.OpenFailedInCodec() ? kExitSoftware : kExitIo, host.OpenError());
  const RunResult result = RunIntroOn(host, std::move(keys));
  bool codecFailed = false;
  if (std::string error = host.Finish(codecFailed); !error.empty()) {
    progress.Clear();
    return {codecFailed ? kExitSoftware : kExitIo, error, result.finalScreen};
  }
  const bool interrupted = result.code == kExitInterrupt || result.code == kExitTerminate;
  progress.Done(interrupted ? "interrupted; kept" : "recorded");
  return {result.code, {}, result.finalScreen};
}

}  // namespace host::record
