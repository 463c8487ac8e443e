#include "host/serve/server.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "host/process/signals.h"

namespace host::serve {

namespace {

struct Child {
  pid_t pid;
  int node;  // 0: a caller being turned away
};

void NoteChild(int) {}

// The connection closed once the caller has read what was sent (or in
// 2 s): closing it with the caller's bytes unread would reset it, and the
// caller could lose the last line.
void CloseWhenRead(int fd) {
  ::shutdown(fd, SHUT_WR);
  pollfd p{fd, POLLIN, 0};
  char drain[512];
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until && ::poll(&p, 1, 100) >= 0) {
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && ::read(fd, drain, sizeof drain) <= 0) break;
  }
  ::close(fd);
}

// A caller past the limit: one line, over telnet as it is, over SSH on
// the caller's terminal once the session is open.
int TurnAway(const ServerSetup& setup, Kind kind, int fd) {
  const std::string line = std::string("\r\n") + kBusyLine + "\r\n";
  if (kind == Kind::kSsh) {
    return setup.ssh->Serve(fd, [&](int terminal, const std::string&) {
      [[maybe_unused]] const ssize_t n = ::write(terminal, line.data(), line.size());
      return 1;
    });
  }
  [[maybe_unused]] const ssize_t n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
  CloseWhenRead(fd);
  return 1;
}

// In the forked child: the server's descriptors and signal set-up gone.
void BecomeCaller(const ServerSetup& setup, const sigset_t& mask) {
  for (const Listener& listener : setup.listeners) ::close(listener.fd);
  ::signal(SIGCHLD, SIG_DFL);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
}

int FreeNode(const std::vector<Child>& children, int maxCallers) {
  for (int node = 1; node <= maxCallers; ++node)
    if (std::none_of(children.begin(), children.end(), [&](const Child& c) { return c.node == node; })) return node;
  return 0;
}

void Reap(std::vector<Child>& children, bool log) {
  int status = 0;
  for (pid_t pid; (pid = ::waitpid(-1, &status, WNOHANG)) > 0;) {
    const auto child = std::find_if(children.begin(), children.end(), [&](const Child& c) { return c.pid == pid; });
    if (child == children.end()) continue;
    if (log && child->node > 0) {
      if (WIFSIGNALED(status))
        std::fprintf(stderr, "quasarium: node %d: the caller's run died of signal %d\n", child->node, WTERMSIG(status));
      else
        std::fprintf(stderr, "quasarium: node %d: the caller left (exit %d)\n", child->node, WEXITSTATUS(status));
    }
    children.erase(child);
  }
}

}  // namespace

void ServeCallers(ServerSetup& setup) {
  // The signals that end the program, and SIGCHLD, arrive only inside
  // ppoll: none is lost between the look at PendingQuit and the wait.
  sigset_t blocked, previous;
  ::sigemptyset(&blocked);
  for (const int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaddset(&blocked, s);
  ::sigprocmask(SIG_BLOCK, &blocked, &previous);
  struct sigaction child {}, oldChild {};
  child.sa_handler = &NoteChild;
  ::sigemptyset(&child.sa_mask);
  ::sigaction(SIGCHLD, &child, &oldChild);

  // Turned-away callers have a few processes of their own, no more.
  const int maxTurnedAway = std::max(4, setup.maxCallers / 4);
  std::vector<Child> children;
  std::vector<pollfd> polled;
  for (const Listener& listener : setup.listeners) polled.push_back({listener.fd, POLLIN, 0});
  while (PendingQuit() < 0) {
    Reap(children, true);
    if (::ppoll(polled.data(), polled.size(), nullptr, &previous) < 0) continue;
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if (!(polled[i].revents & POLLIN)) continue;
      const Listener& listener = setup.listeners[i];
      const int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const int node = FreeNode(children, setup.maxCallers);
      const auto turnedAway = std::count_if(children.begin(), children.end(), [](const Child& c) { return c.node == 0; });
      if (node == 0 && turnedAway >= maxTurnedAway) {
        ::close(fd);
        continue;
      }
      const std::string peer = PeerName(fd);
      const pid_t pid = ::fork();
      if (pid == 0) {
        BecomeCaller(setup, previous);
        int code = 1;
        if (node > 0) {
          code = setup.serveCaller(listener, fd, node);
          // The last screen reaches a telnet caller whose keys are unread.
          if (listener.kind == Kind::kTelnet) CloseWhenRead(fd);
        } else {
          code = TurnAway(setup, listener.kind, fd);
        }
        ExitNow(code);
      }
      ::close(fd);
      if (pid < 0) {
        std::fprintf(stderr, "quasarium: cannot start a process for the caller from %s: %s\n", peer.c_str(),
                     std::strerror(errno));
        continue;
      }
      children.push_back({pid, node});
      if (node > 0)
        std::fprintf(stderr, "quasarium: node %d: a %s caller from %s\n", node, KindName(listener.kind), peer.c_str());
      else
        std::fprintf(stderr, "quasarium: all nodes busy: turned away the %s caller from %s\n", KindName(listener.kind),
                     peer.c_str());
    }
  }

  // Shutting down: no new callers, every run ended in order.
  for (const Listener& listener : setup.listeners) ::close(listener.fd);
  setup.listeners.clear();
  for (const Child& c : children) ::kill(c.pid, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!children.empty() && std::chrono::steady_clock::now() < until) {
    Reap(children, true);
    if (!children.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (const Child& c : children) ::kill(c.pid, SIGKILL);
  for (const Child& c : children) ::waitpid(c.pid, nullptr, 0);
  ::sigaction(SIGCHLD, &oldChild, nullptr);
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace host::serve
