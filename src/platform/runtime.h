// The language runtime the intro was written against: the one random
// generator, block moves and fills, the heap, Halt and run-time errors, and
// the 6-byte real type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// State of the shared generator. It starts at 0 and is never seeded from
// the clock, so every run draws the same sequence.
extern uint32_t RandSeed;

// Next draw: RandSeed := RandSeed * kRandomFactor + 1, then (RandSeed * n) div 2^32.
inline constexpr uint32_t kRandomFactor = 134775813u;
uint16_t Random(uint16_t n);

// Byte copy that is safe for overlapping blocks: the result is that of a
// copy in ascending order when Dest lies below Source, descending otherwise.
void Move(const void* source, void* dest, std::size_t count);
void FillChar(void* dest, std::size_t count, uint8_t value);
// 'a'..'z' to 'A'..'Z'; every other code unchanged.
char UpCase(char c);

// Heap blocks. GetMem(0) gives no block (nullptr); a failed allocation is
// run-time error 203. FreeMem of nullptr or size 0 releases nothing.
void* GetMem(std::size_t size);
void FreeMem(void* block, std::size_t size);
// Size of a live GetMem block, or 0 for anything else.
std::size_t HeapBlockSize(const void* block);

// Halt unwinds to main, which turns it into the process exit code, so
// every owner (window, audio device, files) releases what it holds.
struct HaltRequest {
  int code;
};
[[noreturn]] void Halt(int code);

// A run-time error: one line on stderr, e.g.
// "Runtime error 5: access denied (TeMP.FLi: Permission denied)", then Halt(code).
[[noreturn]] void RunError(int code, std::string_view detail = {});
// The meaning of a DOS/runtime error number, e.g. 2 -> "file not found".
std::string_view RunErrorText(int code);
