#include "host/terminal/terminal_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <thread>
#include <vector>

#include "host/audio/audio_sink.h"
#include "host/clock/real_clock.h"
#include "host/process/signals.h"
#include "host/process/stderr_hold.h"
#include "host/terminal/answers.h"
#include "host/encoders/cells.h"
#include "host/terminal/key_decoder.h"
#include "host/encoders/kitty_image.h"
#include "host/encoders/layout.h"
#include "host/terminal/link_rate.h"
#include "host/terminal/picture_modes.h"
#include "host/encoders/plain_text.h"
#include "host/encoders/sixel_image.h"
#include "host/terminal/telnet.h"
#include "platform/exit_code.h"
#include "platform/machine/host_input.h"
#include "platform/machine/scanout.h"

namespace host {

using encoders::Graphics;
using encoders::Layout;
using encoders::MakeLayout;

const char* GraphicsName(Graphics graphics) {
  switch (graphics) {
    case Graphics::kAuto: return "auto";
    case Graphics::kSixel: return "sixel";
    case Graphics::kKitty: return "kitty";
    case Graphics::kSymbols: return "symbols";
    case Graphics::kNone: return "none";
  }
  return "none";
}

namespace {

// Raw: every byte as it comes, no echo, and no signals from the keys, so
// that Ctrl+C arrives as the character 3 as on the PC.
termios RawMode(termios t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What is on the terminal's screen now.
enum class Shown { kNothing, kTextCells, kTextImage, kGraphicsImage, kGraphicsSymbols, kBlank };

struct Snapshot {
  pc::Vga vga;
  int64_t refresh = 0;
};

void BlockSignalsInThisThread() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

}  // namespace

struct TerminalHost::Impl {
  TerminalOptions opt;
  pc::HostInput* machine = nullptr;          // the machine thread's
  std::atomic<pc::HostInput*> attached{nullptr};  // the same, for the writer
  RealClock clock;

  // The terminal as it was found.
  bool tty = false;
  termios saved{};
  bool rawSet = false;
  int outFlags = -1;
  std::unique_ptr<TerminalSignals> signals;
  std::unique_ptr<StderrHold> heldStderr;
  std::unique_ptr<ExitCleanup> onExit;  // the terminal given back if the process must end on the spot
  bool finished = false;

  // Input, on the machine thread.
  terminal::KeyDecoder decoder;
  bool inputClosed = false;

  Graphics graphics = Graphics::kSymbols;
  bool synchronized = false;  // the terminal takes CSI ? 2026 h/l
  bool kittyEdits = false;    // kitty images can be edited in place
  encoders::SymbolColours symbolColours = encoders::SymbolColours::k256;
  int columns = 80, rows = 25, cellWidth = 0, cellHeight = 0;
  std::unique_ptr<AudioSink> audio;

  // Between the machine thread and the writer.
  std::mutex mutex;
  std::condition_variable wakeWriter;
  std::unique_ptr<Snapshot> slot = std::make_unique<Snapshot>();
  bool pending = false, stopping = false;
  int64_t sent = 0, dropped = 0;
  std::atomic<int64_t> bytes{0};
  std::atomic<bool> relayout{true};
  std::atomic<bool> outputDead{false};
  std::atomic<int> writeError{0};  // see TerminalHost::WriteError
  std::atomic<int64_t> deadline{INT64_MAX};  // steady ns after which writes give up
  int wakePipe[2] = {-1, -1};
  std::thread writer;
  bool writerRunning = false;

  // The connection's protocol: telnet's state (input on the machine
  // thread, output escaped on the writer's), its answers for the writer
  // to send (under `mutex`), the window size its client reports.
  std::unique_ptr<terminal::Telnet> telnet;
  std::mutex telnetMutex;
  std::string telnetReplies;
  std::string earlyInput;  // what arrived with the negotiation: answers, keys
  std::atomic<int> windowColumns{0}, windowRows{0};
  int sizeReports = 0;
  std::atomic<int64_t> rateReached{0};

  // The writer's own.
  std::unique_ptr<Snapshot> work = std::make_unique<Snapshot>();
  Layout layout;
  Shown shown = Shown::kNothing;
  encoders::CellScreen cells{false};
  std::unique_ptr<encoders::ChafaEncoder> graphicsEncoder, textEncoder;
  std::unique_ptr<encoders::KittyImage> kittyGraphics, kittyText;
  std::unique_ptr<encoders::SixelImage> sixelGraphics;
  std::unique_ptr<pc::ScanOutBuffer> pixels = std::make_unique<pc::ScanOutBuffer>();
  std::vector<uint32_t> lastImage;
  std::vector<encoders::Cell> cellBuffer;
  bool partialWrite = false;
  terminal::LinkRate link;
  std::unique_ptr<encoders::PlainText> plain;  // an ASCII caller's screen

  void SetUpTerminal();
  void Query();
  void RestoreTerminal();
  bool WriteAll(std::string_view data);
  bool WriteRaw(std::string_view data);
  void Negotiate();
  void FromTelnet(std::string_view bytes, std::string& data);
  void WaitForLink(std::unique_lock<std::mutex>& lock);
  void WriterLoop();
  void Relayout(std::string& out);
  void Clear(std::string& out);
  void Render(const Snapshot& s, std::string& out);
  void RenderText(const Snapshot& s, std::string& out);
  void RenderGraphics(const Snapshot& s, std::string& out);
  void AppendRestore(std::string& out);
  void ReadInput(int64_t waitNs);
  void Deliver(const std::vector<pc::Keystroke>& keys);
  void HangUp();
  void MeasureSize();
};

// The terminal's settings.

void TerminalHost::Impl::SetUpTerminal() {
  tty = ::isatty(opt.input) == 1;
  if (tty && ::tcgetattr(opt.input, &saved) == 0) {
    const termios raw = RawMode(saved);
    rawSet = ::tcsetattr(opt.input, TCSANOW, &raw) == 0;
  }
  // Writes never block: a stalled link must not hold up shutting down.
  outFlags = ::fcntl(opt.output, F_GETFL);
  if (outFlags >= 0) ::fcntl(opt.output, F_SETFL, outFlags | O_NONBLOCK);
  if (opt.ownProcess) {
    onExit = std::make_unique<ExitCleanup>([this] {
      // Ended on the spot (a signal, a crash): the frame being written may
      // be cut off, so the colours, the cursor and whole-frame updates are
      // given back here, with a call that is safe from a signal handler.
      if (!outputDead.load()) {
        constexpr std::string_view kGiveBack = "\x1b[?2026l\x1b[0m\x1b[?25h\r\n";
        [[maybe_unused]] const ssize_t n = ::write(opt.output, kGiveBack.data(), kGiveBack.size());
      }
      RestoreTerminal();
    });
    signals = std::make_unique<TerminalSignals>();
    // Whatever goes to stderr while the terminal shows the intro (a DOS
    // error report, a library's complaint) would land in the picture: it
    // is held and shown after the terminal is given back.
    if (::isatty(STDERR_FILENO) == 1) heldStderr = std::make_unique<StderrHold>(StderrHold::Mode::kKeep);
  }
  ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK);
}

void TerminalHost::Impl::MeasureSize() {
  winsize ws{};
  if (::ioctl(opt.output, TIOCGWINSZ, &ws) == 0 || ::ioctl(opt.input, TIOCGWINSZ, &ws) == 0) {
    if (ws.ws_col > 0 && ws.ws_row > 0) {
      columns = std::min<int>(ws.ws_col, encoders::kMaxCells);
      rows = std::min<int>(ws.ws_row, encoders::kMaxCells);
    }
    if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      cellWidth = std::clamp(ws.ws_xpixel / ws.ws_col, 1, encoders::kMaxPixels);
      cellHeight = std::clamp(ws.ws_ypixel / ws.ws_row, 1, encoders::kMaxPixels);
    }
  } else if (windowColumns > 0 && windowRows > 0) {
    columns = windowColumns;
    rows = windowRows;
  }
}

// Telnet's options, offered and asked for before anything else is sent;
// the client has a second to answer (a client that never does still gets
// the intro).
void TerminalHost::Impl::Negotiate() {
  std::string opening;
  {
    std::lock_guard lock(telnetMutex);
    opening = telnet->Opening();
  }
  deadline = SteadyNs() + int64_t{opt.answerTimeoutMs} * pc::kMillisecond;
  WriteRaw(opening);
  deadline = INT64_MAX;
  const int64_t until = SteadyNs() + int64_t{opt.answerTimeoutMs} * pc::kMillisecond;
  for (;;) {
    {
      std::lock_guard lock(telnetMutex);
      if (telnet->Settled()) break;
    }
    const int64_t left = until - SteadyNs();
    if (left <= 0 || PendingQuit() >= 0) break;
    pollfd p{opt.input, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(1, left / pc::kMillisecond))) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(opt.input, buffer, sizeof buffer);
    if (n > 0) {
      FromTelnet(std::string_view(buffer, static_cast<std::size_t>(n)), earlyInput);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      inputClosed = true;
      break;
    }
  }
}

void TerminalHost::Impl::FromTelnet(std::string_view bytes, std::string& data) {
  std::string reply;
  int reports = 0;
  std::optional<terminal::Telnet::Size> size;
  {
    std::lock_guard lock(telnetMutex);
    telnet->Receive(bytes, data, reply);
    reports = telnet->SizeReports();
    size = telnet->WindowSize();
  }
  if (!reply.empty()) {
    if (writerRunning) {
      {
        std::lock_guard lock(mutex);
        telnetReplies += reply;
      }
      wakeWriter.notify_one();
    } else {
      WriteRaw(reply);
    }
  }
  if (reports != sizeReports) {
    sizeReports = reports;
    // NAWS says 0 for a side it does not know.
    if (size && size->columns > 0 && size->rows > 0) {
      windowColumns = std::min(size->columns, encoders::kMaxCells);
      windowRows = std::min(size->rows, encoders::kMaxCells);
      relayout = true;
    }
  }
}

void TerminalHost::Impl::Query() {
  winsize ws{};
  const bool sizeKnown = (::ioctl(opt.output, TIOCGWINSZ, &ws) == 0 || ::ioctl(opt.input, TIOCGWINSZ, &ws) == 0) &&
                         ws.ws_col > 0;
  MeasureSize();
  if (telnet) {
    Negotiate();
    std::lock_guard lock(telnetMutex);
    if (terminal::IsBbsTerminalType(telnet->TerminalType())) opt.bbsCaller = true;
  }
  const bool windowKnown = windowColumns > 0;
  if (!sizeKnown && windowKnown) MeasureSize();
  if (opt.plainText) {
    // Nothing is asked: a terminal without ANSI would print the question.
    graphics = Graphics::kNone;
    return;
  }
  // A BBS terminal program may print what it does not know: it is asked
  // only for its device attributes and cursor position.
  const bool polite = opt.cp437 || opt.bbsCaller;
  const bool wantPixels = !polite && (opt.graphics == Graphics::kAuto || opt.graphics == Graphics::kSixel ||
                                      opt.graphics == Graphics::kKitty);
  const bool askSize = !sizeKnown && !windowKnown;
  // A two-byte UTF-8 character moves a UTF-8 terminal's cursor one column,
  // a CP437 one's two.
  const bool probeUtf8 = opt.bbsCaller && !opt.cp437 && !opt.utf8Known;
  std::string ask;
  if (!polite && opt.graphics == Graphics::kAuto) ask += terminal::kKittyQuery;
  if (wantPixels && cellWidth == 0) ask += terminal::kCellSizeQuery;
  if (probeUtf8) {
    ask += "\x1b[H\xc3\xa9";
    ask += terminal::kCursorQuery;
  }
  if (askSize) {
    if (!polite) ask += terminal::kTextSizeQuery;
    ask += terminal::kCornerQuery;
  }
  terminal::Answers answers;
  if (!ask.empty() && !inputClosed) {
    if (!polite) {
      ask += terminal::kVersionQuery;  // these two asked along with the others, never on their own
      ask += terminal::kSyncQuery;
    }
    ask += terminal::kDa1Query;
    deadline = SteadyNs() + int64_t{opt.answerTimeoutMs} * pc::kMillisecond;
    WriteAll(ask);
    deadline = INT64_MAX;
    std::string got = std::exchange(earlyInput, {});
    answers = terminal::ParseAnswers(got);
    const int64_t until = SteadyNs() + int64_t{opt.answerTimeoutMs} * pc::kMillisecond;
    while (!answers.da1 && PendingQuit() < 0) {
      const int64_t left = until - SteadyNs();
      if (left <= 0) break;
      pollfd p{opt.input, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(1, left / pc::kMillisecond))) <= 0) continue;
      char buffer[512];
      const ssize_t n = ::read(opt.input, buffer, sizeof buffer);
      if (n > 0) {
        if (telnet)
          FromTelnet(std::string_view(buffer, static_cast<std::size_t>(n)), got);
        else
          got.append(buffer, static_cast<std::size_t>(n));
        answers = terminal::ParseAnswers(got);
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        inputClosed = true;  // nobody there: the run ends at once
        break;
      }
    }
  }
  if (answers.cellWidth > 0 && cellWidth == 0) {
    cellWidth = answers.cellWidth;
    cellHeight = answers.cellHeight;
  }
  if (askSize) {
    // The UTF-8 probe's cursor report comes before the corner's.
    if (const auto size = terminal::SizeFromAnswers(answers, probeUtf8 ? 1 : 0)) {
      columns = size->columns;
      rows = size->rows;
    }
  }
  // SyncTERM shows CP437 whatever else it is told.
  if (answers.syncTerm) opt.cp437 = true;
  if (probeUtf8) opt.cp437 = answers.cursor.empty() || answers.cursor.front().column != 2;
  terminal::PictureModes modes = terminal::ChoosePictureModes(opt.graphics, answers);
  // A BBS terminal program was asked nothing about pictures: symbols.
  if (polite && opt.graphics == Graphics::kAuto) modes.graphics = Graphics::kSymbols;
  graphics = modes.graphics;
  synchronized = modes.synchronized;
  kittyEdits = modes.kittyEdits;
  const bool trueColour = opt.colorTerm == "truecolor" || opt.colorTerm == "24bit";
  symbolColours = trueColour ? encoders::SymbolColours::kTrueColour
                  : opt.cp437 ? encoders::SymbolColours::k16
                              : encoders::SymbolColours::k256;
}

void TerminalHost::Impl::RestoreTerminal() {
  if (rawSet) ::tcsetattr(opt.input, TCSANOW, &saved);
  rawSet = false;
  if (outFlags >= 0) ::fcntl(opt.output, F_SETFL, outFlags);
  outFlags = -1;
  signals.reset();
  heldStderr.reset();  // and now what was held back
  for (int& fd : wakePipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

// Output.

bool TerminalHost::Impl::WriteAll(std::string_view data) {
  if (!telnet) return WriteRaw(data);
  std::string escaped;
  {
    std::lock_guard lock(telnetMutex);
    telnet->Escape(data, escaped);
  }
  return WriteRaw(escaped);
}

bool TerminalHost::Impl::WriteRaw(std::string_view data) {
  if (outputDead.load()) return false;
  while (!data.empty()) {
    const ssize_t n = ::write(opt.output, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      bytes += n;
      partialWrite = !data.empty();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int64_t until = deadline.load();
      int timeout = -1;
      if (until != INT64_MAX) {
        const int64_t left = until - SteadyNs();
        if (left <= 0) return false;  // the link is stalled: give up
        timeout = static_cast<int>(std::max<int64_t>(1, left / pc::kMillisecond));
      }
      pollfd p[2] = {{opt.output, POLLOUT, 0}, {wakePipe[0], POLLIN, 0}};
      ::poll(p, wakePipe[0] >= 0 ? 2 : 1, timeout);
      if (p[1].revents & POLLIN) {
        char drain[64];
        while (::read(wakePipe[0], drain, sizeof drain) > 0) {
        }
      }
      continue;
    }
    // The terminal is gone (the pipe or socket closed, the pty hung up), or
    // what stands for it cannot take more (a full disk): the run ends.
    const int error = n < 0 ? errno : EIO;
    const bool hangUp = error == EPIPE || error == EIO || error == ECONNRESET || error == ENOTCONN ||
                        error == ESHUTDOWN || error == EBADF;
    if (!hangUp) writeError = error;
    outputDead = true;
    if (pc::HostInput* m = attached.load()) m->Quit(hangUp ? kExitHangUp : kExitIo);
    return false;
  }
  return true;
}

void TerminalHost::Impl::Clear(std::string& out) {
  out += "\x1b[0m\x1b[2J";
  if (graphics == Graphics::kKitty) out += encoders::kKittyDeleteAll;
  cells.Invalidate();
  if (kittyGraphics) kittyGraphics->Invalidate();
  if (kittyText) kittyText->Invalidate();
  if (sixelGraphics) sixelGraphics->Invalidate();
  lastImage.clear();
}

void TerminalHost::Impl::Relayout(std::string& out) {
  MeasureSize();
  layout = MakeLayout(columns, rows, cellWidth, cellHeight, graphics);
  if (plain) return;  // printed as on paper: no screen to lay out
  graphicsEncoder.reset();
  textEncoder.reset();
  kittyGraphics.reset();
  kittyText.reset();
  sixelGraphics.reset();
  if (graphics == Graphics::kKitty) {
    // Kitty scales: each picture goes at its own size into its cells.
    kittyGraphics = std::make_unique<encoders::KittyImage>(layout.cellColumns, layout.cellRows, 1, kittyEdits);
    if (layout.textImage) kittyText = std::make_unique<encoders::KittyImage>(80, 25, 2, kittyEdits);
  } else if (graphics == Graphics::kSixel) {
    sixelGraphics = std::make_unique<encoders::SixelImage>(layout.pixelWidth, layout.pixelHeight, layout.top,
                                                           layout.left, layout.cellWidth, layout.cellHeight);
    if (layout.textImage)
      textEncoder = encoders::ChafaEncoder::Sixel(layout.textPixelWidth, layout.textPixelHeight);
  } else if (graphics == Graphics::kSymbols) {
    const encoders::CellShape cell = encoders::SymbolCell(layout.cellWidth, layout.cellHeight);
    graphicsEncoder = encoders::ChafaEncoder::Symbols(layout.cellColumns, layout.cellRows, cell.width, cell.height,
                                                      symbolColours, opt.cp437);
  }
  Clear(out);
  out += "\x1b[?25l";
  shown = Shown::kNothing;
}

void TerminalHost::Impl::RenderText(const Snapshot& s, std::string& out) {
  const pc::Vga& vga = s.vga;
  if ((textEncoder || kittyText) && vga.PresetRowScan() != 0) {
    // The rows move by scan lines: the text screen as an image.
    pc::ScanOutText(vga, s.refresh, *pixels);
    if (shown != Shown::kTextImage) {
      Clear(out);
      out += "\x1b[?25l";
      shown = Shown::kTextImage;
    }
    if (std::equal(pixels->begin(), pixels->end(), lastImage.begin(), lastImage.end())) return;
    lastImage.assign(pixels->begin(), pixels->end());
    encoders::AppendMoveTo(layout.textTop, layout.textLeft, out);
    if (kittyText)
      kittyText->Update(*pixels, pc::kTextWidth, pc::kTextHeight, out);
    else
      textEncoder->EncodeImage(*pixels, pc::kTextWidth, pc::kTextHeight, out);
    return;
  }
  if (shown != Shown::kTextCells) {
    Clear(out);
    shown = Shown::kTextCells;
  }
  cells.Update(encoders::TextCells(vga), 80, layout.textTop, layout.textLeft, encoders::TextCursor(vga), out);
}

void TerminalHost::Impl::RenderGraphics(const Snapshot& s, std::string& out) {
  if (!graphicsEncoder && !kittyGraphics && !sixelGraphics) {
    if (shown != Shown::kBlank) {
      Clear(out);
      out += "\x1b[?25l";
      shown = Shown::kBlank;
    }
    return;
  }
  constexpr std::size_t n = pc::kGraphicsWidth * pc::kGraphicsHeight;
  const std::span<uint32_t, n> picture(pixels->data(), n);
  pc::ScanOutGraphics(s.vga, picture);
  const Shown want = graphics == Graphics::kSymbols ? Shown::kGraphicsSymbols : Shown::kGraphicsImage;
  if (shown != want) {
    Clear(out);
    out += "\x1b[?25l";
    shown = want;
  }
  if (std::equal(picture.begin(), picture.end(), lastImage.begin(), lastImage.end())) return;
  lastImage.assign(picture.begin(), picture.end());
  if (kittyGraphics) {
    encoders::AppendMoveTo(layout.top, layout.left, out);
    kittyGraphics->Update(picture, pc::kGraphicsWidth, pc::kGraphicsHeight, out);
  } else if (sixelGraphics) {
    sixelGraphics->Update(s.vga.frame, pc::kGraphicsWidth, pc::kGraphicsHeight, s.vga.dac, out);
  } else {
    graphicsEncoder->EncodeChangedSymbols(picture, pc::kGraphicsWidth, pc::kGraphicsHeight, cellBuffer);
    cells.Update(cellBuffer, layout.cellColumns, layout.top, layout.left, encoders::CursorState{}, out);
  }
}

void TerminalHost::Impl::Render(const Snapshot& s, std::string& out) {
  if (plain) {
    plain->Update(s.vga, out);
    return;
  }
  if (s.vga.GraphicsMode())
    RenderGraphics(s, out);
  else
    RenderText(s, out);
}

void TerminalHost::Impl::AppendRestore(std::string& out) {
  if (plain) {
    out += "\r\n";
    return;
  }
  // A frame cut off half-way may have left the terminal inside an image:
  // cancel it.
  if (partialWrite) out += "\x18\x1b\\";
  if (synchronized) out += terminal::kSyncEnd;
  const bool textOnScreen = shown == Shown::kTextCells;
  if (!textOnScreen) {
    out += "\x1b[0m\x1b[2J";
    if (graphics == Graphics::kKitty) out += encoders::kKittyDeleteAll;
  }
  out += "\x1b[0m\x1b[?25h\x1b[0 q";
  // The cursor on the line below the final text screen: the rows above the
  // machine's cursor stay.
  const int row = textOnScreen ? layout.textTop + work->vga.cursorRow : 0;
  encoders::AppendMoveTo(std::min(row, layout.rows - 1), 0, out);
}

// The link's rate: a frame waits until the link has carried the ones
// before it, and a newer frame replaces it meanwhile (OnRefresh counts
// it dropped). The last frame, when stopping, waits for nothing.
void TerminalHost::Impl::WaitForLink(std::unique_lock<std::mutex>& lock) {
  const int64_t freeAt = link.FreeAt();
  if (freeAt <= SteadyNs()) return;
  const std::chrono::steady_clock::time_point at{std::chrono::nanoseconds(freeAt)};
  wakeWriter.wait_until(lock, at, [&] { return stopping; });
}

void TerminalHost::Impl::WriterLoop() {
  std::string out, replies;
  for (;;) {
    {
      std::unique_lock lock(mutex);
      wakeWriter.wait(lock, [&] { return pending || stopping || !telnetReplies.empty(); });
      replies = std::exchange(telnetReplies, {});
      if (replies.empty()) {
        if (!pending) break;
        WaitForLink(lock);
        std::swap(slot, work);
        pending = false;
        ++sent;
      }
    }
    if (!replies.empty()) {
      if (!WriteRaw(replies) && outputDead.load()) break;
      continue;
    }
    out.clear();
    if (synchronized) out += terminal::kSyncBegin;
    if (TakeResized() || relayout.exchange(false)) Relayout(out);
    Render(*work, out);
    const int64_t start = SteadyNs(), before = bytes.load();
    if (synchronized) {
      if (out.size() == terminal::kSyncBegin.size())
        out.clear();  // nothing changed
      else
        out += terminal::kSyncEnd;
    }
    if (!out.empty() && !WriteAll(out) && outputDead.load()) break;
    link.Sent(bytes.load() - before, start);
  }
  out.clear();
  AppendRestore(out);
  const int64_t start = SteadyNs(), before = bytes.load();
  WriteAll(out);
  link.Sent(bytes.load() - before, start);
  rateReached = link.Reached(SteadyNs());
}

// Input.

void TerminalHost::Impl::Deliver(const std::vector<pc::Keystroke>& keys) {
  if (!machine) return;
  for (const auto& key : keys) machine->Press(key);
}

void TerminalHost::Impl::HangUp() {
  inputClosed = true;
  if (machine) machine->Quit(kExitHangUp);
}

void TerminalHost::Impl::ReadInput(int64_t waitNs) {
  std::vector<pc::Keystroke> keys;
  if (inputClosed) {
    if (waitNs > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(waitNs));
    return;
  }
  pollfd p{opt.input, POLLIN, 0};
  const timespec ts{static_cast<time_t>(waitNs / pc::kSecond), static_cast<long>(waitNs % pc::kSecond)};
  const int ready = ::ppoll(&p, 1, &ts, nullptr);
  const int64_t now = clock.Now();
  if (ready > 0) {
    char buffer[512];
    const ssize_t n = ::read(opt.input, buffer, sizeof buffer);
    if (n > 0 && telnet) {
      std::string data;
      FromTelnet(std::string_view(buffer, static_cast<std::size_t>(n)), data);
      decoder.Feed(data, now, keys);
    } else if (n > 0)
      decoder.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), now, keys);
    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
      HangUp();  // end of input: the caller hung up
  }
  decoder.Expire(now, keys);
  Deliver(keys);
}

// The host.

TerminalHost::TerminalHost(TerminalOptions options) : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.opt = std::move(options);
  if (d.opt.telnet) d.telnet = std::make_unique<terminal::Telnet>();
  if (d.opt.plainText) d.plain = std::make_unique<encoders::PlainText>();
  d.link = terminal::LinkRate(d.opt.maxRate);
  d.SetUpTerminal();
  const bool remote = std::getenv("SSH_CONNECTION") || std::getenv("SSH_CLIENT") || std::getenv("SSH_TTY");
  if (remote && d.opt.ownProcess && !d.tty && !d.opt.telnet && ::isatty(d.opt.output) != 1)
    std::fprintf(stderr,
                 "quasarium: no terminal on this side (ssh without -t?): keys arrive only with Enter, and Escape "
                 "as Escape then Enter; `ssh -t` gives the intro its keys as typed\n");
  d.Query();
  d.cells = encoders::CellScreen(d.opt.cp437);
  // Plain text is printed line by line, on a terminal of any size.
  if (!d.plain && (d.columns < 80 || d.rows < 25)) {
    const std::string message = "quasarium: this terminal is " + std::to_string(d.columns) + "x" +
                                std::to_string(d.rows) + "; the intro needs at least 80x25";
    d.WriteAll("\r" + message + "\r\n");
    d.RestoreTerminal();
    d.finished = true;
    throw TerminalError(message, true);
  }
  // Over SSH or on a door's connection the speakers here are not the
  // caller's: sound plays only for a local terminal.
  if (d.opt.realClock && d.opt.ownProcess && d.tty && !remote) d.audio = OpenAudio(d.opt.mute);
  d.writer = std::thread([&d] {
    BlockSignalsInThisThread();
    d.WriterLoop();
  });
  d.writerRunning = true;
}

TerminalHost::~TerminalHost() { Finish(); }

void TerminalHost::Attach(pc::HostInput& machine) {
  impl_->machine = &machine;
  impl_->attached = &machine;
  if (impl_->inputClosed || impl_->outputDead) machine.Quit(impl_->writeError ? kExitIo : kExitHangUp);
  if (impl_->audio) impl_->audio->Attach(machine);
}

bool TerminalHost::RealTime() const { return impl_->opt.realClock; }

int64_t TerminalHost::WallNow() { return impl_->clock.Now(); }

void TerminalHost::SleepUntil(int64_t wall) {
  Impl& d = *impl_;
  const auto pump = [&] {
    if (TakeContinued()) {
      // Back from a stop: the shell may have changed the settings.
      if (d.rawSet) {
        const termios raw = RawMode(d.saved);
        ::tcsetattr(d.opt.input, TCSANOW, &raw);
      }
      // The shell may also have made the output blocking again, and a
      // blocking write on a stalled link could not be interrupted.
      if (d.outFlags >= 0) ::fcntl(d.opt.output, F_SETFL, d.outFlags | O_NONBLOCK);
      d.relayout = true;
    }
    d.ReadInput(0);
    return !(d.inputClosed && d.machine);  // hung up: the run ends at once
  };
  // Input wakes the wait, and so does the end of a lone Esc's grace time.
  const auto wait = [&](int64_t left) {
    d.ReadInput(std::min(left, std::max<int64_t>(0, d.decoder.Deadline() - d.clock.Now())));
  };
  d.clock.SleepUntil(wall, pump, wait);
}

void TerminalHost::Pump() { impl_->ReadInput(0); }

void TerminalHost::OnRefresh(const pc::Vga& vga, int64_t index, int64_t /*time*/) {
  Impl& d = *impl_;
  {
    std::lock_guard lock(d.mutex);
    if (d.stopping) return;
    if (d.pending) ++d.dropped;  // the writer is still busy: the newest frame wins
    d.slot->vga = vga;
    d.slot->refresh = index;
    d.pending = true;
  }
  d.wakeWriter.notify_one();
}

bool TerminalHost::AudioDeviceDrives() const { return impl_->audio != nullptr; }

// Without a device nobody hears the music: it still runs (the equalizer
// follows it), unsynthesised.
bool TerminalHost::WantsSound() const { return impl_->audio != nullptr; }

void TerminalHost::Finish() {
  Impl& d = *impl_;
  if (d.finished) return;
  d.finished = true;
  d.audio.reset();  // the music stops first
  {
    std::lock_guard lock(d.mutex);
    if (d.machine) {
      // The screen as the program left it, whatever refresh came last.
      if (d.pending) ++d.dropped;
      d.slot->vga = d.machine->Screen();
      d.pending = true;
    }
    d.stopping = true;
  }
  // A stalled link gets two seconds to take the last frame and the
  // restoring sequences.
  d.deadline = SteadyNs() + 2 * pc::kSecond;
  d.wakeWriter.notify_one();
  if (d.wakePipe[1] >= 0 && ::write(d.wakePipe[1], "x", 1) < 0) {
  }
  if (d.writer.joinable()) d.writer.join();
  d.RestoreTerminal();
  d.onExit.reset();
}

int TerminalHost::WriteError() const { return impl_->writeError.load(); }

TerminalStats TerminalHost::Stats() const {
  std::lock_guard lock(impl_->mutex);
  const Impl& d = *impl_;
  return {d.sent,          d.dropped,          d.bytes.load(), d.graphics, d.rateReached.load(),
          d.opt.maxRate, d.opt.cp437, d.columns,      d.rows};
}

}  // namespace host
