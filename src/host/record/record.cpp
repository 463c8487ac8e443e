#include "host/record/record.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <thread>

#include "host/files/pipeline.h"
#include "host/run/run.h"
#include "host/headless/headless.h"
#include "host/process/stderr_hold.h"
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
  RecordHost(VideoFile& file, const FrameClock& clock, Progress& progress)
      : file_(file), clock_(clock), progress_(progress), jobs_(kQueuedRefreshes) {
    worker_ = std::thread([this] { Work(); });
  }
  ~RecordHost() override { Stop(); }

  void Attach(pc::Machine& machine) override { machine_ = &machine; }
  bool WantsSound() const override { return true; }
  void OnAudio(std::span<const int16_t> samples) override { sound_.insert(sound_.end(), samples.begin(), samples.end()); }

  void OnRefresh(const pc::Vga& vga, int64_t index, int64_t /*time*/) override {
    Job job;
    job.index = index;
    job.firstFrame = clock_.FirstFrameOf(index);
    job.endFrame = clock_.FirstFrameOf(index + 1);
    if (job.endFrame > job.firstFrame) job.vga = std::make_unique<pc::Vga>(vga);
    job.sound.swap(sound_);
    frames_ = job.endFrame;
    jobs_.Push(std::move(job));
    // Nothing more can be written: end the run instead of running on.
    if (failed_ && machine_) machine_->RequestQuit(kExitIo);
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
      if (job->index >= 0) progress_.Update(pc::RefreshStart(job->index + 1), job->endFrame);
    }
  }

  VideoFile& file_;
  FrameClock clock_;
  Progress& progress_;
  pc::Machine* machine_ = nullptr;
  std::vector<int16_t> sound_;
  int64_t frames_ = 0;
  BoundedQueue<Job> jobs_;
  std::atomic<bool> failed_{false};
  std::thread worker_;
};

// Ended by a signal: every one that ends a run gives 128 + its number.
bool Interrupted(int code) { return code > 128; }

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
  if (!ok || w < 2 || h < 2 || w > kMaxSide || h > kMaxSide || w % 2 || h % 2) {
    error = "--size " + Escaped(text) + ": WIDTHxHEIGHT, both even and from 2 to " + std::to_string(kMaxSide);
    return std::nullopt;
  }
  return std::pair{w, h};
}

std::string CheckOptions(const Options& options) {
  if (!ContainerFor(options.path))
    return "--record " + Escaped(options.path) + ": unknown kind of video file (use .mp4, .mkv or .webm)";
  return {};
}

Outcome RecordIntro(const Options& options, std::vector<pc::ScriptedKey> keys) {
  const FrameClock clock(options.fps);
  // A dry run without sound on the virtual clock (a few hundredths of a
  // second) gives the run's exact length for the progress bar.
  int64_t expectedFrames = 0, expectedTime = 0;
  {
    HeadlessHost dry;
    RunResult result;
    {
      StderrHold quiet(StderrHold::Mode::kDiscard);
      result = RunIntroOn(dry, keys);
    }
    if (Interrupted(result.code)) return Failed(result.code, "interrupted before the recording started");
    expectedTime = pc::RefreshStart(dry.Refreshes());
    expectedFrames = clock.FirstFrameOf(dry.Refreshes());
  }

  VideoFile file;
  const VideoFormat format{*ContainerFor(options.path), options.width, options.height, clock.Rate()};
  if (!file.Open(options.path, format))
    return Failed(file.failure() == Failure::Io ? kExitIo : kExitSoftware, file.error());
  Progress progress(Escaped(options.path), expectedTime, expectedFrames, ::isatty(STDERR_FILENO) == 1);
  RecordHost host(file, clock, progress);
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
