// The headless run's capture (--capture DIR): every refresh as a picture,
// frame-NNNNNN.png (and the text screen's characters, frame-NNNNNN.txt),
// a line of frames.tsv each, and the whole sound as audio.wav.
#pragma once

#include <memory>
#include <string>

#include "host/record/sink.h"

namespace host::record {

// The sink that writes a capture into the folder `dir`, which exists. A
// file that cannot be started leaves the sink broken with its fault set
// (the run then ends at once), so this never gives null.
std::unique_ptr<Sink> OpenCaptureSink(const std::string& dir);

}  // namespace host::record
