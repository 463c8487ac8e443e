/*
 * Holds the frame buffer, zero from the start and again after a reset.
 */
#include "effects/back_buffer.h"

BackBufferBytes BackBuffer{};

void ResetBackBuffer() { BackBuffer.fill(0); }
