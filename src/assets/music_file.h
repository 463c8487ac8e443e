// The temporary music file: the module is written to it through a text
// channel and read back whole into a block, which the player plays.
#pragma once

#include "assets/loaded_file.h"
#include "platform/dos.h"

extern TextFile TempFile;     // the channel of the temporary music file
extern LoadedFile MusicFile;  // the module read back; the player plays its block

inline constexpr const char* kTempFileName = "TeMP.FLi";
