// The audio module (quasarium-audio.so): the local audio device through
// SDL audio.
#include "host/audio/audio_module.h"

const qs_module qs_module_entry = host::SdlAudioModule();
