// What the pictures module (quasarium-pictures.so) offers the program.
#include "pack/picture_decoder.h"

extern "C" const void* qs_host_module() { return &pack::SdlPictureDecoder(); }
