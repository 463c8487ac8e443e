#include "host/terminal/key_decoder.h"

#include "host/terminal/answers.h"

#include <array>
#include <charconv>
#include <optional>

namespace host::terminal {

namespace {

constexpr uint8_t kEsc = 0x1B;

void Add(std::vector<pc::Keystroke>& keys, std::optional<pc::Keystroke> key) {
  if (key) keys.push_back(*key);
}

// A key with the xterm modifier parameter (1 + shift 1, alt 2, ctrl 4):
// the modified key where the keyboard tables know one, else the plain key.
std::optional<pc::Keystroke> Modified(std::string_view name, int modifier) {
  const int bits = modifier > 1 ? modifier - 1 : 0;
  std::string full;
  if (bits & 4) full += "ctrl-";
  if (bits & 2) full += "alt-";
  if (bits & 1) full += "shift-";
  if (!full.empty())
    if (auto key = pc::KeystrokeForName(full + std::string(name))) return key;
  return pc::KeystrokeForName(name);
}

// The key of "CSI n ~".
std::string_view TildeKey(int n) {
  switch (n) {
    case 1: case 7: return "home";
    case 2: return "ins";
    case 3: return "del";
    case 4: case 8: return "end";
    case 5: return "pgup";
    case 6: return "pgdn";
    case 11: return "f1";
    case 12: return "f2";
    case 13: return "f3";
    case 14: return "f4";
    case 15: return "f5";
    case 17: return "f6";
    case 18: return "f7";
    case 19: return "f8";
    case 20: return "f9";
    case 21: return "f10";
    case 23: return "f11";
    case 24: return "f12";
    default: return {};
  }
}

// The key of a final letter shared by CSI and SS3: arrows, Home, End, F1-F4.
std::string_view LetterKey(char c) {
  switch (c) {
    case 'A': return "up";
    case 'B': return "down";
    case 'C': return "right";
    case 'D': return "left";
    case 'H': return "home";
    case 'F': return "end";
    case 'P': return "f1";
    case 'Q': return "f2";
    case 'R': return "f3";
    case 'S': return "f4";
    default: return {};
  }
}

// The keypad in application mode: SS3 followed by these letters.
std::optional<pc::Keystroke> KeypadKey(char c) {
  if (c >= 'p' && c <= 'y') return pc::KeystrokeForCharacter(static_cast<char>('0' + (c - 'p')));
  switch (c) {
    case 'M': return pc::KeystrokeForName("enter");
    case 'j': return pc::KeystrokeForCharacter('*');
    case 'k': return pc::KeystrokeForCharacter('+');
    case 'm': return pc::KeystrokeForCharacter('-');
    case 'n': return pc::KeystrokeForCharacter('.');
    case 'o': return pc::KeystrokeForCharacter('/');
    default: return std::nullopt;
  }
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, int64_t now, std::vector<pc::Keystroke>& keys) {
  Expire(now, keys);
  for (const char c : bytes) {
    if (pending_.empty() && static_cast<uint8_t>(c) == kEsc) pendingSince_ = now;
    Byte(static_cast<uint8_t>(c), keys);
  }
}

void KeyDecoder::Expire(int64_t now, std::vector<pc::Keystroke>& keys) {
  if (pending_.empty() || now - pendingSince_ < kEscapeTimeout) return;
  if (pending_.size() == 1) Add(keys, pc::KeystrokeForName("esc"));
  pending_.clear();
}

int64_t KeyDecoder::Deadline() const { return pending_.empty() ? INT64_MAX : pendingSince_ + kEscapeTimeout; }

void KeyDecoder::Byte(uint8_t b, std::vector<pc::Keystroke>& keys) {
  if (!pending_.empty()) {
    // Strings the terminal sends of its own (answers to queries, kitty
    // graphics replies): ESC P, ESC _, ESC ], ESC ^ up to ST or BEL.
    const bool string = pending_.size() >= 2 && (pending_[1] == 'P' || pending_[1] == '_' || pending_[1] == ']' ||
                                                 pending_[1] == '^' || pending_[1] == 'X');
    if (string) {
      pending_ += static_cast<char>(b);
      if (b == 0x07 || (b == '\\' && pending_[pending_.size() - 2] == static_cast<char>(kEsc))) pending_.clear();
      return;
    }
    if (pending_.size() == 1) {
      if (b == kEsc) {
        // Escape pressed twice: the first is a key of its own.
        Add(keys, pc::KeystrokeForName("esc"));
        return;
      }
      if (b == '\r' || b == '\n') {
        // Escape and then Enter: a terminal that sends whole lines (ssh
        // without a tty) gives Escape only so.
        pending_.clear();
        afterCarriageReturn_ = b == '\r';
        Add(keys, pc::KeystrokeForName("esc"));
        return;
      }
      pending_ += static_cast<char>(b);
      if (b == '[' || b == 'O' || b == 'P' || b == '_' || b == ']' || b == '^' || b == 'X') return;
      // Escape then a character: the character with Alt, where known.
      pending_.clear();
      if (b >= 0x20 && b < 0x7F) {
        std::string name = "alt-";
        name += static_cast<char>(b);
        Add(keys, pc::KeystrokeForName(name));
      }
      return;
    }
    pending_ += static_cast<char>(b);
    if (pending_[1] == 'O') {
      Sequence(keys);
      return;
    }
    // CSI: parameters and intermediates up to a final byte; "ESC [ [ x"
    // is the Linux console's F1-F5.
    if (pending_.size() == 3 && b == '[') return;
    if (b >= 0x40 && b <= 0x7E) Sequence(keys);
    else if (b < 0x20 || pending_.size() > 32) pending_.clear();  // not a sequence after all
    return;
  }

  const bool afterCr = afterCarriageReturn_;
  afterCarriageReturn_ = false;
  if (b == kEsc) {
    pending_ = "\x1b";
    return;
  }
  switch (b) {
    case '\r':
      afterCarriageReturn_ = true;
      Add(keys, pc::KeystrokeForName("enter"));
      return;
    case '\n':
      if (!afterCr) Add(keys, pc::KeystrokeForName("enter"));
      return;
    case 0x00:
      return;
    case 0x03:
      Add(keys, pc::KeystrokeForName("ctrl-c"));
      return;
    case 0x1C:  // Ctrl+\ stands in for Ctrl+Break, which no terminal sends
      Add(keys, pc::KeystrokeForName("ctrl-break"));
      return;
    case '\t':
      Add(keys, pc::KeystrokeForName("tab"));
      return;
    case 0x08:
    case 0x7F:
      Add(keys, pc::KeystrokeForName("backspace"));
      return;
    default:
      break;
  }
  if (b >= 0x01 && b <= 0x1A) {
    std::string name = "ctrl-";
    name += static_cast<char>('a' + b - 1);
    Add(keys, pc::KeystrokeForName(name));
    return;
  }
  if (b >= 0x20 && b < 0x7F) Add(keys, pc::KeystrokeForCharacter(static_cast<char>(b)));
  // Anything else (UTF-8 of other characters, the remaining controls) has
  // no key on the PC's US keyboard.
}

void KeyDecoder::Sequence(std::vector<pc::Keystroke>& keys) {
  const std::string seq = pending_;
  pending_.clear();
  Decode(seq, keys);
}

void KeyDecoder::Decode(std::string_view seq, std::vector<pc::Keystroke>& keys) {
  if (seq.size() < 3) return;
  const char final = seq.back();
  if (seq[1] == 'O') {
    if (auto name = LetterKey(final); !name.empty())
      Add(keys, pc::KeystrokeForName(name));
    else
      Add(keys, KeypadKey(final));
    return;
  }
  if (seq.size() == 4 && seq[2] == '[') {
    static constexpr std::array<std::string_view, 5> kLinuxF = {"f1", "f2", "f3", "f4", "f5"};
    if (final >= 'A' && final <= 'E') Add(keys, pc::KeystrokeForName(kLinuxF[final - 'A']));
    return;
  }
  const std::string_view body = seq.substr(2, seq.size() - 3);
  // Private answers (device attributes, mouse reports) are not keys.
  if (!body.empty() && (body[0] < '0' || body[0] > ';')) return;
  const std::vector<int> p = SplitNumbers(body);
  const int modifier = p.size() >= 2 ? p[1] : 1;
  if (final == '~') {
    if (auto name = TildeKey(p[0]); !name.empty()) Add(keys, Modified(name, modifier));
    return;
  }
  if (final == 'Z') {
    Add(keys, Modified("tab", 2));
    return;
  }
  if (auto name = LetterKey(final); !name.empty()) Add(keys, Modified(name, modifier));
}

}  // namespace host::terminal
