// A whole file held in one memory block.
#pragma once

#include <cstdint>
#include <string>

struct LoadedFile {
  uint8_t* Data = nullptr;  // the block holding the file's bytes
  uint16_t Size = 0;        // bytes in the block, which is the file's size
  std::string Name;         // the file's name, set by the caller first
  bool Loaded = false;      // the block holds the whole file
};

// Reads the file named F.Name whole into a new block. If it cannot be
// opened, only Loaded changes (to false). Later failures are run-time errors.
void LoadFile(LoadedFile& f);
// Releases the block and leaves F not loaded.
void FreeFile(LoadedFile& f);
