// One video file written with FFmpeg's libraries: the monitor's pictures
// scaled to the frame size, the sound, the container and codecs chosen by
// the file's extension. Used from one thread; the codecs run their own.
// The video's sink (sinks.h) feeds it from an encoder thread of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "host/record/sink.h"
#include "platform/machine/scanout.h"

namespace host::record {

// Frames per second as an exact fraction.
struct FrameRate {
  int64_t num = 0, den = 1;
};
// The machine's refresh rate, 1007000000 / 14368000 Hz, reduced.
FrameRate RefreshRate();

// .mp4: H.264 and AAC; .mkv: H.264 and FLAC; .webm: VP9 and Opus.
struct VideoFormat {
  Kind container = Kind::Mp4;
  int width = 0, height = 0;
  FrameRate rate;
};

// The refreshes that start in `part`: from the first one's start to the
// start of the first one after them.
Span VideoSpan(const Span& part);
// The frames of a video of `refreshes` (a VideoSpan): one per refresh with
// `fps` 0, else `fps` a second.
int64_t VideoFrameCount(const Span& refreshes, int fps);

class VideoFile {
 public:
  VideoFile();
  ~VideoFile();  // an unfinished file is removed
  VideoFile(const VideoFile&) = delete;
  VideoFile& operator=(const VideoFile&) = delete;

  // Creates a temporary file next to `path` and writes the header. It gets
  // its name only when Finish succeeds.
  bool Open(const std::string& path, const VideoFormat& format);
  // Output frame `frame` shows `picture` (any of the monitor's resolutions).
  bool WritePicture(const pc::Picture& picture, int64_t frame);
  // The machine's samples, mono at the machine's rate, in order.
  bool WriteAudio(std::span<const int16_t> samples);
  // The sound padded with silence to the end of the last frame (`frames`
  // frames in all), the codecs flushed, the file completed and renamed.
  bool Finish(int64_t frames);
  // The temporary file removed (also done by the destructor).
  void Abandon();

  const Fault& fault() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host::record
