// One file written by FFmpeg's muxer, the way every recording that uses
// FFmpeg writes one: its streams, each with its encoder, whose packets go
// through our own I/O into an output writer's temporary file, which takes
// the file's name only once it is complete. Step by step: Open, AddStream
// and StartStream for each stream, WriteHeader, Send the frames, Close.
// The sound of a stream is fed by an AudioEncoder.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/output_file.h"
#include "host/record/sink.h"

namespace host::record {

class AvOutput {
 public:
  AvOutput() = default;
  ~AvOutput();  // an unfinished file is removed
  AvOutput(const AvOutput&) = delete;
  AvOutput& operator=(const AvOutput&) = delete;

  // The temporary file beside `path` and the muxer named `muxer`.
  bool Open(const std::string& path, const char* muxer);
  // A stream for `encoder` (null when this FFmpeg has none: `codecName`
  // says which one is missing); `name` ("video", "sound") names it in
  // messages. Its index, or -1. The caller sets up its codec context.
  int AddStream(const AVCodec* encoder, const std::string& name, const std::string& codecName);
  AVCodecContext* codec(int stream) const { return streams_[stream].codec; }
  AVStream* stream(int stream) const { return streams_[stream].stream; }
  // Opens the stream's encoder with `options` and gives the stream its
  // parameters.
  bool StartStream(int stream, AVDictionary** options = nullptr);
  bool WriteHeader(AVDictionary** options = nullptr);
  // `frame` to the stream's encoder (null: the end of the stream), and
  // every packet it has ready into the file.
  bool Send(int stream, AVFrame* frame);
  // The trailer written and the file given its name.
  bool Close();
  // What was written removed (also done by the destructor).
  void Abandon() { file_.Abandon(); }

  AVFormatContext* muxer() const { return mux_; }
  // The path as messages show it.
  const std::string& name() const { return name_; }
  // Keeps the first failure, with FFmpeg's text for `averror` when not 0.
  bool Fail(Failure kind, const std::string& what, int averror = 0);
  const Fault& fault() const { return fault_; }
  bool Failed() const { return fault_.failure != Failure::None; }

 private:
  struct Stream {
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    std::string name;
  };
  static int WriteBytes(void* opaque, uint8_t* data, int size);
  static int64_t Seek(void* opaque, int64_t offset, int whence);
  bool Drain(const Stream& s);

  base::OutputWriter file_;
  std::string name_;
  AVFormatContext* mux_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<Stream> streams_;
  Fault fault_;
};

// The machine's samples (mono, 16-bit, at its rate) into a sound stream of
// an AvOutput: resampled to the encoder's rate and sample format, in
// frames of the encoder's size.
class AudioEncoder {
 public:
  AudioEncoder() = default;
  ~AudioEncoder();
  AudioEncoder(const AudioEncoder&) = delete;
  AudioEncoder& operator=(const AudioEncoder&) = delete;

  // Sets up and starts the encoder of `stream`: mono at `sampleRate`,
  // 16-bit when it takes that, at `bitRate` (0: the codec's own), in
  // frames of `frameSize` samples when the codec has no size of its own.
  bool Start(AvOutput& out, int stream, int sampleRate, int64_t bitRate, int frameSize);
  // The packets' timestamps start `samples` later.
  void DelayBy(int64_t samples) { ptsOffset_ = samples; }
  bool Write(std::span<const int16_t> samples);
  // What the resampler still holds, and with `total` >= 0 the sound padded
  // with silence or cut to `total` of the encoder's samples; the encoder
  // flushed.
  bool Finish(int64_t total = -1);

 private:
  bool ToFifo(uint8_t** data, int samples);
  // Frames of the encoder's size from the FIFO while it holds enough; with
  // `last`, the rest too, up to `limit` samples in all (-1: no limit).
  bool Encode(bool last, int64_t limit);

  AvOutput* out_ = nullptr;
  int stream_ = 0;
  SwrContext* resampler_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  AVFrame* frame_ = nullptr;
  int frameSize_ = 0;
  int64_t sent_ = 0, ptsOffset_ = 0;
  std::vector<uint8_t> scratch_;
};

}  // namespace host::record
