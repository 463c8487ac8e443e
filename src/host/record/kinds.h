// The kinds of file --record writes, by the file's extension, in one table.
#pragma once

#include <optional>
#include <string>

namespace host::record {

// Every kind of file, one per extension.
enum class Kind { Mp4, Mkv, WebM, Vgm, Dro, Gif, Apng, Webp, Cast, Wav, Flac, Opus, Ogg };

// What a kind of file holds, which decides the options it takes: a video
// (.mp4 .mkv .webm) pictures and sound, the card's register stream (.vgm
// .dro), a lossless animation (.gif .apng .webp), the terminal as an
// asciinema cast, or the sound alone (.wav .flac .opus .ogg).
enum class Holds { Video, Chip, Animation, Cast, Sound };

// By the file's extension, in any case; nothing for one we do not write.
std::optional<Kind> KindOf(const std::string& path);
Holds HoldsOf(Kind kind);

}  // namespace host::record
