// The frame writer over a socket pair, with an ASCII caller's renderer (the
// one whose bytes are easiest to read): on a slow link the newest frame
// wins and the ones it replaced are counted, the last screen and the
// restoring line go out when it stops, and telnet's replies go out as they
// are, between frames.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "host/terminal/link.h"
#include "host/terminal/renderer.h"
#include "host/terminal/writer.h"
#include "platform/machine/vga.h"

namespace {

using host::terminal::FrameWriter;
using host::terminal::Link;
using host::terminal::Renderer;

// A text screen whose first rows read `rows`.
pc::Vga Screen(const std::vector<std::string>& rows) {
  pc::Vga vga;
  vga.SetMode(0x03);
  for (std::size_t i = 0; i < vga.text.size(); i += 2) vga.text[i] = ' ';
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      vga.text[(r * pc::kTextColumns + c) * 2] = static_cast<uint8_t>(rows[r][c]);
  return vga;
}

struct Caller {
  Caller() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd.data()), 0); }
  ~Caller() {
    for (int f : fd) ::close(f);
  }
  // What arrives until `want` bytes have, or `timeoutMs` passes with none.
  std::string Receive(std::size_t want, int timeoutMs = 2000) const {
    std::string got;
    while (got.size() < want) {
      pollfd p{fd[1], POLLIN, 0};
      if (::poll(&p, 1, timeoutMs) <= 0) break;
      char buffer[256];
      const ssize_t n = ::read(fd[1], buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  std::array<int, 2> fd{-1, -1};
};

const Renderer::Style kPlain{.graphics = host::encoders::Graphics::kNone, .plainText = true};

TEST(FrameWriter, OnASlowLinkTheNewestFrameWins) {
  Caller caller;
  Link link(caller.fd[0], caller.fd[0], false);
  Renderer renderer(kPlain, {80, 25});
  FrameWriter writer(link, renderer, false, 10);  // a byte takes 100 ms
  writer.Offer(Screen({"a"}), 1);
  EXPECT_EQ(caller.Receive(1), "a");
  // The link is busy with "a": the second frame waits, the third takes its place.
  writer.Offer(Screen({"a", "b"}), 2);
  writer.Offer(Screen({"a", "b", "c"}), 3);
  writer.Stop(nullptr);
  EXPECT_EQ(caller.Receive(8), "\r\nb\r\nc\r\n");
  const FrameWriter::Counts counts = writer.Count();
  EXPECT_EQ(counts.sent, 2);
  EXPECT_EQ(counts.dropped, 1);
  EXPECT_GT(counts.rate, 0);
  EXPECT_LE(counts.rate, 10);
}

TEST(FrameWriter, TheLastScreenGoesOutWhenItStops) {
  Caller caller;
  Link link(caller.fd[0], caller.fd[0], false);
  Renderer renderer(kPlain, {80, 25});
  FrameWriter writer(link, renderer, false, 0);
  const pc::Vga last = Screen({"bye"});
  writer.Stop(&last);
  writer.Offer(Screen({"late"}), 9);  // after the end: not written
  EXPECT_EQ(caller.Receive(5), "bye\r\n");
  EXPECT_EQ(caller.Receive(1, 0), "") << "the writer has ended: nothing more comes";
  EXPECT_EQ(writer.Count().sent, 1);
}

TEST(FrameWriter, TelnetRepliesGoOutUnescaped) {
  Caller caller;
  Link link(caller.fd[0], caller.fd[0], true);
  Renderer renderer(kPlain, {80, 25});
  FrameWriter writer(link, renderer, false, 0);
  writer.Reply("\xff\xfb\x01");
  EXPECT_EQ(caller.Receive(3), "\xff\xfb\x01");
  writer.Stop(nullptr);
  EXPECT_EQ(caller.Receive(2), "\r\n");
  EXPECT_EQ(writer.Count().sent, 0);
}

}  // namespace
