#include "host/terminal/probe.h"

namespace host::terminal {

namespace {

using encoders::Graphics;

// A BBS terminal program, or a terminal told to be shown CP437.
bool Polite(const Known& k) { return k.cp437 || k.bbsCaller; }

// A two-byte UTF-8 character moves a UTF-8 terminal's cursor one column,
// a CP437 one's two: a BBS terminal program not known to take UTF-8 is
// tried.
bool ProbesUtf8(const Known& k) { return k.bbsCaller && !k.cp437 && !k.utf8Known; }

}  // namespace

std::string Questions(const Known& k) {
  // Plain text asks nothing: a terminal without ANSI would print the question.
  if (k.plainText) return {};
  const bool polite = Polite(k);
  const bool wantPixels = !polite && (k.requested == Graphics::kAuto || k.requested == Graphics::kSixel ||
                                      k.requested == Graphics::kKitty);
  std::string ask;
  if (!polite && k.requested == Graphics::kAuto) ask += kKittyQuery;
  if (wantPixels && !k.cellSizeKnown) ask += kCellSizeQuery;
  if (ProbesUtf8(k)) {
    ask += "\x1b[H\xc3\xa9";
    ask += kCursorQuery;
  }
  if (!k.sizeKnown) {
    if (!polite) ask += kTextSizeQuery;
    ask += kCornerQuery;
  }
  if (ask.empty()) return ask;
  if (!polite) {
    ask += kVersionQuery;  // these two asked along with the others, never on their own
    ask += kSyncQuery;
  }
  ask += kDa1Query;
  return ask;
}

Capabilities Conclude(const Known& k, const Answers& answers) {
  Capabilities c;
  c.cp437 = k.cp437;
  if (k.plainText) {
    c.graphics = Graphics::kNone;
    return c;
  }
  if (answers.cellWidth > 0 && !k.cellSizeKnown) {
    c.cellWidth = answers.cellWidth;
    c.cellHeight = answers.cellHeight;
  }
  const bool probeUtf8 = ProbesUtf8(k);
  // The UTF-8 probe's cursor report comes before the corner's.
  if (!k.sizeKnown) c.size = SizeFromAnswers(answers, probeUtf8 ? 1 : 0);
  // SyncTERM shows CP437 whatever else it is told.
  if (answers.syncTerm) c.cp437 = true;
  if (probeUtf8) c.cp437 = answers.cursor.empty() || answers.cursor.front().column != 2;

  c.graphics = k.requested;
  if (k.requested == Graphics::kAuto) {
    if (Polite(k))
      c.graphics = Graphics::kSymbols;  // asked nothing about pictures
    else
      c.graphics = answers.kitty ? Graphics::kKitty : answers.sixel ? Graphics::kSixel : Graphics::kSymbols;
  }
  c.synchronized = answers.synchronizedOutput;
  c.kittyEdits = c.graphics == Graphics::kKitty && answers.version.starts_with("kitty(");
  c.symbolColours = k.trueColour ? encoders::SymbolColours::kTrueColour
                    : c.cp437    ? encoders::SymbolColours::k16
                                 : encoders::SymbolColours::k256;
  return c;
}

}  // namespace host::terminal
