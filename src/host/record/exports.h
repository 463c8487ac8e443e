// The kinds of --record file written by the export host: lossless
// animations (GIF, APNG, WebP) and the terminal as an asciinema cast.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/record/sink.h"
#include "host/run/outcome.h"
#include "platform/machine/machine.h"

namespace host::record {

// Runs the intro with `keys`, recording `span` as `kind` into options.path.
Outcome RecordExport(Kind kind, const Options& options, const Span& span, const PartShape& shape,
                     std::vector<pc::ScriptedKey> keys);

}  // namespace host::record
