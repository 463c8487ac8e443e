#include "host/process/signals.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>

#include "platform/exit_code.h"
#include "platform/machine/machine.h"

namespace host {

namespace {

std::atomic<pc::Machine*> gTarget{nullptr};
std::atomic<int> gPendingQuit{-1};
std::atomic<bool> gResized{false};
std::atomic<bool> gContinued{false};
ExitCleanup* gNewestCleanup = nullptr;

extern "C" void OnQuitSignal(int signal) { RequestQuit(ExitForSignal(signal)); }
extern "C" void OnResize(int) { gResized.store(true); }
extern "C" void OnContinue(int) { gContinued.store(true); }

using Handler = void (*)(int);

struct Meaning {
  int signal;
  Handler handler;
};

const std::array<Meaning, kRunSignalCount> kRunSignals = {{
    {SIGINT, OnQuitSignal},
    {SIGTERM, OnQuitSignal},
    {SIGHUP, OnQuitSignal},
    {SIGQUIT, OnQuitSignal},
    {SIGUSR1, OnQuitSignal},
    {SIGUSR2, OnQuitSignal},
    {SIGALRM, OnQuitSignal},
    {SIGVTALRM, OnQuitSignal},
    {SIGPIPE, OnQuitSignal},
    {SIGXCPU, OnQuitSignal},
    {SIGXFSZ, SIG_IGN},
}};

const std::array<Meaning, 3> kTerminalSignals = {{
    {SIGWINCH, OnResize},
    {SIGCONT, OnContinue},
    {SIGPIPE, SIG_IGN},
}};

template <std::size_t N>
void Install(const std::array<Meaning, N>& table, struct sigaction (&old)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    struct sigaction action {};
    action.sa_handler = table[i].handler;
    sigemptyset(&action.sa_mask);
    sigaction(table[i].signal, &action, &old[i]);
  }
}

template <std::size_t N>
void Restore(const std::array<Meaning, N>& table, struct sigaction (&old)[N]) {
  for (std::size_t i = 0; i < N; ++i) sigaction(table[i].signal, &old[i], nullptr);
}

}  // namespace

ProcessSignals::ProcessSignals() { Install(kRunSignals, old_); }
ProcessSignals::~ProcessSignals() { Restore(kRunSignals, old_); }

TerminalSignals::TerminalSignals() {
  gResized.store(false);
  gContinued.store(false);
  Install(kTerminalSignals, old_);
}
TerminalSignals::~TerminalSignals() { Restore(kTerminalSignals, old_); }

bool TakeResized() { return gResized.exchange(false); }
bool TakeContinued() { return gContinued.exchange(false); }

QuitTarget::QuitTarget(pc::Machine& machine) {
  gTarget.store(&machine);
  if (const int code = gPendingQuit.exchange(-1); code >= 0) machine.RequestQuit(code);
}

QuitTarget::~QuitTarget() { gTarget.store(nullptr); }

void RequestQuit(int code) {
  if (pc::Machine* machine = gTarget.load())
    machine->RequestQuit(code);
  else
    gPendingQuit.store(code);
}

int PendingQuit() { return gPendingQuit.load(); }

ExitCleanup::ExitCleanup(std::function<void()> cleanup) : cleanup_(std::move(cleanup)), previous_(gNewestCleanup) {
  gNewestCleanup = this;
}

ExitCleanup::~ExitCleanup() {
  // Owners end in the reverse order of their start.
  gNewestCleanup = previous_;
}

void ExitNow(int code) {
  for (ExitCleanup* c = gNewestCleanup; c; c = c->previous_)
    if (c->cleanup_) c->cleanup_();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

}  // namespace host
