#include "host/record/kinds.h"

#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>

namespace host::record {

namespace {

struct KindEntry {
  std::string_view extension;
  Kind kind;
  Holds holds;
};

constexpr std::array<KindEntry, 13> kKinds{{
    {".mp4", Kind::Mp4, Holds::Video},
    {".mkv", Kind::Mkv, Holds::Video},
    {".webm", Kind::WebM, Holds::Video},
    {".vgm", Kind::Vgm, Holds::Chip},
    {".dro", Kind::Dro, Holds::Chip},
    {".gif", Kind::Gif, Holds::Animation},
    {".apng", Kind::Apng, Holds::Animation},
    {".webp", Kind::Webp, Holds::Animation},
    {".cast", Kind::Cast, Holds::Cast},
    {".wav", Kind::Wav, Holds::Sound},
    {".flac", Kind::Flac, Holds::Sound},
    {".opus", Kind::Opus, Holds::Sound},
    {".ogg", Kind::Ogg, Holds::Sound},
}};

const KindEntry& EntryOf(Kind kind) {
  for (const KindEntry& entry : kKinds)
    if (entry.kind == kind) return entry;
  return kKinds.front();  // every Kind has its row
}

}  // namespace

std::optional<Kind> KindOf(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const KindEntry& entry : kKinds)
    if (ext == entry.extension) return entry.kind;
  return std::nullopt;
}

Holds HoldsOf(Kind kind) { return EntryOf(kind).holds; }

}  // namespace host::record
