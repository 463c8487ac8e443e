// The pictures module (quasarium-pictures.so): the pack's JPEG, BMP, WebP
// and TGA pictures decoded with SDL2_image.
#include "base/module.h"
#include "pack/picture_decoder.h"

const qs_module qs_module_entry = pack::SdlPicturesModule();
