// What the audio module (quasarium-audio.so) offers the hosts: the local
// audio device through SDL. OpenAudio (host/audio/audio_sink.h) loads it
// only for a run that plays sound, so a muted run or a caller's terminal
// never loads SDL and the sound servers' libraries under it.
#pragma once

#include <memory>

#include "base/module.h"
#include "host/audio/audio_sink.h"

namespace host {

struct AudioModule {
  // The default output device opened, or nullptr when there is none (one
  // line on stderr has said why and that the run is silent).
  std::unique_ptr<AudioSink> (*open)();
};

// The module, SDL's audio sink as its entry points: what its shared object
// exports, and what a program that links the sink registers (the tests).
const qs_module& SdlAudioModule();

}  // namespace host
