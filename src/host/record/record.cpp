#include "host/record/record.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <thread>

#include "host/files/pipeline.h"
#include "host/run/run.h"
#include "host/process/stderr_hold.h"
#include "host/record/exports.h"
#include "host/record/progress.h"
#include "host/record/video_file.h"
#include "platform/escape.h"
#include "platform/machine/host.h"
#include "platform/machine/scanout.h"

namespace host::record {

namespace {

constexpr int kMaxSide = 8192;
// Refreshes on their way to the encoder: enough to keep it busy while the
// machine renders the next ones, few enough to keep memory flat (a copy of
// the VGA is about 70 KB).
constexpr std::size_t kQueuedRefreshes = 16;

// Which output frames show which refresh. One frame per refresh, or at a
// constant rate: output frame k shows the refresh under way at k / fps
// seconds, so at 60 fps about one refresh in seven is left out, evenly.
class FrameClock {
 public:
  FrameClock(int fps) : fps_(fps) {}
  FrameRate Rate() const { return fps_ ? FrameRate{fps_, 1} : RefreshRate(); }
  // The first output frame at or after the start of refresh `index`.
  int64_t FirstFrameOf(int64_t index) const {
    if (!fps_) return index;
    const __int128 t = pc::RefreshStart(index);
    return static_cast<int64_t>((t * fps_ + pc::kSecond - 1) / pc::kSecond);
  }

 private:
  int fps_;
};

// The machine's side of a recording: each refresh and the sound before it
// are queued for the encoder thread, which scans the refresh out and
// encodes it while the machine goes on with the next.
class RecordHost : public pc::Host {
 public:
  // Records the refreshes [firstRefresh, endRefresh) and their sound.
  RecordHost(VideoFile& file, const FrameClock& clock, Progress& progress, int64_t firstRefresh, int64_t endRefresh)
      : file_(file), clock_(clock), progress_(progress), firstRefresh_(firstRefresh), endRefresh_(endRefresh),
        firstFrame_(clock.FirstFrameOf(firstRefresh)), firstSample_(pc::sound::SampleAt(pc::RefreshStart(firstRefresh))),
        endSample_(pc::sound::SampleAt(pc::RefreshStart(endRefresh))), jobs_(kQueuedRefreshes) {
    worker_ = std::thread([this] { Work(); });
  }
  ~RecordHost() override { Stop(); }

  void Attach(pc::HostInput& machine) override { machine_ = &machine; }
  bool WantsSound() const override { return true; }
  void OnAudio(std::span<const int16_t> samples) override {
    const int64_t at = position_;
    position_ += static_cast<int64_t>(samples.size());
    const int64_t from = std::max(at, firstSample_), to = std::min(position_, endSample_);
    if (to > from) sound_.insert(sound_.end(), samples.begin() + (from - at), samples.begin() + (to - at));
  }

  void OnRefresh(const pc::Vga& vga, int64_t index, int64_t /*time*/) override {
    if (index < firstRefresh_ || index >= endRefresh_) return;
    Job job;
    job.index = index;
    job.firstFrame = clock_.FirstFrameOf(index) - firstFrame_;
    job.endFrame = clock_.FirstFrameOf(index + 1) - firstFrame_;
    if (job.endFrame > job.firstFrame) job.vga = std::make_unique<pc::Vga>(vga);
    job.sound.swap(sound_);
    frames_ = job.endFrame;
    jobs_.Push(std::move(job));
    // Nothing more can be written: end the run instead of running on.
    if (failed_ && machine_) machine_->Quit(kExitIo);
  }

  // Waits for the encoder thread and completes the file. False if anything
  // failed (the file's failure() says what).
  bool Finish() {
    Job last;
    last.index = -1;
    last.sound.swap(sound_);
    jobs_.Push(std::move(last));
    Stop();
    return !failed_ && file_.Finish(frames_);
  }

  int64_t Frames() const { return frames_; }
  // Stops the encoder thread without completing the file.
  void Abandon() { Stop(); }

 private:
  struct Job {
    std::unique_ptr<pc::Vga> vga;  // null when no output frame shows this refresh
    int64_t index = 0, firstFrame = 0, endFrame = 0;
    std::vector<int16_t> sound;
  };

  void Stop() {
    jobs_.Close();
    if (worker_.joinable()) worker_.join();
  }

  void Work() {
    auto buffer = std::make_unique<pc::ScanOutBuffer>();
    while (auto job = jobs_.Pop()) {
      if (failed_) continue;  // drain, so the machine never waits on a dead encoder
      bool ok = file_.WriteAudio(job->sound);
      if (ok && job->vga) {
        const pc::Picture picture = pc::ScanOut(*job->vga, job->index, *buffer);
        for (int64_t frame = job->firstFrame; ok && frame < job->endFrame; ++frame) ok = file_.WritePicture(picture, frame);
      }
      if (!ok) failed_ = true;
      if (job->index >= 0) progress_.Update(pc::RefreshStart(job->index + 1) - pc::RefreshStart(firstRefresh_), job->endFrame);
    }
  }

  VideoFile& file_;
  FrameClock clock_;
  Progress& progress_;
  int64_t firstRefresh_, endRefresh_, firstFrame_;
  int64_t firstSample_, endSample_, position_ = 0;
  pc::HostInput* machine_ = nullptr;
  std::vector<int16_t> sound_;
  int64_t frames_ = 0;
  BoundedQueue<Job> jobs_;
  std::atomic<bool> failed_{false};
  std::thread worker_;
};

// Ended by a signal: every one that ends a run gives 128 + its number.
bool Interrupted(int code) { return code > 128; }

// The dry run's host: no sound, nothing kept but the number of refreshes
// and whether the part shows the text screen.
class DryHost : public pc::Host {
 public:
  explicit DryHost(const Span& span) : span_(span) {}
  bool WantsSound() const override { return false; }
  void OnRefresh(const pc::Vga& vga, int64_t index, int64_t time) override {
    refreshes_ = index + 1;
    if (!vga.GraphicsMode() && time < span_.to && pc::RefreshStart(index + 1) > span_.from) text_ = true;
  }
  int64_t refreshes_ = 0;
  bool text_ = false;

 private:
  Span span_;
};

}  // namespace

std::optional<std::pair<int, int>> ParseSize(std::string_view text, std::string& error) {
  const auto x = text.find_first_of("xX");
  int w = 0, h = 0;
  bool ok = x != std::string_view::npos;
  if (ok) {
    const auto [endW, ecW] = std::from_chars(text.data(), text.data() + x, w);
    const auto [endH, ecH] = std::from_chars(text.data() + x + 1, text.data() + text.size(), h);
    ok = ecW == std::errc{} && endW == text.data() + x && ecH == std::errc{} && endH == text.data() + text.size();
  }
  if (!ok || w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) {
    error = "--size " + Escaped(text) + ": WIDTHxHEIGHT, both from 1 to " + std::to_string(kMaxSide);
    return std::nullopt;
  }
  return std::pair{w, h};
}

std::string CheckOptions(const Options& options) {
  const std::optional<Kind> kind = KindOf(options.path);
  if (!kind)
    return "--record " + Escaped(options.path) +
           ": unknown kind of video file (use .mp4, .mkv or .webm; or .gif, .apng, .webp, .vgm, .dro, .cast, "
           ".wav, .flac, .opus, .ogg)";
  if (options.fromMs < 0) return "--from " + std::to_string(options.fromMs) + ": a time in ms from 0 on";
  if (options.toMs >= 0 && options.toMs <= options.fromMs)
    return "--to " + std::to_string(options.toMs) + ": must come after --from " + std::to_string(options.fromMs);
  if (*kind == Kind::Video) {
    if (options.width > 0 && (options.width < 2 || options.height < 2 || options.width % 2 || options.height % 2))
      return "--size " + std::to_string(options.width) + "x" + std::to_string(options.height) +
             ": a video's WIDTHxHEIGHT are both even and from 2 to " + std::to_string(kMaxSide);
  } else if (options.fps && *kind != Kind::Cast) {
    return "--fps: only for a video (.mp4, .mkv, .webm) or a cast";
  }
  return {};
}

Outcome RecordIntro(const Options& options, std::vector<pc::ScriptedKey> keys) {
  const Kind kind = KindOf(options.path).value_or(Kind::Video);
  const FrameClock clock(options.fps);
  // A dry run without sound on the virtual clock (a few hundredths of a
  // second) gives the run's exact length for the progress bar, and what
  // the part shows.
  Span span{options.fromMs * pc::kMillisecond, options.toMs < 0 ? INT64_MAX : options.toMs * pc::kMillisecond};
  int64_t runRefreshes = 0;
  PartShape shape;
  {
    DryHost dry(span);
    RunResult result;
    {
      StderrHold quiet(StderrHold::Mode::kDiscard);
      result = RunIntroOn(dry, keys);
    }
    if (Interrupted(result.code)) return Failed(result.code, "interrupted before the recording started");
    runRefreshes = dry.refreshes_;
    shape.text = dry.text_;
    shape.runEnd = pc::RefreshStart(runRefreshes);
  }
  span.to = std::min(span.to, shape.runEnd);
  if (span.from >= span.to)
    return Failed(kExitUsage, "--from " + std::to_string(options.fromMs) + ": the run ends at " +
                                  std::to_string(shape.runEnd / pc::kMillisecond) + " ms");
  if (kind != Kind::Video) return RecordExport(kind, options, span, shape, std::move(keys));

  // The refreshes that start in the part.
  int64_t firstRefresh = 0;
  while (pc::RefreshStart(firstRefresh) < span.from) ++firstRefresh;
  int64_t endRefresh = firstRefresh;
  while (endRefresh < runRefreshes && pc::RefreshStart(endRefresh) < span.to) ++endRefresh;
  const int64_t expectedTime = pc::RefreshStart(endRefresh) - pc::RefreshStart(firstRefresh);
  const int64_t expectedFrames = clock.FirstFrameOf(endRefresh) - clock.FirstFrameOf(firstRefresh);

  VideoFile file;
  const VideoFormat format{*ContainerFor(options.path), options.width > 0 ? options.width : 1440,
                           options.height > 0 ? options.height : 1080, clock.Rate()};
  if (!file.Open(options.path, format))
    return Failed(file.failure() == Failure::Io ? kExitIo : kExitSoftware, file.error());
  Progress progress(Escaped(options.path), expectedTime, expectedFrames, ::isatty(STDERR_FILENO) == 1);
  RecordHost host(file, clock, progress, firstRefresh, endRefresh);
  const RunResult result = RunIntroOn(host, std::move(keys));
  if (Interrupted(result.code) && host.Frames() == 0) {
    // Nothing new to keep: an older file of that name stays as it was.
    host.Abandon();
    progress.Clear();
    file.Abandon();
    return {result.code, "interrupted before the first frame; " + Escaped(options.path) + " is left as it was",
            result.finalScreen};
  }
  if (!host.Finish()) {
    progress.Clear();
    file.Abandon();
    return {file.failure() == Failure::Codec ? kExitSoftware : kExitIo, file.error(), result.finalScreen};
  }
  progress.Done(Interrupted(result.code) ? "interrupted; kept" : "recorded");
  return {result.code, {}, result.finalScreen};
}

}  // namespace host::record
