#include "assets/loaded_file.h"

#include "platform/dos.h"
#include "platform/runtime.h"

void LoadFile(LoadedFile& f) {
  File file;
  Assign(file, f.Name);
  // A file that cannot be opened only leaves the record not loaded.
  IOChecking = false;
  Reset(file, 1);
  const int openResult = IOResult();
  IOChecking = true;
  if (openResult != 0) {
    f.Loaded = false;
    return;
  }
  // From here on every failure is a run-time error.
  f.Size = static_cast<uint16_t>(FileSize(file));  // the low 16 bits
  f.Data = static_cast<uint8_t*>(GetMem(f.Size));  // no block for an empty file
  BlockRead(file, f.Data, f.Size);                 // the whole file in one read
  f.Loaded = true;
  Close(file);
}

void FreeFile(LoadedFile& f) {
  f.Loaded = false;
  FreeMem(f.Data, f.Size);  // a size of 0 releases nothing
  f.Size = 0;
}
