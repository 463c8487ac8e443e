#include "pack/pack.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <toml++/toml.h>

#include "assets/assets.h"
#include "embedded/MusicScoreData.h"
#include "pack/files.h"
#include "pack/key_depth.h"
#include "pack/music.h"
#include "pack/picture.h"
#include "pack/text.h"

namespace pack {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPackFile = "intro.toml";
constexpr std::size_t kTomlMax = 1 << 20;
constexpr std::size_t kPictureMax = 64 << 20;
constexpr std::size_t kTitleMax = 255;

// A bad pack: the message already names the file and the key or line.
struct Bad {
  std::string message;
};

class Reader {
 public:
  explicit Reader(fs::path file) : file_(std::move(file)), dir_(file_.parent_path()) {}

  IntroContent Read() {
    const std::string shown = Printable(file_.string());
    auto bytes = ReadWholeFile(file_, kTomlMax);
    if (!bytes.error.empty()) throw Bad{shown + ": " + bytes.error};
    const std::string text(bytes.bytes.begin(), bytes.bytes.end());
    if (const std::size_t line = DeepKeyLine(text))
      throw Bad{shown + ":" + std::to_string(line) + ": a key or table header of more than " +
                std::to_string(kKeyPartsMax) + " dotted parts (a pack needs at most three)"};
    toml::table table;
    try {
      table = toml::parse(text, file_.string());
    } catch (const toml::parse_error& e) {
      throw Bad{shown + ":" + std::to_string(e.source().begin.line) + ": " + Printable(e.description())};
    }

    IntroContent c = BuiltInContent();
    std::optional<bool> dither;
    const toml::node* pictureNode = nullptr;
    for (const auto& [key, node] : table) {
      const std::string k(key.str());
      if (k == "title") c.windowTitle = Title(node);
      else if (k == "greeting") c.greeting = Greeting(node);
      else if (k == "scroll_text") c.scrollText = Text(node, k, kScrollTextMax);
      else if (k == "credit") Credit(node, c);
      else if (k == "picture") pictureNode = &node;
      else if (k == "dither") dither = Bool(node, k);
      else if (k == "music") c.musicModule = Music(node);
      else Fail(node, k, "unknown key (known: title, greeting, scroll_text, credit, picture, dither, music)");
    }
    if (pictureNode) c.introImage = Picture(*pictureNode, dither.value_or(true));
    return c;
  }

 private:
  [[noreturn]] void Fail(const toml::node& node, const std::string& key, const std::string& what) const {
    const auto line = node.source().begin.line;
    throw Bad{Printable(file_.string()) + (line ? ":" + std::to_string(line) : std::string()) + ": " +
              Printable(key) + ": " + what};
  }

  static std::string TypeName(const toml::node& node) {
    switch (node.type()) {
      case toml::node_type::table: return "a table";
      case toml::node_type::array: return "an array";
      case toml::node_type::string: return "a string";
      case toml::node_type::integer: return "an integer";
      case toml::node_type::floating_point: return "a number";
      case toml::node_type::boolean: return "a boolean";
      default: return "a date or time";
    }
  }

  const std::string& String(const toml::node& node, const std::string& key) const {
    const auto* s = node.as_string();
    if (!s) Fail(node, key, "expected a string, found " + TypeName(node));
    return s->get();
  }

  bool Bool(const toml::node& node, const std::string& key) const {
    const auto* b = node.as_boolean();
    if (!b) Fail(node, key, "expected true or false, found " + TypeName(node));
    return b->get();
  }

  // A text for the screen, in CP437, at most `max` characters.
  std::string Text(const toml::node& node, const std::string& key, std::size_t max) const {
    std::string why;
    const auto cp437 = Utf8ToCp437(String(node, key), why);
    if (!cp437) Fail(node, key, why);
    if (cp437->size() > max)
      Fail(node, key, "is " + std::to_string(cp437->size()) + " characters long; at most " + std::to_string(max) + " fit");
    return *cp437;
  }

  std::string Title(const toml::node& node) const {
    const std::string& title = String(node, "title");
    if (title.size() > kTitleMax) Fail(node, "title", "is longer than " + std::to_string(kTitleMax) + " bytes");
    if (const std::string why = CheckTitle(title); !why.empty()) Fail(node, "title", why);
    return title;
  }

  std::array<std::string, 3> Greeting(const toml::node& node) const {
    const auto* lines = node.as_array();
    if (!lines) Fail(node, "greeting", "expected an array of three strings, found " + TypeName(node));
    if (lines->size() != 3)
      Fail(node, "greeting", "has " + std::to_string(lines->size()) + " lines; it must have exactly 3");
    std::array<std::string, 3> greeting;
    for (std::size_t i = 0; i < 3; ++i)
      greeting[i] = Text((*lines)[i], "greeting[" + std::to_string(i + 1) + "]", kGreetingLineMax);
    return greeting;
  }

  void Credit(const toml::node& node, IntroContent& c) const {
    const auto* credit = node.as_table();
    if (!credit) Fail(node, "credit", "expected a table (prefix, handle), found " + TypeName(node));
    for (const auto& [key, value] : *credit) {
      const std::string k = "credit." + std::string(key.str());
      if (key.str() == "prefix") c.creditPrefix = Text(value, k, kScrollTextMax);
      else if (key.str() == "handle") c.creditHandle = Handle(value);
      else Fail(value, k, "unknown key (known: prefix, handle)");
    }
    const CreditSlide slide = CreditSlideOf(c.creditPrefix, c.creditHandle);
    if (slide.first < 1 || slide.first > slide.last)
      Fail(node, "credit",
           "the handle does not fit behind the prefix: prefix and handle must end by column " +
               std::to_string(kCreditLastColumn) + " with room to slide");
  }

  std::vector<CreditPiece> Handle(const toml::node& node) const {
    const auto* pieces = node.as_array();
    if (!pieces || pieces->empty())
      Fail(node, "credit.handle", "expected an array of pieces { text = \"...\", colour = 0..15 }");
    std::vector<CreditPiece> handle;
    bool letters = false;
    for (std::size_t i = 0; i < pieces->size(); ++i) {
      const toml::node& item = (*pieces)[i];
      const std::string where = "credit.handle[" + std::to_string(i + 1) + "]";
      const auto* piece = item.as_table();
      if (!piece) Fail(item, where, "expected a table { text = \"...\", colour = 0..15 }, found " + TypeName(item));
      CreditPiece p;
      bool hasText = false;
      for (const auto& [key, value] : *piece) {
        const std::string k = where + "." + std::string(key.str());
        if (key.str() == "text") {
          p.text = Text(value, k, kScrollTextMax);
          hasText = true;
        } else if (key.str() == "colour") {
          const auto* colour = value.as_integer();
          if (!colour || colour->get() < 0 || colour->get() > 15)
            Fail(value, k, "expected a text colour 0..15");
          p.colour = static_cast<uint8_t>(colour->get());
        } else {
          Fail(value, k, "unknown key (known: text, colour)");
        }
      }
      if (!hasText) Fail(item, where, "has no text");
      letters = letters || p.text.find_first_not_of(' ') != std::string::npos;
      handle.push_back(std::move(p));
    }
    if (!letters) Fail(node, "credit.handle", "has no letter to type");
    return handle;
  }

  fs::path FileOf(const toml::node& node, const std::string& key) const {
    const std::string& name = String(node, key);
    if (name.empty()) Fail(node, key, "is empty; it names a file");
    const fs::path path(name);
    return path.is_absolute() ? path : dir_ / path;
  }

  static std::string Lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  }

  std::vector<uint8_t> Picture(const toml::node& node, bool dither) const {
    const fs::path path = FileOf(node, "picture");
    const std::string shown = Printable(path.string());
    auto bytes = ReadWholeFile(path, kPictureMax);
    if (!bytes.error.empty()) throw Bad{shown + ": " + bytes.error};
    const bool png = bytes.bytes.size() >= 8 && std::memcmp(bytes.bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
    PictureResult picture;
    if (png) picture = ImportPng(bytes.bytes, dither);
    else if (Lower(path.extension().string()) == ".png") picture.error = "is not a PNG (no PNG signature)";
    else picture = CheckRix(std::move(bytes.bytes));
    if (!picture.error.empty()) throw Bad{shown + ": " + Printable(picture.error)};
    return std::move(picture.rix);
  }

  std::vector<uint8_t> Music(const toml::node& node) const {
    const fs::path path = FileOf(node, "music");
    const std::string shown = Printable(path.string());
    // One byte more than the largest module, to tell a module that is too
    // large from one that fits.
    auto bytes = ReadWholeFile(path, Lower(path.extension().string()) == ".score" ? kTomlMax : kMusicModuleMax + 1,
                               /*truncate=*/true);
    if (!bytes.error.empty()) throw Bad{shown + ": " + bytes.error};
    if (Lower(path.extension().string()) == ".score") {
      if (bytes.truncated) throw Bad{shown + ": is larger than a score can be (1 MiB)"};
      // The compiler's messages show the file's name and the score's text
      // with their control bytes escaped already.
      MusicResult music = CompileScoreText(std::string(bytes.bytes.begin(), bytes.bytes.end()), path.string());
      if (!music.error.empty()) throw Bad{music.error};
      return std::move(music.module);
    }
    if (bytes.truncated)
      throw Bad{shown + ": is " + std::to_string(bytes.fileSize) + " bytes; a module must be below 64 KiB (65536 bytes)"};
    if (std::string why = CheckModule(bytes.bytes); !why.empty()) throw Bad{shown + ": " + why};
    return std::move(bytes.bytes);
  }

  fs::path file_, dir_;
};

// TOML basic string, with escapes for the quote, the backslash and controls.
std::string TomlString(std::string_view utf8) {
  std::string s = "\"";
  for (const char ch : utf8) {
    if (ch == '"' || ch == '\\') {
      s += '\\';
      s += ch;
    } else if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) {
      std::array<char, 8> b{};
      std::snprintf(b.data(), b.size(), "\\u%04X", static_cast<unsigned char>(ch));
      s += b.data();
    } else {
      s += ch;
    }
  }
  return s + "\"";
}

std::string PackToml(const IntroContent& c) {
  std::string t;
  t += "# A pack for quasarium: run it with  quasarium --pack <this folder>\n";
  t += "# Every key may be left out; a missing key keeps the built-in value. Texts are\n";
  t += "# UTF-8 here and code page 437 on the screen: a character CP437 lacks is an error.\n\n";
  t += "# The window's title.\n";
  t += "title = " + TomlString(c.windowTitle) + "\n\n";
  t += "# Typed letter by letter before the music starts: exactly three lines of at\n";
  t += "# most 79 characters. The progress dots continue the third line.\n";
  t += "greeting = [\n";
  for (const auto& line : c.greeting) t += "  " + TomlString(Cp437ToUtf8(line)) + ",\n";
  t += "]\n\n";
  t += "# The message that scrolls through the strip, at most 255 characters, one\n";
  t += "# every five frames. Characters the stroked font lacks (outside ASCII 32..126,\n";
  t += "# like the \"\xE2\x95\xA8\" below) pass as a gap.\n";
  t += "scroll_text = " + TomlString(Cp437ToUtf8(c.scrollText)) + "\n\n";
  t += "# The picture: a 320x200 PNG (RGB, RGBA or indexed) or a RIX3 file. A PNG is fitted\n";
  t += "# to the palette (dithered unless dither = false); picture.png, as exported, keeps\n";
  t += "# its palette and comes back unchanged. Entries 0, 6 and the strip's 30 yellows\n";
  t += "# and lavenders keep their colours in every picture.\n";
  t += "picture = \"picture.png\"\n";
  t += "dither = true\n\n";
  t += "# The music: an HSC-Tracker module below 64 KiB (music.hsc) or a score compiled\n";
  t += "# at load (music.score; its first lines describe the notation).\n";
  t += "music = \"music.score\"\n\n";
  t += "# The closing credit on row 2: the prefix is typed, then the handle letter by\n";
  t += "# letter in its pieces' text colours (0..15). The handle then slides right, as\n";
  t += "# far as its last character reaching column 76, and back. The blanks at its ends\n";
  t += "# wipe what each slide step leaves behind.\n";
  t += "[credit]\n";
  t += "prefix = " + TomlString(Cp437ToUtf8(c.creditPrefix)) + "\n";
  t += "handle = [\n";
  for (const auto& p : c.creditHandle)
    t += "  { text = " + TomlString(Cp437ToUtf8(p.text)) + ", colour = " + std::to_string(p.colour) + " },\n";
  t += "]\n";
  return t;
}

}  // namespace

std::string_view BuiltInScore() {
  return {reinterpret_cast<const char*>(embedded::MusicScoreData), embedded::MusicScoreData_size};
}

LoadResult LoadPack(const std::string& path) {
  LoadResult result;
  fs::path file(path);
  std::error_code ec;
  if (fs::is_directory(file, ec)) {
    file /= kPackFile;
    // A link that loops is read below, which names it; only a name that is
    // not there at all is a folder without a pack.
    if (!fs::exists(file, ec) && !fs::is_symlink(file, ec)) {
      result.error = Printable(path) + ": the folder holds no " + kPackFile;
      return result;
    }
  }
  try {
    result.content = Reader(file).Read();
  } catch (const Bad& bad) {
    result.error = bad.message;
  }
  return result;
}

std::string ExportPack(const std::string& dir) {
  const IntroContent c = BuiltInContent();
  const auto png = EncodePng(c.introImage);
  if (!png) return "cannot encode the picture as PNG";
  const std::string toml = PackToml(c);
  const std::string_view score = BuiltInScore();
  const std::vector<OutputFile> files = {
      {kPackFile, {reinterpret_cast<const uint8_t*>(toml.data()), toml.size()}},
      {"picture.png", *png},
      {"picture.rix", c.introImage},
      {"music.hsc", c.musicModule},
      {"music.score", {reinterpret_cast<const uint8_t*>(score.data()), score.size()}},
  };
  return WriteNewFiles(dir, files);
}

}  // namespace pack
