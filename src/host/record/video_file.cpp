#include "host/record/video_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <vector>

#include "base/ascii.h"
#include "base/output_file.h"
#include "host/files/pipeline.h"
#include "platform/escape.h"
#include "platform/machine/sound.h"

namespace host::record {

namespace {

// Bytes handed to the file at a time.
constexpr int kIoBufferSize = 1 << 16;
// A key frame every two seconds, so players seek quickly.
constexpr int kKeyFrameSeconds = 2;
constexpr int kMaxCodecThreads = 8;
// libvpx's VP9 at 1440x1080 holds about 150 MB with two threads and more
// with each further one, for little speed: two keep a run under 200 MB.
constexpr int kMaxVp9Threads = 2;

std::string ErrorText(int averror) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
  av_strerror(averror, text.data(), text.size());
  return text.data();
}

// The picture of one of the monitor's resolutions, converted to the codec's
// YUV once at its own size (libswscale: full-range sRGB in, BT.709 limited
// range out), then scaled to the frame with nearest neighbour: the luma
// copied, the chroma of each 2x2 block of the frame the mean of the four
// source pixels it shows.
class Scaler {
 public:
  Scaler(int width, int height, int frameWidth, int frameHeight) : width_(width), height_(height) {
    sws_ = sws_getContext(width, height, AV_PIX_FMT_RGB32, width, height, AV_PIX_FMT_YUV444P,
                          SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (sws_) {
      const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
      sws_setColorspaceDetails(sws_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    if (av_image_alloc(planes_.data(), strides_.data(), width, height, AV_PIX_FMT_YUV444P, 64) < 0) planes_[0] = nullptr;
    // Each frame pixel shows the source pixel under its centre.
    xmap_.resize(frameWidth);
    ymap_.resize(frameHeight);
    for (int x = 0; x < frameWidth; ++x) xmap_[x] = static_cast<int>((2LL * x + 1) * width / (2LL * frameWidth));
    for (int y = 0; y < frameHeight; ++y) ymap_[y] = static_cast<int>((2LL * y + 1) * height / (2LL * frameHeight));
    pairSums_.resize(static_cast<std::size_t>(height) * (frameWidth / 2));
  }
  ~Scaler() {
    sws_freeContext(sws_);
    av_freep(&planes_[0]);
  }
  Scaler(const Scaler&) = delete;
  Scaler& operator=(const Scaler&) = delete;

  bool Ok() const { return sws_ && planes_[0]; }
  bool Fits(const pc::Picture& p) const { return p.width == width_ && p.height == height_; }

  void Convert(const pc::Picture& picture, AVFrame* frame) {
    const std::array<const uint8_t*, 1> src{reinterpret_cast<const uint8_t*>(picture.pixels.data())};
    const std::array<int, 1> srcStride{width_ * 4};
    sws_scale(sws_, src.data(), srcStride.data(), 0, height_, planes_.data(), strides_.data());
    const int w = frame->width, h = frame->height;
    // Luma: each source row widened once, repeated rows copied.
    for (int y = 0; y < h; ++y) {
      uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
      if (y > 0 && ymap_[y] == ymap_[y - 1]) {
        std::memcpy(row, row - frame->linesize[0], w);
        continue;
      }
      const uint8_t* from = planes_[0] + static_cast<std::ptrdiff_t>(ymap_[y]) * strides_[0];
      for (int x = 0; x < w; ++x) row[x] = from[xmap_[x]];
    }
    // Chroma: the two source pixels under each pair of frame columns added
    // once per source row, then two such rows averaged per chroma row.
    const int cw = w / 2;
    for (int p = 1; p <= 2; ++p) {
      for (int sy = 0; sy < height_; ++sy) {
        const uint8_t* from = planes_[p] + static_cast<std::ptrdiff_t>(sy) * strides_[p];
        uint16_t* sums = pairSums_.data() + static_cast<std::ptrdiff_t>(sy) * cw;
        for (int cx = 0; cx < cw; ++cx) sums[cx] = static_cast<uint16_t>(from[xmap_[2 * cx]] + from[xmap_[2 * cx + 1]]);
      }
      for (int cy = 0; cy < h / 2; ++cy) {
        uint8_t* row = frame->data[p] + static_cast<std::ptrdiff_t>(cy) * frame->linesize[p];
        const int y0 = ymap_[2 * cy], y1 = ymap_[2 * cy + 1];
        if (cy > 0 && y0 == ymap_[2 * cy - 2] && y1 == ymap_[2 * cy - 1]) {
          std::memcpy(row, row - frame->linesize[p], cw);
          continue;
        }
        const uint16_t* a = pairSums_.data() + static_cast<std::ptrdiff_t>(y0) * cw;
        const uint16_t* b = pairSums_.data() + static_cast<std::ptrdiff_t>(y1) * cw;
        for (int cx = 0; cx < cw; ++cx) row[cx] = static_cast<uint8_t>((a[cx] + b[cx] + 2) >> 2);
      }
    }
  }

 private:
  int width_, height_;
  SwsContext* sws_ = nullptr;
  std::array<uint8_t*, 4> planes_{};
  std::array<int, 4> strides_{};
  std::vector<int> xmap_, ymap_;
  std::vector<uint16_t> pairSums_;
};

}  // namespace

std::optional<Container> ContainerFor(const std::string& path) {
  const std::string ext = base::AsciiLower(std::filesystem::path(path).extension().string());
  if (ext == ".mp4") return Container::Mp4;
  if (ext == ".mkv") return Container::Mkv;
  if (ext == ".webm") return Container::WebM;
  return std::nullopt;
}

FrameRate RefreshRate() {
  constexpr int64_t num = 1'007'000'000, den = 14'368'000;
  constexpr int64_t g = std::gcd(num, den);
  return {num / g, den / g};
}

struct VideoFile::Impl {
  std::string path;  // as shown in messages, escaped
  base::OutputWriter out;  // the file being written, put in place by Finish
  int fd = -1;       // out's
  VideoFormat format;
  AVFormatContext* mux = nullptr;
  AVIOContext* io = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  SwrContext* resampler = nullptr;
  AVAudioFifo* fifo = nullptr;
  int audioFrameSize = 0;
  int64_t audioSent = 0;  // samples handed to the audio encoder
  int64_t audioPtsOffset = 0;
  std::vector<uint8_t> scratch;
  std::vector<std::unique_ptr<Scaler>> scalers;
  std::vector<uint32_t> lastPixels;  // the picture the frame buffer holds
  int lastWidth = 0, lastHeight = 0;

  ~Impl() { Close(); }

  void Close() {
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    av_frame_free(&picture);
    av_frame_free(&sound);
    av_packet_free(&packet);
    swr_free(&resampler);
    if (fifo) av_audio_fifo_free(fifo);
    fifo = nullptr;
    if (mux) avformat_free_context(mux);
    mux = nullptr;
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    fd = -1;
    out.Abandon();
  }

  static int WriteBytes(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<Impl*>(opaque);
    for (int done = 0; done < size;) {
      const ssize_t n = ::write(self->fd, data + done, static_cast<std::size_t>(size - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? AVERROR(errno) : AVERROR(EIO);
      done += static_cast<int>(n);
    }
    return size;
  }

  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<Impl*>(opaque);
    if (whence & AVSEEK_SIZE) {
      struct stat st {};
      return ::fstat(self->fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    const off_t at = ::lseek(self->fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
  }
};

VideoFile::VideoFile() : impl_(std::make_unique<Impl>()) {}
VideoFile::~VideoFile() = default;

bool VideoFile::Fail(Failure kind, const std::string& what, int averror) {
  if (failure_ == Failure::None) {
    failure_ = kind;
    error_ = averror ? what + ": " + ErrorText(averror) : what;
  }
  return false;
}

bool VideoFile::Open(const std::string& path, const VideoFormat& format) {
  Impl& m = *impl_;
  m.path = Escaped(path);  // for messages
  m.format = format;
  av_log_set_level(AV_LOG_QUIET);  // errors are reported by us, in one line

  const bool webm = format.container == Container::WebM;
  const AVCodec* videoCodec = avcodec_find_encoder_by_name(webm ? "libvpx-vp9" : "libx264");
  const AVCodec* audioCodec = format.container == Container::Mp4 ? avcodec_find_encoder(AV_CODEC_ID_AAC)
                              : format.container == Container::Mkv ? avcodec_find_encoder(AV_CODEC_ID_FLAC)
                                                                   : avcodec_find_encoder_by_name("libopus");
  if (!videoCodec || !audioCodec)
    return Fail(Failure::Codec, std::string("this FFmpeg has no ") + (!videoCodec ? (webm ? "VP9" : "H.264") : "audio") +
                                    " encoder for " + m.path, 0);

  // The video is written into a temporary file of the output writer and
  // takes its place only when complete: an older file of that name
  // survives any failure, and a link, device or FIFO is written as cp
  // writes one.
  std::string error;
  if (!m.out.Begin(path, error)) return Fail(Failure::Io, error, 0);
  m.fd = m.out.Descriptor();
  const std::string temp = m.out.TemporaryPath();

  const char* muxer = format.container == Container::Mp4 ? "mp4" : webm ? "webm" : "matroska";
  // The writer goes through our own I/O, but MP4's index-first pass opens
  // the file again by its name: a plain local file, whatever the name holds
  // (a colon would otherwise name a protocol), and no other protocol at all.
  std::error_code absoluteError;
  const std::string url = "file:" + std::filesystem::absolute(temp, absoluteError).string();
  int r = avformat_alloc_output_context2(&m.mux, nullptr, muxer, url.c_str());
  if (r < 0) return Fail(Failure::Codec, "cannot set up the " + std::string(muxer) + " writer", r);
  m.mux->protocol_whitelist = av_strdup("file");
  if (!m.mux->protocol_whitelist) return Fail(Failure::Codec, "out of memory", AVERROR(ENOMEM));
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  m.io = buffer ? avio_alloc_context(buffer, kIoBufferSize, 1, &m, nullptr, &Impl::WriteBytes, &Impl::Seek) : nullptr;
  if (!m.io) {
    av_free(buffer);
    return Fail(Failure::Codec, "out of memory", AVERROR(ENOMEM));
  }
  m.mux->pb = m.io;
  m.mux->flags |= AVFMT_FLAG_CUSTOM_IO;
  const bool globalHeader = (m.mux->oformat->flags & AVFMT_GLOBALHEADER) != 0;
  const int threads = std::clamp(UsableCores(), 1, webm ? kMaxVp9Threads : kMaxCodecThreads);

  // The picture: YUV 4:2:0, BT.709, limited range, sRGB transfer, shown at 4:3.
  m.video = avcodec_alloc_context3(videoCodec);
  AVCodecContext& v = *m.video;
  v.width = format.width;
  v.height = format.height;
  v.pix_fmt = AV_PIX_FMT_YUV420P;
  v.time_base = AVRational{static_cast<int>(format.rate.den), static_cast<int>(format.rate.num)};
  v.framerate = AVRational{static_cast<int>(format.rate.num), static_cast<int>(format.rate.den)};
  v.gop_size = static_cast<int>(kKeyFrameSeconds * format.rate.num / format.rate.den);
  v.max_b_frames = 0;
  av_reduce(&v.sample_aspect_ratio.num, &v.sample_aspect_ratio.den, 4LL * format.height, 3LL * format.width, INT_MAX);
  v.color_range = AVCOL_RANGE_MPEG;
  v.colorspace = AVCOL_SPC_BT709;
  v.color_primaries = AVCOL_PRI_BT709;
  v.color_trc = AVCOL_TRC_IEC61966_2_1;
  v.chroma_sample_location = AVCHROMA_LOC_CENTER;
  v.thread_count = threads;
  if (globalHeader) v.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  if (webm) {
    av_dict_set(&options, "deadline", "realtime", 0);
    av_dict_set(&options, "cpu-used", "8", 0);
    av_dict_set(&options, "row-mt", "1", 0);
    av_dict_set(&options, "tile-columns", "2", 0);
    av_dict_set(&options, "lag-in-frames", "0", 0);
    av_dict_set(&options, "crf", "24", 0);
    av_dict_set(&options, "b", "0", 0);
  } else {
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "crf", "18", 0);
  }
  r = avcodec_open2(m.video, videoCodec, &options);
  av_dict_free(&options);
  if (r < 0) return Fail(Failure::Codec, "cannot start the video encoder", r);

  // The sound: mono at the machine's rate (Opus only takes 48 kHz).
  m.audio = avcodec_alloc_context3(audioCodec);
  AVCodecContext& a = *m.audio;
  a.sample_rate = webm ? 48000 : pc::sound::kSampleRate;
  a.sample_fmt = audioCodec->sample_fmts ? audioCodec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  for (const AVSampleFormat* f = audioCodec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == AV_SAMPLE_FMT_S16) a.sample_fmt = *f;
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  av_channel_layout_copy(&a.ch_layout, &mono);
  a.time_base = AVRational{1, a.sample_rate};
  a.bit_rate = format.container == Container::Mp4 ? 128000 : webm ? 96000 : 0;
  if (globalHeader) a.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  r = avcodec_open2(m.audio, audioCodec, nullptr);
  if (r < 0) return Fail(Failure::Codec, "cannot start the audio encoder", r);
  m.audioFrameSize = a.frame_size > 0 ? a.frame_size : 1024;
  // Matroska keeps an encoder's start-up delay (Opus) as the track's codec
  // delay, which players take off the timestamps: the packets start that
  // much later, so the first sample plays with the first frame. MP4 says
  // the same with an edit list, from the timestamps as they are.
  if (format.container != Container::Mp4) m.audioPtsOffset = a.initial_padding;

  m.videoStream = avformat_new_stream(m.mux, nullptr);
  m.audioStream = avformat_new_stream(m.mux, nullptr);
  if (!m.videoStream || !m.audioStream) return Fail(Failure::Codec, "out of memory", AVERROR(ENOMEM));
  avcodec_parameters_from_context(m.videoStream->codecpar, m.video);
  m.videoStream->time_base = v.time_base;
  m.videoStream->avg_frame_rate = v.framerate;
  m.videoStream->sample_aspect_ratio = v.sample_aspect_ratio;
  avcodec_parameters_from_context(m.audioStream->codecpar, m.audio);
  m.audioStream->time_base = a.time_base;

  r = swr_alloc_set_opts2(&m.resampler, &mono, a.sample_fmt, a.sample_rate, &mono, AV_SAMPLE_FMT_S16,
                          pc::sound::kSampleRate, 0, nullptr);
  if (r < 0 || swr_init(m.resampler) < 0) return Fail(Failure::Codec, "cannot set up the sound conversion", r);
  m.fifo = av_audio_fifo_alloc(a.sample_fmt, 1, 4 * m.audioFrameSize);
  m.picture = av_frame_alloc();
  m.sound = av_frame_alloc();
  m.packet = av_packet_alloc();
  if (!m.fifo || !m.picture || !m.sound || !m.packet) return Fail(Failure::Codec, "out of memory", AVERROR(ENOMEM));
  m.picture->format = v.pix_fmt;
  m.picture->width = v.width;
  m.picture->height = v.height;
  m.picture->color_range = v.color_range;
  m.picture->colorspace = v.colorspace;
  m.picture->color_primaries = v.color_primaries;
  m.picture->color_trc = v.color_trc;
  m.picture->chroma_location = v.chroma_sample_location;
  m.picture->sample_aspect_ratio = v.sample_aspect_ratio;
  m.sound->format = a.sample_fmt;
  m.sound->sample_rate = a.sample_rate;
  av_channel_layout_copy(&m.sound->ch_layout, &mono);
  m.sound->nb_samples = m.audioFrameSize;
  if (av_frame_get_buffer(m.picture, 64) < 0 || av_frame_get_buffer(m.sound, 0) < 0)
    return Fail(Failure::Codec, "out of memory", AVERROR(ENOMEM));

  AVDictionary* muxOptions = nullptr;
  // MP4 with its index first, so it plays while it downloads.
  if (format.container == Container::Mp4) av_dict_set(&muxOptions, "movflags", "+faststart", 0);
  r = avformat_write_header(m.mux, &muxOptions);
  av_dict_free(&muxOptions);
  if (r < 0) return Fail(m.io->error < 0 ? Failure::Io : Failure::Codec, "cannot write " + m.path, r);
  return true;
}

namespace {

// Every packet the encoder has ready, into the file.
int Drain(AVFormatContext* mux, AVCodecContext* codec, AVStream* stream, AVPacket* packet, bool& ioError) {
  for (;;) {
    int r = avcodec_receive_packet(codec, packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
    if (r < 0) return r;
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    r = av_interleaved_write_frame(mux, packet);
    if (r < 0) {
      ioError = true;
      return r;
    }
  }
}

}  // namespace

bool VideoFile::WritePicture(const pc::Picture& picture, int64_t frame) {
  if (failure_ != Failure::None) return false;
  Impl& m = *impl_;
  const bool same = picture.width == m.lastWidth && picture.height == m.lastHeight &&
                    std::memcmp(picture.pixels.data(), m.lastPixels.data(), picture.pixels.size_bytes()) == 0;
  if (!same) {
    if (av_frame_make_writable(m.picture) < 0) return Fail(Failure::Codec, "out of memory", AVERROR(ENOMEM));
    auto scaler = std::find_if(m.scalers.begin(), m.scalers.end(), [&](const auto& s) { return s->Fits(picture); });
    if (scaler == m.scalers.end()) {
      m.scalers.push_back(std::make_unique<Scaler>(picture.width, picture.height, m.format.width, m.format.height));
      scaler = m.scalers.end() - 1;
      if (!(*scaler)->Ok()) return Fail(Failure::Codec, "cannot set up the picture conversion", 0);
    }
    (*scaler)->Convert(picture, m.picture);
    m.lastPixels.assign(picture.pixels.begin(), picture.pixels.end());
    m.lastWidth = picture.width;
    m.lastHeight = picture.height;
  }
  m.picture->pts = frame;
  int r = avcodec_send_frame(m.video, m.picture);
  if (r < 0) return Fail(Failure::Codec, "the video encoder failed", r);
  bool ioError = false;
  r = Drain(m.mux, m.video, m.videoStream, m.packet, ioError);
  if (r < 0) return Fail(ioError ? Failure::Io : Failure::Codec, ioError ? "cannot write " + m.path : "the video encoder failed", r);
  return true;
}

namespace {

// Audio frames of the encoder's size from the FIFO, while it holds enough;
// with `last`, the rest too, up to `limit` samples in all.
int EncodeSound(AVFormatContext* mux, AVCodecContext* codec, AVStream* stream, AVPacket* packet, AVFrame* frame,
                AVAudioFifo* fifo, int frameSize, int64_t ptsOffset, int64_t& sent, bool last, int64_t limit,
                bool& ioError) {
  for (;;) {
    int n = std::min(av_audio_fifo_size(fifo), frameSize);
    if (last) n = static_cast<int>(std::min<int64_t>(n, limit - sent));
    if (n <= 0 || (!last && n < frameSize)) return 0;
    int r = av_frame_make_writable(frame);
    if (r < 0) return r;
    frame->nb_samples = n;
    if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), n) != n) return AVERROR(EIO);
    frame->pts = ptsOffset + sent;
    sent += n;
    r = avcodec_send_frame(codec, frame);
    if (r < 0) return r;
    r = Drain(mux, codec, stream, packet, ioError);
    if (r < 0) return r;
  }
}

}  // namespace

bool VideoFile::WriteAudio(std::span<const int16_t> samples) {
  if (failure_ != Failure::None) return false;
  if (samples.empty()) return true;
  Impl& m = *impl_;
  const int in = static_cast<int>(samples.size());
  const int room = swr_get_out_samples(m.resampler, in);
  m.scratch.resize(static_cast<std::size_t>(std::max(room, 0)) * av_get_bytes_per_sample(m.audio->sample_fmt));
  std::array<uint8_t*, 1> out{m.scratch.data()};
  std::array<const uint8_t*, 1> from{reinterpret_cast<const uint8_t*>(samples.data())};
  const int got = swr_convert(m.resampler, out.data(), room, from.data(), in);
  if (got < 0) return Fail(Failure::Codec, "the sound conversion failed", got);
  if (av_audio_fifo_write(m.fifo, reinterpret_cast<void**>(out.data()), got) < got)
    return Fail(Failure::Codec, "out of memory", AVERROR(ENOMEM));
  bool ioError = false;
  const int r = EncodeSound(m.mux, m.audio, m.audioStream, m.packet, m.sound, m.fifo, m.audioFrameSize, m.audioPtsOffset, m.audioSent,
                            false, 0, ioError);
  if (r < 0) return Fail(ioError ? Failure::Io : Failure::Codec, ioError ? "cannot write " + m.path : "the audio encoder failed", r);
  return true;
}

bool VideoFile::Finish(int64_t frames) {
  if (failure_ != Failure::None) return false;
  Impl& m = *impl_;
  // The sound's length in the encoder's samples: exactly the frames' time.
  const int rate = m.audio->sample_rate;
  const int64_t target = (frames * m.format.rate.den * rate + m.format.rate.num / 2) / m.format.rate.num;
  // What the resampler still holds, then silence up to the end.
  const int room = swr_get_out_samples(m.resampler, 0);
  const int bytesPerSample = av_get_bytes_per_sample(m.audio->sample_fmt);
  m.scratch.resize(static_cast<std::size_t>(std::max(room, 1)) * bytesPerSample);
  std::array<uint8_t*, 1> out{m.scratch.data()};
  const int got = room > 0 ? swr_convert(m.resampler, out.data(), room, nullptr, 0) : 0;
  if (got < 0) return Fail(Failure::Codec, "cannot resample the sound", got);
  if (got > 0 && av_audio_fifo_write(m.fifo, reinterpret_cast<void**>(out.data()), got) < got)
    return Fail(Failure::Codec, "out of memory", AVERROR(ENOMEM));
  int64_t missing = target - m.audioSent - av_audio_fifo_size(m.fifo);
  while (missing > 0) {
    const int n = static_cast<int>(std::min<int64_t>(missing, 4096));
    m.scratch.resize(static_cast<std::size_t>(n) * bytesPerSample);
    out[0] = m.scratch.data();
    av_samples_set_silence(out.data(), 0, n, 1, m.audio->sample_fmt);
    if (av_audio_fifo_write(m.fifo, reinterpret_cast<void**>(out.data()), n) < n)
      return Fail(Failure::Codec, "out of memory", AVERROR(ENOMEM));
    missing -= n;
  }
  bool ioError = false;
  int r = EncodeSound(m.mux, m.audio, m.audioStream, m.packet, m.sound, m.fifo, m.audioFrameSize, m.audioPtsOffset, m.audioSent, true,
                      target, ioError);
  if (r >= 0) r = avcodec_send_frame(m.audio, nullptr);
  if (r >= 0) r = Drain(m.mux, m.audio, m.audioStream, m.packet, ioError);
  if (r < 0) return Fail(ioError ? Failure::Io : Failure::Codec, ioError ? "cannot write " + m.path : "the audio encoder failed", r);
  r = avcodec_send_frame(m.video, nullptr);
  if (r >= 0) r = Drain(m.mux, m.video, m.videoStream, m.packet, ioError);
  if (r < 0) return Fail(ioError ? Failure::Io : Failure::Codec, ioError ? "cannot write " + m.path : "the video encoder failed", r);
  r = av_write_trailer(m.mux);
  if (r >= 0) {
    avio_flush(m.io);
    r = m.io->error;
  }
  if (r < 0) return Fail(Failure::Io, "cannot write " + m.path, r);
  m.fd = -1;
  std::string error;
  if (!m.out.Finish(error)) return Fail(Failure::Io, error, 0);
  m.Close();
  return true;
}

void VideoFile::Abandon() { impl_->Close(); }

}  // namespace host::record
