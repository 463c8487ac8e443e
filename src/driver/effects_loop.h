// The graphics act: fade-in, then one composed frame per display refresh
// until Ctrl+C (return) or Escape (close-down, no return).
#pragma once

void EffectsLoop();
