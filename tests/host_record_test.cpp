// --record: the video files as a player sees them (read back with ffprobe
// and ffmpeg), and every way a recording can fail. Built when FFmpeg's
// libraries are present; skipped when the ffmpeg tools are not installed.
#ifdef QS_HAVE_RECORD

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "host/record/live_recording.h"
#include "platform/machine/scanout.h"
#include "platform/machine/sound.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// A short run: Escape early in the graphics act, then the close-down.
constexpr int64_t kEscapeMs = 9000;
constexpr const char* kKeys = "9000:esc";
constexpr int kWidth = 640, kHeight = 480;
constexpr double kRefreshSeconds = 1796.0 / 125875.0;

using qs_test::ProgramOutcome;
using qs_test::RunningProgram;
using qs_test::RunProgram;

// A sanitizer build records many times slower than real time.
constexpr std::chrono::minutes kRecordLimit{4};

// A shell command's stdout (binary safe).
std::string Capture(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  std::array<char, 65536> buf;
  for (std::size_t n; pipe && (n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0;) out.append(buf.data(), n);
  if (pipe) ::pclose(pipe);
  return out;
}

bool HaveFfmpegTools() { return std::system("ffprobe -version >/dev/null 2>&1 && ffmpeg -version >/dev/null 2>&1") == 0; }

int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// "key=value|key=value" lines of ffprobe's compact output, one map each.
std::vector<std::map<std::string, std::string>> Probe(const std::string& file, const std::string& what) {
  std::vector<std::map<std::string, std::string>> rows;
  std::istringstream lines(Capture("ffprobe -v error " + what + " -of compact " + file));
  for (std::string line; std::getline(lines, line);) {
    std::map<std::string, std::string> row;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '|');) {
      const auto eq = field.find('=');
      if (eq != std::string::npos) row[field.substr(0, eq)] = field.substr(eq + 1);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// A number or a fraction; NaN for anything else ("N/A").
double Number(const std::string& s) {
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str()) return NAN;
  if (*end == '/') {
    const char* rest = end + 1;
    const double d = std::strtod(rest, &end);
    return end == rest || d == 0 ? NAN : v / d;
  }
  return *end ? NAN : v;
}

// The frame of `file` shown at `seconds`, as `width` x `height` RGB.
std::string FrameAt(const std::string& file, double seconds) {
  char seek[32];
  std::snprintf(seek, sizeof seek, "%.6f", std::max(0.0, seconds));
  return Capture("ffmpeg -v error -ss " + std::string(seek) + " -i " + file + " -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
}

// How far a frame read back (RGB, `width` x `height`) is from a picture
// of the monitor (`w` x `h`, 0xRRGGBB) it is scaled from: the mean
// difference of each channel, at the pixels the source pixels' centres
// fall on.
std::array<double, 3> MeanError(const std::string& rgb, int width, int height, const std::vector<uint32_t>& pixels,
                                int w, int h) {
  std::array<double, 3> sum{};
  for (int sy = 0; sy < h; ++sy) {
    for (int sx = 0; sx < w; ++sx) {
      const int ox = (2 * sx + 1) * width / (2 * w), oy = (2 * sy + 1) * height / (2 * h);
      const auto* d = reinterpret_cast<const uint8_t*>(rgb.data()) + (static_cast<std::size_t>(oy) * width + ox) * 3;
      const uint32_t p = pixels[static_cast<std::size_t>(sy) * w + sx];
      for (int k = 0; k < 3; ++k) sum[k] += std::abs(static_cast<int>(d[k]) - static_cast<int>((p >> (16 - 8 * k)) & 255));
    }
  }
  for (double& channel : sum) channel /= w * h;
  return sum;
}

// The headless run of the same keys: the scanned-out pictures of some
// refreshes, and the number of refreshes.
struct Reference {
  int64_t refreshes = 0;
  std::map<int64_t, std::vector<uint32_t>> pictures;
  std::map<int64_t, std::pair<int, int>> sizes;
};

Reference HeadlessReference(const std::vector<int64_t>& wanted) {
  Reference ref;
  pc::ScanOutBuffer buffer;
  const auto see = [&](const pc::Machine& machine, int64_t index, int64_t) {
    ref.refreshes = index + 1;
    if (std::find(wanted.begin(), wanted.end(), index) == wanted.end()) return;
    const pc::Picture p = pc::ScanOut(machine.vga, index, buffer);
    ref.pictures[index].assign(p.pixels.begin(), p.pixels.end());
    ref.sizes[index] = {p.width, p.height};
  };
  qs_test::RunWholeIntro(qs_test::Keys({{kEscapeMs, "esc"}, {kEscapeMs + 30000, "esc"}}), see);
  return ref;
}

struct Container {
  const char* name;
  const char* extension;
  int fps;  // 0: one frame per refresh
  const char* videoCodec;
  const char* audioCodec;
  int sampleRate;
};

void PrintTo(const Container& c, std::ostream* os) { *os << c.name; }

constexpr std::array kContainers = {
    Container{"Mp4", ".mp4", 0, "h264", "aac", 44100},
    Container{"Mkv", ".mkv", 0, "h264", "flac", 44100},
    Container{"WebM", ".webm", 0, "vp9", "opus", 48000},
    Container{"Mp4At60", ".mp4", 60, "h264", "aac", 44100},
};

// Refreshes whose pictures are read back: graphics act ones, and one of
// the greeting's text.
const std::vector<int64_t> kCheckedRefreshes = {300, 600, 640, 700};

class RecordedVideo : public ::testing::TestWithParam<Container> {
 protected:
  void SetUp() override {
    if (!HaveFfmpegTools()) GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
  }
  qs_test::ScopedTempDir dir_;
};

TEST_P(RecordedVideo, PlaysWithTheRightCodecsTimingAndPictures) {
  const Container& c = GetParam();
  const std::string file = std::string("intro") + c.extension;
  std::vector<std::string> args{"--record", file, "--keys", kKeys, "--size", "640x480"};
  if (c.fps) args.insert(args.end(), {"--fps", std::to_string(c.fps)});
  const ProgramOutcome o = RunProgram({.args = args, .timeout = kRecordLimit});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  // Without a terminal: no bar, one summary line.
  EXPECT_EQ(Lines(o.err), 1) << o.err;
  EXPECT_EQ(o.err.find('\r'), std::string::npos) << o.err;
  const Reference ref = HeadlessReference(kCheckedRefreshes);
  ASSERT_GT(ref.refreshes, 1000);

  // Codecs, size, frame rate, colour tags.
  auto streams = Probe(file, "-show_entries stream=codec_type,codec_name,width,height,r_frame_rate,sample_rate,"
                                   "color_space,color_range,display_aspect_ratio");
  ASSERT_EQ(streams.size(), 2u);
  auto video = streams[0]["codec_type"] == "video" ? streams[0] : streams[1];
  auto audio = streams[0]["codec_type"] == "audio" ? streams[0] : streams[1];
  EXPECT_EQ(video["codec_name"], c.videoCodec);
  EXPECT_EQ(audio["codec_name"], c.audioCodec);
  EXPECT_EQ(video["width"], std::to_string(kWidth));
  EXPECT_EQ(video["height"], std::to_string(kHeight));
  EXPECT_EQ(audio["sample_rate"], std::to_string(c.sampleRate));
  EXPECT_EQ(video["color_space"], "bt709");
  EXPECT_EQ(video["color_range"], "tv");
  const double frameSeconds = c.fps ? 1.0 / c.fps : kRefreshSeconds;
  if (std::string(c.extension) == ".mp4")
    EXPECT_EQ(video["r_frame_rate"], c.fps ? std::to_string(c.fps) + "/1" : "125875/1796");
  else  // Matroska keeps the frame duration in whole nanoseconds
    EXPECT_NEAR(Number(video["r_frame_rate"]), 1.0 / frameSeconds, 1e-3) << video["r_frame_rate"];

  // Durations: the video of every refresh (or every 60th of a second), the
  // sound starting with the first frame and ending with the last.
  const double runSeconds = static_cast<double>(pc::RefreshStart(ref.refreshes)) / 1e9;
  const double expectedVideo = c.fps ? std::ceil(runSeconds * c.fps) / c.fps : runSeconds;
  std::map<std::string, double> start, end;
  for (auto& frame : Probe(file, "-show_entries frame=media_type,pts_time,pkt_duration_time")) {
    const std::string type = frame["media_type"];
    const double t = Number(frame["pts_time"]), d = Number(frame["pkt_duration_time"]);
    if (std::isnan(t)) continue;
    if (!start.count(type)) start[type] = t;
    end[type] = std::max(end[type], t + (std::isnan(d) ? 0 : d));
  }
  EXPECT_NEAR(start["video"], 0.0, 0.001);
  EXPECT_NEAR(start["audio"], 0.0, 0.001);
  EXPECT_NEAR(end["video"], expectedVideo, frameSeconds);
  EXPECT_NEAR(end["audio"], end["video"], frameSeconds);

  // Pictures read back and scaled back to the monitor's resolution: the
  // refresh's picture within the codec's error.
  for (const int64_t refresh : kCheckedRefreshes) {
    const double refreshTime = static_cast<double>(pc::RefreshStart(refresh)) / 1e9;
    // The output frame that shows this refresh: its own, or at 60 fps the
    // first frame whose time falls in it.
    const double frameTime = c.fps ? std::ceil(refreshTime * c.fps) / c.fps : refreshTime;
    if (c.fps && frameTime >= static_cast<double>(pc::RefreshStart(refresh + 1)) / 1e9) continue;
    const std::string rgb = FrameAt(file, frameTime - frameSeconds / 2);
    ASSERT_EQ(rgb.size(), static_cast<std::size_t>(kWidth * kHeight * 3)) << "refresh " << refresh;
    const auto [w, h] = ref.sizes.at(refresh);
    const auto error = MeanError(rgb, kWidth, kHeight, ref.pictures.at(refresh), w, h);
    for (int k = 0; k < 3; ++k) EXPECT_LT(error[k], 3.0) << "refresh " << refresh << " channel " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, RecordedVideo, ::testing::ValuesIn(kContainers),
                         [](const auto& info) { return std::string(info.param.name); });

// A capture key's video, started at a refresh of the greeting and stopped
// in the graphics act: each refresh from the first on in its own frame, a
// pause showing the refresh before it for as long as it lasted, and the
// sound as long as the pictures.
TEST(LiveVideo, HoldsEachRefreshFromItsStartAndThePause) {
  if (!HaveFfmpegTools()) GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
  qs_test::ScopedTempDir dir;
  constexpr int64_t kFirst = 295, kHeldAfter = 305, kLast = 645;
  constexpr int64_t kHeldFrames = 70;  // a second of refreshes, rounded down
  constexpr int kLiveWidth = 1440, kLiveHeight = 1080;
  std::string error;
  auto live = host::record::StartVideoRecording("live.mp4", kFirst, error);
  ASSERT_TRUE(live) << error;
  // The frames that show the checked refreshes, and those refreshes.
  const std::map<int64_t, int64_t> checked = {
      {kFirst, 0}, {kHeldAfter, kHeldAfter - kFirst + kHeldFrames / 2}, {600, 600 - kFirst + kHeldFrames}, {kLast, kLast - kFirst + kHeldFrames}};
  Reference ref;
  pc::ScanOutBuffer buffer;
  qs_test::RunWholeIntro(qs_test::Keys({{kEscapeMs, "esc"}}), [&](const pc::Machine& machine, int64_t index, int64_t time) {
    if (index < kFirst || index > kLast) return;
    const int64_t samples = pc::sound::SampleAt(pc::RefreshStart(index)) - pc::sound::SampleAt(pc::RefreshStart(index - 1));
    live->Sound(std::vector<int16_t>(static_cast<std::size_t>(samples), int16_t{1000}));
    live->Frame(machine.vga, index, time);
    if (index == kHeldAfter) live->Hold(pc::kSecond);
    if (!checked.count(index)) return;
    const pc::Picture p = pc::ScanOut(machine.vga, index, buffer);
    ref.pictures[index].assign(p.pixels.begin(), p.pixels.end());
    ref.sizes[index] = {p.width, p.height};
  });
  EXPECT_FALSE(fs::exists("live.mp4")) << "named before it is complete";
  ASSERT_TRUE(live->Stop(0, error)) << error;
  ASSERT_EQ(ref.pictures.size(), checked.size());

  int64_t frames = 0;
  std::map<std::string, double> end;
  for (auto& frame : Probe("live.mp4", "-show_entries frame=media_type,pts_time,pkt_duration_time")) {
    const double t = Number(frame["pts_time"]), d = Number(frame["pkt_duration_time"]);
    if (std::isnan(t)) continue;
    if (frame["media_type"] == "video") ++frames;
    end[frame["media_type"]] = std::max(end[frame["media_type"]], t + (std::isnan(d) ? 0 : d));
  }
  EXPECT_EQ(frames, kLast - kFirst + 1 + kHeldFrames);
  EXPECT_NEAR(end["video"], static_cast<double>(frames) * kRefreshSeconds, kRefreshSeconds);
  EXPECT_NEAR(end["audio"], end["video"], kRefreshSeconds);
  for (const auto& [refresh, frame] : checked) {
    const std::string rgb = FrameAt("live.mp4", (static_cast<double>(frame) - 0.5) * kRefreshSeconds);
    ASSERT_EQ(rgb.size(), static_cast<std::size_t>(kLiveWidth * kLiveHeight * 3)) << "refresh " << refresh;
    const auto [w, h] = ref.sizes.at(refresh);
    const auto error = MeanError(rgb, kLiveWidth, kLiveHeight, ref.pictures.at(refresh), w, h);
    for (int k = 0; k < 3; ++k) EXPECT_LT(error[k], 3.0) << "refresh " << refresh << " channel " << k;
  }

  EXPECT_FALSE(host::record::StartVideoRecording("no/such/dir/live.mp4", 0, error));
  EXPECT_NE(error.find("no/such/dir"), std::string::npos) << error;
}

// Bad input and faults: one line on stderr, the exit code, no file left.
struct Fault {
  const char* name;
  std::vector<std::string> args;
  int code;
  std::function<void()> setup;  // in the child, before exec
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

const std::vector<Fault>& Faults() {
  static const std::vector<Fault> faults = {
      {"UnknownExtension", {"--record", "intro.avi"}, 64, {}},
      {"OddSize", {"--record", "intro.mp4", "--size", "641x480"}, 64, {}},
      {"ZeroSize", {"--record", "intro.mp4", "--size", "0x0"}, 64, {}},
      {"SizeNotANumber", {"--record", "intro.mp4", "--size", "wide"}, 64, {}},
      {"SizeWithoutRecord", {"--headless", "--size", "640x480"}, 64, {}},
      {"RecordWithCapture", {"--record", "intro.mp4", "--headless", "--capture", "cap"}, 64, {}},
      {"MissingDirectory", {"--record", "no/such/dir/intro.mp4", "--size", "64x48"}, 74, {}},
      {"FileSizeLimitDuringTheWrite",
       {"--record", "intro.mp4", "--size", "320x240", "--keys", kKeys},
       74,
       [] {
         rlimit limit{200'000, 200'000};
         ::setrlimit(RLIMIT_FSIZE, &limit);
         ::signal(SIGXFSZ, SIG_IGN);
       }},
  };
  return faults;
}

class RecordFault : public ::testing::TestWithParam<Fault> {
 protected:
  qs_test::ScopedTempDir dir_;
};

TEST_P(RecordFault, EndsWithOneLineAndLeavesNoFile) {
  const Fault& f = GetParam();
  const ProgramOutcome o = RunProgram({.args = f.args, .inChild = f.setup, .timeout = kRecordLimit});
  EXPECT_EQ(o.exitCode, f.code) << o.err;
  EXPECT_EQ(Lines(o.err), 1) << o.err;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_.path())) left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.front();
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordFault, ::testing::ValuesIn(Faults()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecordFaults, UnwritableDirectoryExits74) {
  qs_test::ScopedTempDir dir;
  fs::create_directory("out");
  const int code = qs_test::RunInChild([] {
    fs::current_path("out");
    if (!qs_test::MakeCurrentDirReadOnly()) return 77;
    fs::current_path("..");
    const ProgramOutcome o =
        RunProgram({.args = {"--record", "out/intro.mp4", "--size", "64x48"}, .timeout = kRecordLimit});
    if (o.exitCode != 74) return 1;
    return Lines(o.err) == 1 ? 0 : 2;
  });
  if (code == 77) GTEST_SKIP() << "cannot make a directory unwritable here";
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(fs::is_empty("out"));
}

// MP4 writes its index first by opening the file again by name: a colon in
// the folder's name must not be taken for a protocol.
TEST(RecordFaults, AColonInTheFolderNameIsJustAName) {
  qs_test::ScopedTempDir dir;
  fs::create_directory("t10:00");
  const ProgramOutcome o = RunProgram(
      {.args = {"--record", "t10:00/intro.mp4", "--size", "64x48", "--keys", "9000:esc"}, .timeout = kRecordLimit});
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_TRUE(fs::is_regular_file("t10:00/intro.mp4"));
  EXPECT_GT(fs::file_size("t10:00/intro.mp4"), 1000u);
}

TEST(RecordFaults, InterruptKeepsWhatWasRecordedAndExits130) {
  if (!HaveFfmpegTools()) GTEST_SKIP() << "ffprobe is not installed";
  qs_test::ScopedTempDir dir;
  // Interrupted once the recording is under way: its temporary file holds
  // some frames (however slow the build), and not the whole run.
  const auto recording = [](pid_t pid) { return qs_test::TemporaryOutputSize(pid, ".", "intro.mkv") > 50000; };
  bool interrupted = false;
  const ProgramOutcome o = RunProgram({.args = {"--record", "intro.mkv", "--size", "320x240"},
                                       .whileRunning = [&](RunningProgram& p) {
                                         if (!interrupted && recording(p.pid())) {
                                           ::kill(p.pid(), SIGINT);
                                           interrupted = true;
                                         }
                                       },
                                       .timeout = kRecordLimit});
  EXPECT_EQ(o.exitCode, 130) << o.err;
  EXPECT_EQ(Lines(o.err), 1) << o.err;
  ASSERT_TRUE(fs::exists("intro.mkv")) << o.err;
  auto format = Probe("intro.mkv", "-show_entries format=duration");
  ASSERT_FALSE(format.empty());
  // How much was recorded in that time depends on the machine's speed (a
  // sanitizer build is many times slower): some, and not all of it.
  const double seconds = Number(format[0]["duration"]);
  EXPECT_GT(seconds, 0.0);
  EXPECT_LT(seconds, 44.0);  // the whole default run is 44.9 s
}

}  // namespace

#endif  // QS_HAVE_RECORD
