// The caller's connection over a socket pair: reads that stop at what they
// wait for, at their deadline or at the hang-up, telnet's commands kept out
// of the data and answered, IAC doubled on the way out, and a write to a
// closed connection reported as a hang-up.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "host/terminal/link.h"

namespace {

using host::terminal::Link;
using host::terminal::SteadyNs;
using namespace std::literals;

constexpr int64_t kMs = 1'000'000;

// The two ends of a connection: the link's, and the caller's.
struct Pair {
  Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd.data()), 0); }
  ~Pair() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  void Send(std::string_view bytes) const { ASSERT_EQ(::write(fd[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  std::string Receive() const {
    std::string got;
    char buffer[256];
    ssize_t n;
    while ((n = ::recv(fd[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0) got.append(buffer, static_cast<std::size_t>(n));
    return got;
  }
  void HangUp() {
    ::close(fd[1]);
    fd[1] = -1;
  }
  std::array<int, 2> fd{-1, -1};
};

const auto kNever = [](const std::string&) { return false; };

TEST(Link, ReadUntilStopsAtWhatItWaitsForAndLeavesTheRest) {
  Pair pair;
  Link link(pair.fd[0], pair.fd[0], false);
  std::string data;
  pair.Send("\x1b[?62;c");
  const auto da1 = [](const std::string& d) { return d.ends_with("c"); };
  EXPECT_EQ(link.ReadUntil(da1, SteadyNs() + 2000 * kMs, data), Link::Read::kDone);
  EXPECT_EQ(data, "\x1b[?62;c");
  // What already holds is not waited for: nothing is read.
  pair.Send("x");
  EXPECT_EQ(link.ReadUntil(da1, SteadyNs() + 2000 * kMs, data), Link::Read::kDone);
  EXPECT_EQ(data, "\x1b[?62;c");
}

TEST(Link, ReadUntilGivesUpAtItsDeadline) {
  Pair pair;
  Link link(pair.fd[0], pair.fd[0], false);
  std::string data;
  const int64_t start = SteadyNs();
  EXPECT_EQ(link.ReadUntil(kNever, start + 50 * kMs, data), Link::Read::kTimedOut);
  const int64_t took = SteadyNs() - start;
  EXPECT_GE(took, 50 * kMs);
  EXPECT_LT(took, 1000 * kMs);
  EXPECT_TRUE(data.empty());
}

TEST(Link, ADeadlineAlreadyPastStillTakesWhatArrived) {
  Pair pair;
  Link link(pair.fd[0], pair.fd[0], false);
  pair.Send("k");
  std::string data;
  EXPECT_EQ(link.ReadUntil(kNever, SteadyNs() - 1, data), Link::Read::kTimedOut);
  EXPECT_EQ(data, "k");
}

TEST(Link, TheHangUpEndsAReadAtOnce) {
  Pair pair;
  Link link(pair.fd[0], pair.fd[0], false);
  pair.Send("last");
  pair.HangUp();
  std::string data;
  const int64_t start = SteadyNs();
  EXPECT_EQ(link.ReadUntil(kNever, start + 5000 * kMs, data), Link::Read::kClosed);
  EXPECT_LT(SteadyNs() - start, 1000 * kMs);
  EXPECT_EQ(data, "last") << "what came before the hang-up is kept";
}

TEST(Link, TelnetCommandsStayOutOfTheDataAndAreAnswered) {
  Pair pair;
  Link link(pair.fd[0], pair.fd[0], true);
  std::string replies;
  link.replies = [&](std::string r) { replies += r; };
  int resized = 0;
  link.resized = [&] { ++resized; };
  // A key, a NOP, NAWS 100 x 40, an escaped 255, an option the server
  // never asked for.
  pair.Send("a\xff\xf1" "b\xff\xfa\x1f\x00\x64\x00\x28\xff\xf0" "c\xff\xff" "d\xff\xfb\x05"sv);
  std::string data;
  const auto four = [](const std::string& d) { return d.size() >= 4; };
  EXPECT_EQ(link.ReadUntil(four, SteadyNs() + 2000 * kMs, data), Link::Read::kDone);
  EXPECT_EQ(data, "abc\xff" "d");
  EXPECT_EQ(link.TelnetWindow().columns, 100);
  EXPECT_EQ(link.TelnetWindow().rows, 40);
  EXPECT_EQ(link.Measure().columns, 100) << "a socket has no size of its own";
  EXPECT_EQ(resized, 1);
  EXPECT_EQ(replies, "\xff\xfe\x05") << "an option offered unasked is refused";
}

TEST(Link, TelnetRepliesGoOutAtOnceWhileNobodyTakesThem) {
  Pair pair;
  Link link(pair.fd[0], pair.fd[0], true);
  pair.Send("\xff\xfb\x05");
  std::string data;
  link.ReadUntil(kNever, SteadyNs() - 1, data);
  EXPECT_EQ(pair.Receive(), "\xff\xfe\x05");
}

TEST(Link, WritesEscapeIacOnTelnetOnly) {
  for (const bool telnet : {false, true}) {
    Pair pair;
    Link link(pair.fd[0], pair.fd[0], telnet);
    EXPECT_TRUE(link.Write("\xff" "A"));
    EXPECT_TRUE(link.WriteRaw("\xff"));
    EXPECT_EQ(pair.Receive(), telnet ? "\xff\xff" "A\xff" : "\xff" "A\xff") << telnet;
    EXPECT_EQ(link.Bytes(), telnet ? 4 : 3);
  }
}

TEST(Link, AWriteToAClosedConnectionIsAHangUp) {
  Pair pair;
  Link link(pair.fd[0], pair.fd[0], false);
  int lost = 0;
  bool hangUp = false;
  link.lost = [&](bool h) {
    ++lost;
    hangUp = h;
  };
  pair.HangUp();
  // The process ignores SIGPIPE while it has a terminal; so does this test.
  void (*const before)(int) = std::signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(link.WriteRaw("frame"));
  EXPECT_TRUE(link.Dead());
  EXPECT_EQ(lost, 1);
  EXPECT_TRUE(hangUp);
  EXPECT_EQ(link.WriteError(), 0) << "a hang-up is not a write error";
  EXPECT_FALSE(link.Write("more")) << "a dead link takes nothing";
  EXPECT_EQ(lost, 1);
  std::signal(SIGPIPE, before);
}

TEST(Link, AStalledWriteGivesUpAtItsDeadlineOrWhenWoken) {
  for (const bool woken : {false, true}) {
    Pair pair;
    Link link(pair.fd[0], pair.fd[0], false);
    const std::string big(1 << 22, 'x');  // far more than the socket buffers
    int64_t start = SteadyNs();
    if (!woken) link.SetDeadline(start + 50 * kMs);
    std::thread waker;
    if (woken)
      waker = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        link.SetDeadline(SteadyNs());
        link.Wake();
      });
    EXPECT_FALSE(link.WriteRaw(big));
    if (waker.joinable()) waker.join();
    EXPECT_LT(SteadyNs() - start, 2000 * kMs) << woken;
    EXPECT_FALSE(link.Dead()) << "a stalled link is not a lost one";
    EXPECT_TRUE(link.PartialWrite());
  }
}

}  // namespace
