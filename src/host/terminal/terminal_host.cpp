#include "host/terminal/terminal_host.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <thread>
#include <vector>

#include "host/audio/audio_sink.h"
#include "host/clock/real_clock.h"
#include "host/process/signals.h"
#include "host/process/stderr_hold.h"
#include "host/terminal/answers.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/link.h"
#include "host/terminal/probe.h"
#include "host/terminal/renderer.h"
#include "host/terminal/writer.h"
#include "platform/exit_code.h"
#include "platform/machine/host_input.h"

namespace host {

using encoders::Graphics;
using terminal::Link;
using terminal::SteadyNs;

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

// How often the input is looked at while the machine works.
constexpr int64_t kInputLook = pc::kMillisecond;
// Without sound, the shortest wait for the wall clock.
constexpr int64_t kShortestSleep = 4 * pc::kMillisecond;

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

}  // namespace

// The host is the glue between the machine and four parts: the link (the
// caller's connection), the probe (what the terminal can do, asked once at
// start-up), the renderer (the screen as the terminal's bytes) and the
// frame writer (the thread that sends them). What is left here: the
// terminal's settings and the process's signals, and the keys.
struct TerminalHost::Impl {
  TerminalOptions opt;
  pc::HostInput* machine = nullptr;          // the machine thread's
  std::atomic<pc::HostInput*> attached{nullptr};  // the same, for a write that finds the link lost
  RealClock clock;
  // The connection (before what is given back on exit, which writes to it).
  std::unique_ptr<Link> link;

  // The terminal as it was found.
  bool tty = false;
  termios saved{};
  bool rawSet = false;
  std::unique_ptr<TerminalSignals> signals;
  std::unique_ptr<StderrHold> heldStderr;
  std::unique_ptr<ExitCleanup> onExit;  // the terminal given back if the process must end on the spot
  std::string signalGiveBack = "\x1b[0m\x1b[?25h\r\n";  // what it writes, made once the probe is done
  bool finished = false;

  // Input, on the machine thread.
  terminal::KeyDecoder decoder;
  bool inputClosed = false;
  int64_t inputLooked = INT64_MIN / 2;  // the clock's time of the last look at the input

  // What the start-up probe found.
  terminal::Renderer::Style style;
  Link::Window window{80, 25};
  std::unique_ptr<AudioSink> audio;

  std::string earlyInput;  // what arrived with the negotiation: answers, keys
  // The screen drawn for the link, and the thread that writes it (last:
  // it uses both until it ends).
  std::unique_ptr<terminal::Renderer> renderer;
  std::unique_ptr<terminal::FrameWriter> writer;

  void SetUpTerminal();
  void Query();
  void RestoreTerminal();
  void Negotiate();
  void ReadInput(int64_t waitNs);
  void LookAtInput();
  void Deliver(const std::vector<pc::Keystroke>& keys);
  void HangUp();
};

// The terminal's settings.

void TerminalHost::Impl::SetUpTerminal() {
  tty = ::isatty(opt.input) == 1;
  if (tty && ::tcgetattr(opt.input, &saved) == 0) {
    const termios raw = RawMode(saved);
    rawSet = ::tcsetattr(opt.input, TCSANOW, &raw) == 0;
  }
  if (opt.ownProcess) {
    onExit = std::make_unique<ExitCleanup>([this] {
      // Ended on the spot (a signal, a crash): the frame being written may
      // be cut off, so the colours, the cursor and whole-frame updates are
      // given back here, with a call that is safe from a signal handler.
      // The end of a synchronized update only to a terminal that had them.
      if (!link->Dead()) {
        const std::string_view giveBack = signalGiveBack;
        [[maybe_unused]] const ssize_t n = ::write(link->Output(), giveBack.data(), giveBack.size());
      }
      RestoreTerminal();
    });
    signals = std::make_unique<TerminalSignals>();
    // Whatever goes to stderr while the terminal shows the intro (a DOS
    // error report, a library's complaint) would land in the picture: it
    // is held and shown after the terminal is given back.
    if (::isatty(STDERR_FILENO) == 1) heldStderr = std::make_unique<StderrHold>(StderrHold::Mode::kKeep);
  }
}

// Telnet's options, offered and asked for before anything else is sent;
// the client has a second to answer (a client that never does still gets
// the intro).
void TerminalHost::Impl::Negotiate() {
  link->SetDeadline(SteadyNs() + int64_t{opt.answerTimeoutMs} * pc::kMillisecond);
  link->WriteRaw(link->TelnetOpening());
  link->ClearDeadline();
  const int64_t until = SteadyNs() + int64_t{opt.answerTimeoutMs} * pc::kMillisecond;
  const auto settled = [&](const std::string&) { return link->TelnetSettled() || PendingQuit() >= 0; };
  if (link->ReadUntil(settled, until, earlyInput) == Link::Read::kClosed) inputClosed = true;
}

void TerminalHost::Impl::Query() {
  if (link->IsTelnet()) {
    Negotiate();
    if (terminal::IsBbsTerminalType(link->TerminalType())) opt.bbsCaller = true;
  }
  // A door's caller is the board's to describe (and $TERM is the board's
  // own); a telnet caller's type is the one its client told.
  terminal::TermType type;
  if (opt.door.empty() && !opt.bbsCaller) {
    type = terminal::ReadTermType(link->IsTelnet() ? link->TerminalType() : opt.term);
    if (!link->IsTelnet() && opt.ownProcess) {
      const bool tmux = std::getenv("TMUX") != nullptr;
      type.multiplexer = type.multiplexer || tmux || std::getenv("STY");
      type.trueColour = type.trueColour || tmux;
    }
  }
  if (type.noCodes || type.noColour) opt.plainText = true;  // printed as on a teletype
  if (type.cp437) opt.cp437 = true;
  // Measured once the telnet client has had its say: its window counts.
  const Link::Window measured = link->Measure();
  window.Take(measured);
  const terminal::Known known{.requested = opt.graphics,
                              .cp437 = opt.cp437,
                              .bbsCaller = opt.bbsCaller,
                              .utf8Known = opt.utf8Known,
                              .plainText = opt.plainText,
                              .trueColour = opt.colorTerm == "truecolor" || opt.colorTerm == "24bit" || type.trueColour,
                              .sizeKnown = measured.columns > 0 || link->TelnetWindow().columns > 0,
                              .columns = window.columns,
                              .rows = window.rows,
                              .cellSizeKnown = window.cellWidth > 0,
                              .multiplexer = type.multiplexer};
  terminal::Answers answers;
  if (const std::string ask = terminal::Questions(known); !ask.empty() && !inputClosed) {
    link->SetDeadline(SteadyNs() + int64_t{opt.answerTimeoutMs} * pc::kMillisecond);
    link->Write(ask);
    link->ClearDeadline();
    std::string got = std::exchange(earlyInput, {});
    const int64_t until = SteadyNs() + int64_t{opt.answerTimeoutMs} * pc::kMillisecond;
    const auto answered = [&](const std::string& bytes) {
      answers = terminal::ParseAnswers(bytes);
      return answers.da1 || PendingQuit() >= 0;
    };
    if (link->ReadUntil(answered, until, got) == Link::Read::kClosed)
      inputClosed = true;  // nobody there: the run ends at once
  }
  const terminal::Capabilities can = terminal::Conclude(known, answers);
  if (can.cellWidth > 0) {
    window.cellWidth = can.cellWidth;
    window.cellHeight = can.cellHeight;
  }
  if (can.size) {
    window.columns = can.size->columns;
    window.rows = can.size->rows;
  }
  opt.cp437 = can.cp437;
  style = {.graphics = can.graphics,
           .synchronized = can.synchronized,
           .kittyEdits = can.kittyEdits,
           .cp437 = can.cp437,
           .symbolColours = can.symbolColours,
           .plainText = opt.plainText,
           .restoreTitle = can.titleSaved,
           .graphicsLine = opt.graphicsLine};
  if (style.synchronized) signalGiveBack.insert(0, terminal::kSyncEnd);
  if (style.restoreTitle) signalGiveBack.insert(0, terminal::kRestoreTitle);
}

void TerminalHost::Impl::RestoreTerminal() {
  if (rawSet) ::tcsetattr(opt.input, TCSANOW, &saved);
  rawSet = false;
  link->GiveBack();
  signals.reset();
  heldStderr.reset();  // and now what was held back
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
  std::string data;
  const auto some = [](const std::string& bytes) { return !bytes.empty(); };
  const Link::Read read = link->ReadUntil(some, SteadyNs() + waitNs, data);
  const int64_t now = clock.Now();
  inputLooked = now;
  decoder.Feed(data, now, keys);
  if (read == Link::Read::kClosed) HangUp();  // end of input: the caller hung up
  decoder.Expire(now, keys);
  Deliver(keys);
}

// The machine asks between any two steps of its work, thousands of times a
// refresh: a look (a system call) at most once a millisecond is as quick
// for a caller's keys, and its waits look at every turn anyway.
void TerminalHost::Impl::LookAtInput() {
  if (clock.Now() - inputLooked >= kInputLook) ReadInput(0);
}

// The host.

TerminalHost::TerminalHost(TerminalOptions options) : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.opt = std::move(options);
  d.link = std::make_unique<Link>(d.opt.input, d.opt.output,
                                  d.opt.telnet           ? Link::TelnetMode::kTelnet
                                  : d.opt.telnetIfSpoken ? Link::TelnetMode::kIfClientSpeaksIt
                                                         : Link::TelnetMode::kNone);
  d.link->resized = [&d] {
    if (d.writer) d.writer->Relayout();
  };
  d.link->lost = [&d](bool hangUp) {
    if (pc::HostInput* m = d.attached.load()) m->Quit(hangUp ? kExitHangUp : kExitIo);
  };
  d.SetUpTerminal();
  const bool remote = std::getenv("SSH_CONNECTION") || std::getenv("SSH_CLIENT") || std::getenv("SSH_TTY");
  if (remote && d.opt.ownProcess && !d.tty && !d.opt.telnet && !d.opt.telnetIfSpoken && ::isatty(d.opt.output) != 1)
    std::fprintf(stderr,
                 "quasarium: no terminal on this side (ssh without -t?): keys arrive only with Enter, and Escape "
                 "as Escape then Enter; `ssh -t` gives the intro its keys as typed\n");
  d.Query();
  // Plain text is printed line by line, on a terminal of any size.
  if (!d.opt.plainText && (d.window.columns < 80 || d.window.rows < 25)) {
    const std::string message = "quasarium: this terminal is " + std::to_string(d.window.columns) + "x" +
                                std::to_string(d.window.rows) + "; the intro needs at least 80x25";
    d.link->Write("\r" + message + "\r\n" + (d.style.restoreTitle ? std::string(terminal::kRestoreTitle) : ""));
    d.RestoreTerminal();
    d.finished = true;
    throw TerminalError(message, true);
  }
  d.renderer = std::make_unique<terminal::Renderer>(d.style, d.window);
  // Over SSH or on a door's connection the speakers here are not the
  // caller's: sound plays only for a local terminal.
  if (d.opt.realClock && d.opt.ownProcess && d.tty && !remote) d.audio = OpenAudio(d.opt.mute);
  d.clock.StartLiveAt(d.opt.startAt);
  d.writer = std::make_unique<terminal::FrameWriter>(*d.link, *d.renderer, d.style.synchronized, d.opt.maxRate);
  d.link->replies = [&d](std::string reply) { d.writer->Reply(std::move(reply)); };
}

TerminalHost::~TerminalHost() { Finish(); }

void TerminalHost::Attach(pc::HostInput& machine) {
  impl_->machine = &machine;
  impl_->attached = &machine;
  if (impl_->inputClosed || impl_->link->Dead())
    machine.Quit(impl_->link->WriteError() ? kExitIo : kExitHangUp);
  if (impl_->audio && impl_->clock.Live()) impl_->audio->Attach(machine);
}

bool TerminalHost::RealTime() const { return impl_->opt.realClock && impl_->clock.Live(); }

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
      d.link->KeepNonBlocking();
      d.writer->Relayout();
    }
    d.LookAtInput();
    return !(d.inputClosed && d.machine);  // hung up: the run ends at once
  };
  // The machine keeps to the wall clock in steps of a millisecond, for the
  // sound; with no sound here only the refreshes need it, and a frame a
  // few milliseconds early looks the same: a step that short is not slept
  // (no wake-up a millisecond), the next long enough one catches up.
  if (!d.audio && wall - d.clock.Now() < kShortestSleep) {
    pump();
    return;
  }
  // Input wakes the wait, and so does the end of a lone Esc's grace time.
  const auto wait = [&](int64_t left) {
    d.ReadInput(std::min(left, std::max<int64_t>(0, d.decoder.Deadline() - d.clock.Now())));
  };
  d.clock.SleepUntil(wall, pump, wait);
}

void TerminalHost::Pump() { impl_->LookAtInput(); }

void TerminalHost::OnRefresh(const pc::Vga& vga, int64_t index, int64_t time) {
  if (impl_->clock.GoesLive(time) && impl_->audio) impl_->audio->Attach(*impl_->machine);
  if (!impl_->clock.Live()) return;
  impl_->writer->Offer(vga, index);
}

bool TerminalHost::AudioDeviceDrives() const { return impl_->audio != nullptr && impl_->clock.Live(); }

// Without a device nobody hears the music: it still runs (the equalizer
// follows it), unsynthesised.
bool TerminalHost::WantsSound() const { return impl_->audio != nullptr && impl_->clock.Live(); }

void TerminalHost::Finish() {
  Impl& d = *impl_;
  if (d.finished) return;
  d.finished = true;
  d.audio.reset();  // the music stops first
  d.writer->Stop(d.machine ? &d.machine->Screen() : nullptr);
  d.RestoreTerminal();
  d.onExit.reset();
}

int TerminalHost::WriteError() const { return impl_->link->WriteError(); }

TerminalStats TerminalHost::Stats() const {
  const Impl& d = *impl_;
  const terminal::FrameWriter::Counts counts = d.writer->Count();
  const Link::Window& w = d.renderer->Window();
  return {counts.sent,   counts.dropped, d.link->Bytes(), d.style.graphics, counts.rate,
          d.opt.maxRate, d.opt.cp437,    w.columns,       w.rows};
}

}  // namespace host
