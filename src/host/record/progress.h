// The progress of a recording on stderr: a bar redrawn in place when stderr
// is a terminal (machine time done of the run's length, frames, speed as a
// multiple of real time), and one summary line at the end in any case.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace host::record {

class Progress {
 public:
  // The run's expected length in machine time and in output frames.
  Progress(std::string name, int64_t expectedTime, int64_t expectedFrames, bool terminal);
  // `time` of machine time and `frames` frames are in the file. Redraws the
  // bar at most ten times a second.
  void Update(int64_t time, int64_t frames);
  // Clears the bar and prints the summary line (`what`: "recorded", ...).
  void Done(const std::string& what);
  // Clears the bar, for an error message in its place.
  void Clear();

  // One line of the bar, without the carriage return.
  static std::string Bar(int64_t time, int64_t expectedTime, int64_t frames, int64_t expectedFrames, double wallSeconds);

 private:
  double Elapsed() const;

  std::string name_;
  int64_t expectedTime_, expectedFrames_;
  bool terminal_;
  int64_t time_ = 0, frames_ = 0;
  std::chrono::steady_clock::time_point start_, lastDraw_;
};

}  // namespace host::record
