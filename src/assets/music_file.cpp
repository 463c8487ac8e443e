/*
 * Defines the channel and the block that the music hand-off shares.
 */
#include "assets/music_file.h"

TextFile TempFile;
LoadedFile MusicFile;
