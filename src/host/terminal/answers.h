// What a terminal tells about itself when asked at start-up: the primary
// device attributes (DA1, whose attribute 4 is sixel graphics), the reply
// to a kitty graphics query, and its cell and text-area sizes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host::terminal {

// The queries, sent together; DA1 goes last, so that its answer means every
// answer the terminal is going to give has arrived.
inline constexpr std::string_view kKittyQuery = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
inline constexpr std::string_view kCellSizeQuery = "\x1b[16t";
inline constexpr std::string_view kTextSizeQuery = "\x1b[18t";
// XTVERSION: the terminal's name and version.
inline constexpr std::string_view kVersionQuery = "\x1b[>q";
// DECRQM for synchronized output (mode 2026).
inline constexpr std::string_view kSyncQuery = "\x1b[?2026$p";
inline constexpr std::string_view kDa1Query = "\x1b[c";

struct Answers {
  bool da1 = false;    // the DA1 answer arrived
  bool sixel = false;  // and lists sixel graphics
  bool kitty = false;  // the kitty graphics query was answered OK
  int cellWidth = 0, cellHeight = 0;  // pixels, 0 when not told
  int columns = 0, rows = 0;          // 0 when not told
  bool synchronizedOutput = false;    // DECRQM: mode 2026 is known (set or reset)
  std::string version;                // XTVERSION, e.g. "kitty(0.26.5)"
};

// The numbers of a control sequence's parameters, "1;2;3" -> {1, 2, 3};
// an empty or bad one counts as 0.
std::vector<int> SplitNumbers(std::string_view text);

// Reads every complete answer in `bytes` (what arrived so far, from the
// start); other bytes (keys typed meanwhile) are passed over.
Answers ParseAnswers(std::string_view bytes);

}  // namespace host::terminal
