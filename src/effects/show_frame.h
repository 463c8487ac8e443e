// The blit of each composed frame from the BackBuffer to the screen.
#pragma once

// Waits for the start of the vertical retrace, then ShowFrameAfterRetrace.
void ShowFrame();
// The frame's top 42000 bytes from the BackBuffer to the screen, the strip
// animated and the used part of the BackBuffer cleared.
void ShowFrameAfterRetrace();
