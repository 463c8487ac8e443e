// The thread that writes frames to the link: the machine hands it the
// newest screen and never waits for the terminal; while the writer is
// busy a newer frame replaces the one waiting (counted dropped), so a slow
// link just shows fewer frames. Telnet's replies go out between frames.
// A capped link's rate is kept: a frame waits until the link has carried
// the ones before it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/terminal/link.h"
#include "host/terminal/link_rate.h"
#include "host/terminal/renderer.h"
#include "platform/machine/vga.h"

namespace host::terminal {

class FrameWriter {
 public:
  // `maxRate`: bytes a second the link carries, 0 or less: as fast as it goes.
  FrameWriter(Link& link, Renderer& renderer, bool synchronized, int64_t maxRate);
  ~FrameWriter();
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // The newest screen; ignored once stopping.
  void Offer(const pc::Vga& vga, int64_t refresh);
  // Bytes to send as they are, between frames.
  void Reply(std::string bytes);
  // The window may have changed: the next frame lays the screen out again.
  void Relayout() { relayout_ = true; }

  // The last screen (when there is one) written, then the sequences that
  // give the terminal back; a stalled link gets two seconds for them.
  // Waits for the thread; done once.
  void Stop(const pc::Vga* last);

  struct Counts {
    int64_t sent = 0;     // frames written out
    int64_t dropped = 0;  // frames replaced by a newer one before they could be written
    int64_t rate = 0;     // bytes a second reached while frames went out
  };
  Counts Count() const;

 private:
  struct Snapshot {
    pc::Vga vga;
    int64_t refresh = 0;
  };

  void Loop();
  void WaitForLink(std::unique_lock<std::mutex>& lock);

  Link& link_;
  Renderer& renderer_;
  const bool synchronized_;
  LinkRate rate_;  // the writer's own

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::unique_ptr<Snapshot> slot_ = std::make_unique<Snapshot>();  // under mutex_
  std::unique_ptr<Snapshot> work_ = std::make_unique<Snapshot>();  // the writer's
  bool pending_ = false, stopping_ = false;
  int64_t sent_ = 0, dropped_ = 0;
  std::string replies_;
  std::atomic<bool> relayout_{true};
  std::atomic<int64_t> rateReached_{0};
  std::thread thread_;
};

}  // namespace host::terminal
