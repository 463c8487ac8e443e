// The kinds of --record file besides video: the card's register stream
// (VGM, DRO), lossless animations (GIF, APNG, WebP), the terminal as an
// asciinema cast, and the sound alone (WAV, FLAC, Opus, Vorbis).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/record/kinds.h"
#include "host/record/record_options.h"
#include "host/run/outcome.h"
#include "platform/machine/machine.h"

namespace host::record {

// The part of the run to record, in machine time (ns): [from, to).
struct Span {
  int64_t from = 0, to = 0;
};

// What the dry run found out about the part: its refreshes and whether
// any of them shows the text screen.
struct PartShape {
  int64_t runEnd = 0;  // the machine time the whole run takes
  bool text = false;
};

// The size of the output of `kind` for `options` (the default when no
// --size was given), or an error for a size the kind cannot take.
std::string ExportSize(Kind kind, const Options& options, const PartShape& shape, int& width, int& height);

// Runs the intro with `keys`, recording `span` as `kind` into options.path.
Outcome RecordExport(Kind kind, const Options& options, const Span& span, const PartShape& shape,
                     std::vector<pc::ScriptedKey> keys);

}  // namespace host::record
