#include "host/encoders/kitty_image.h"

#include <zlib.h>

#include <algorithm>

namespace host::encoders {

namespace {

// Base64 payloads go in chunks of at most 4096 bytes, as the protocol asks.
constexpr std::size_t kChunk = 4096;

// Changed rows closer than this are sent as one band: each band costs a
// command and a zlib stream of its own.
constexpr int kBandGap = 8;

void AppendBase64(std::span<const uint8_t> data, std::string& out) {
  constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (i < data.size()) {
    const bool two = i + 1 < data.size();
    const uint32_t v = (uint32_t{data[i]} << 16) | (two ? uint32_t{data[i + 1]} << 8 : 0);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += two ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
}

}  // namespace

void KittyImage::AppendRows(std::span<const uint32_t> pixels, int x, int y, int w, int h, std::string_view keys,
                            std::string& out) {
  rgb_.resize(static_cast<std::size_t>(w) * h * 3);
  uint8_t* p = rgb_.data();
  for (int row = y; row < y + h; ++row) {
    for (const uint32_t c : pixels.subspan(static_cast<std::size_t>(row) * width_ + x, w)) {
      *p++ = static_cast<uint8_t>(c >> 16);
      *p++ = static_cast<uint8_t>(c >> 8);
      *p++ = static_cast<uint8_t>(c);
    }
  }
  // The fastest level: the picture's flat areas compress well even so, and
  // the host encodes every frame on one core.
  uLongf size = compressBound(static_cast<uLong>(rgb_.size()));
  packed_.resize(size);
  compress2(packed_.data(), &size, rgb_.data(), static_cast<uLong>(rgb_.size()), 1);
  encoded_.clear();
  AppendBase64(std::span(packed_.data(), size), encoded_);
  // Every chunk of a frame edit carries the edit's keys: kitty 0.26 takes
  // the rectangle from the chunk that completes the data, and without them
  // puts it at the frame's top left, the rest of the frame made transparent.
  const bool edit = keys.starts_with("a=f");
  const std::string all = std::string(keys) + ",f=24,o=z,s=" + std::to_string(w) + ",v=" + std::to_string(h) + ",";
  std::string_view rest = encoded_;
  bool first = true;
  do {
    const std::string_view chunk = rest.substr(0, kChunk);
    rest.remove_prefix(chunk.size());
    out += "\x1b_G";
    if (first || edit) out += all;
    out += rest.empty() ? "m=0,q=2;" : "m=1,q=2;";
    out += chunk;
    out += "\x1b\\";
    first = false;
  } while (!rest.empty());
}

void KittyImage::Update(std::span<const uint32_t> pixels, int width, int height, std::string& out) {
  const std::string id = std::to_string(id_);
  if (shown_.size() != pixels.size() || width != width_ || height != height_ ||
      (!edits_ && !std::equal(pixels.begin(), pixels.end(), shown_.begin()))) {
    width_ = width;
    height_ = height;
    // The whole image, placed once: C=1 leaves the cursor where it is.
    AppendRows(pixels, 0, 0, width, height,
               "a=T,i=" + id + ",p=1,c=" + std::to_string(columns_) + ",r=" + std::to_string(rows_) + ",C=1", out);
    shown_.assign(pixels.begin(), pixels.end());
    return;
  }
  // Bands of changed rows, each with the columns that changed in it, sent
  // as edits of the image's one frame (X=1: replace, not blend).
  int y = 0;
  while (y < height) {
    const auto rowAt = [&](int r) { return static_cast<std::size_t>(r) * width; };
    const auto same = [&](int r) {
      return std::equal(pixels.begin() + rowAt(r), pixels.begin() + rowAt(r + 1), shown_.begin() + rowAt(r));
    };
    while (y < height && same(y)) ++y;
    if (y == height) break;
    int end = y + 1, gap = 0;
    for (int r = end; r < height && gap < kBandGap; ++r) {
      if (same(r)) {
        ++gap;
      } else {
        end = r + 1;
        gap = 0;
      }
    }
    int left = width, right = 0;
    for (int r = y; r < end; ++r) {
      const uint32_t* now = pixels.data() + rowAt(r);
      const uint32_t* was = shown_.data() + rowAt(r);
      int l = 0, rr = width;
      while (l < width && now[l] == was[l]) ++l;
      if (l == width) continue;
      while (rr > l && now[rr - 1] == was[rr - 1]) --rr;
      left = std::min(left, l);
      right = std::max(right, rr);
    }
    AppendRows(pixels, left, y, right - left, end - y,
               "a=f,i=" + id + ",r=1,X=1,x=" + std::to_string(left) + ",y=" + std::to_string(y), out);
    for (int r = y; r < end; ++r)
      std::copy(pixels.begin() + rowAt(r) + left, pixels.begin() + rowAt(r) + right, shown_.begin() + rowAt(r) + left);
    y = end;
  }
}

}  // namespace host::encoders
