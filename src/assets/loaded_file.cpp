#include "assets/loaded_file.h"

#include "platform/dos.h"
#include "platform/runtime.h"

void LoadFile(LoadedFile& f) {
  File file;
  Assign(file, f.Name);
  IOChecking = false;
  Reset(file, 1);
  const int openResult = IOResult();
  IOChecking = true;
  if (openResult != 0) {
    f.Loaded = false;
    return;
  }
  f.Size = static_cast<uint16_t>(FileSize(file));
  f.Data = static_cast<uint8_t*>(GetMem(f.Size));
  if (f.Size > 0) BlockRead(file, f.Data, f.Size);
  f.Loaded = true;
  Close(file);
}

void FreeFile(LoadedFile& f) {
  f.Loaded = false;
  FreeMem(f.Data, f.Size);
  f.Size = 0;
}
