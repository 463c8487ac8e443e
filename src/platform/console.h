// The text console and keyboard, in the manner of a DOS CRT unit: a window
// (always the whole 80x25 screen here), a cursor, a text attribute, Write and
// Writeln, Delay, KeyPressed and ReadKey, and the Ctrl-Break check.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr int CO80 = 3;

// Sets the 80x25 colour text mode: screen cleared, window reset, attribute 7.
void TextMode(int mode);
// Moves the cursor to a 1-based column and row; outside the window: ignored.
void GotoXY(int x, int y);
int WhereX();
int WhereY();
// Foreground colour; 16 or more gives colour mod 16 with the blink bit.
void TextColor(int color);
// The current attribute (background in bits 4..6, blink in bit 7).
extern uint8_t TextAttr;

// Written at the cursor in TextAttr; wraps at column 80 and scrolls at the
// bottom. #7 beeps, #8 backs up, #10 goes down a row and #13 to column 1.
void Write(char c);
void Write(std::string_view s);
// Decimal digits with a minus sign if negative, field width 0.
void Write(int32_t value);
void Writeln();
void Writeln(std::string_view s);

// Busy wait of ms milliseconds of machine time.
void Delay(unsigned ms);

// True while a keystroke waits.
bool KeyPressed();
// Takes the next keystroke's character; an extended key gives 0 and then,
// on the next call, its scan code. Ctrl+C and Ctrl+Break give 3.
char ReadKey();

// While on, Ctrl+Break ends the program ("^C", exit code 255), as the DOS
// console library did. On at program start.
extern bool CheckBreak;
