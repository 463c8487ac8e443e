#include "host/record/animation_file.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <cstring>

#include "host/record/av_output.h"
#include "host/record/sinks.h"

namespace host::record {

struct AnimationFile::Impl {
  AvOutput out;
  AVFrame* frame = nullptr;
  AnimationKind kind = AnimationKind::Apng;
  int64_t pts = 0;
  int lastDelay = 0;
  ~Impl() { av_frame_free(&frame); }
};

AnimationFile::AnimationFile() : impl_(std::make_unique<Impl>()) {}
AnimationFile::~AnimationFile() = default;

const Fault& AnimationFile::fault() const { return impl_->out.fault(); }
void AnimationFile::Abandon() { impl_->out.Abandon(); }

bool AnimationFile::Open(const std::string& path, AnimationKind kind, int width, int height) {
  Impl& m = *impl_;
  m.kind = kind;
  width_ = width;
  height_ = height;
  const bool apng = kind == AnimationKind::Apng;
  if (!m.out.Open(path, apng ? "apng" : "webp")) return false;
  const int stream = m.out.AddStream(avcodec_find_encoder_by_name(apng ? "apng" : "libwebp_anim"), "picture",
                                     apng ? "APNG" : "WebP");
  if (stream < 0) return false;
  AVCodecContext& c = *m.out.codec(stream);
  c.width = width;
  c.height = height;
  // APNG shares one palette over all its frames and WebP has none: they
  // take the colours themselves.
  c.pix_fmt = apng ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_BGRA;
  c.time_base = AVRational{1, 100};
  c.framerate = AVRational{50, 1};
  AVDictionary* options = nullptr;
  if (!apng) {
    av_dict_set(&options, "lossless", "1", 0);
    av_dict_set(&options, "compression_level", "1", 0);
  }
  const bool started = m.out.StartStream(stream, &options);
  av_dict_free(&options);
  if (!started) return false;
  m.frame = av_frame_alloc();
  if (!m.frame) return m.out.Fail(Failure::Codec, "out of memory", AVERROR(ENOMEM));
  m.frame->format = c.pix_fmt;
  m.frame->width = width;
  m.frame->height = height;
  if (av_frame_get_buffer(m.frame, 0) < 0) return m.out.Fail(Failure::Codec, "out of memory", AVERROR(ENOMEM));
  AVDictionary* muxOptions = nullptr;
  // Played once, as the run was; a viewer that loops shows it again.
  if (apng) av_dict_set(&muxOptions, "plays", "0", 0);
  const bool ok = m.out.WriteHeader(&muxOptions);
  av_dict_free(&muxOptions);
  return ok;
}

bool AnimationFile::Write(std::vector<uint8_t> pixels, const std::array<uint32_t, 256>& palette, int centiseconds) {
  Impl& m = *impl_;
  if (m.out.Failed()) return false;
  AVFrame* f = m.frame;
  if (av_frame_make_writable(f) < 0) return m.out.Fail(Failure::Codec, "out of memory", AVERROR(ENOMEM));
  for (int y = 0; y < height_; ++y) {
    const uint8_t* from = pixels.data() + static_cast<std::ptrdiff_t>(y) * width_;
    uint8_t* row = f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0];
    switch (m.kind) {
      case AnimationKind::Apng:
        for (int x = 0; x < width_; ++x) {
          const uint32_t c = palette[from[x]];
          row[3 * x] = static_cast<uint8_t>(c >> 16);
          row[3 * x + 1] = static_cast<uint8_t>(c >> 8);
          row[3 * x + 2] = static_cast<uint8_t>(c);
        }
        break;
      case AnimationKind::Webp:
        for (int x = 0; x < width_; ++x) {
          const uint32_t c = palette[from[x]] | 0xFF000000u;
          std::memcpy(row + 4 * x, &c, 4);  // BGRA in memory
        }
        break;
    }
  }
  f->pts = m.pts;
  f->pkt_duration = centiseconds;
  m.pts += centiseconds;
  m.lastDelay = centiseconds;
  return m.out.Send(0, f);
}

bool AnimationFile::Finish() {
  Impl& m = *impl_;
  if (!m.out.Send(0, nullptr)) return false;
  // The muxers time each frame by the next one's start: the last one's
  // delay is said on its own.
  if (m.kind == AnimationKind::Apng) av_opt_set_q(m.out.muxer()->priv_data, "final_delay", AVRational{m.lastDelay, 100}, 0);
  return m.out.Close();
}

std::unique_ptr<Sink> OpenAnimationSink(const Part& part, Fault& fault) {
  auto file = std::make_unique<AnimationFile>();
  const AnimationKind kind = part.kind == Kind::Apng ? AnimationKind::Apng : AnimationKind::Webp;
  if (file->Open(part.options.path, kind, part.width, part.height)) return MakeFramesSink(part, std::move(file));
  fault = file->fault();
  return nullptr;
}

}  // namespace host::record
