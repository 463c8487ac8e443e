// What the recorder's module (quasarium-record.so) offers the program.
#pragma once

#include "host/record/live_recording.h"
#include "host/record/record.h"

namespace host::record {

struct RecordModule {
  // --size WxH, or nothing with `error` set.
  std::optional<std::pair<int, int>> (*parseSize)(std::string_view text, std::string& error);
  // Why `options` cannot be recorded (the kind of file), or "".
  std::string (*check)(const Options& options);
  Outcome (*run)(const Options& options, std::vector<pc::ScriptedKey> keys);
  // A capture key's chip stream (live_recording.h).
  decltype(&StartChipRecording) startChip;
  // A capture key's sound file (live_recording.h).
  decltype(&StartSoundRecording) startSound;
  // A capture key's video (live_recording.h).
  decltype(&StartVideoRecording) startVideo;
};

}  // namespace host::record
