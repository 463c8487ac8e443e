// The text cursor's shapes that the intro switches between (INT 10h AH=01h).
#pragma once

void HideCursor();   // cursor shape 2000h
void BlankCursor();  // cursor shape 2020h
void ShowCursor();   // cursor shape 0C0Dh, scan lines 12..13
