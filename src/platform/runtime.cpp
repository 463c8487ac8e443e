/*
 * Supplies random numbers, block operations, a checked heap and error exits. GetMem records each
 * block's size in a map behind a mutex, and FreeMem and HeapBlockSize look blocks up there.
 * Failures go through RunError, which prints a line and ends in Halt; Halt throws, so control
 * never comes back to the failing call.
 */
#include "platform/runtime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "platform/exit_code.h"

uint32_t RandSeed = 0;

uint16_t Random(uint16_t n) {
  RandSeed = RandSeed * kRandomFactor + 1u;
  // Taking the high half of the product scales the draw to 0..n-1. From seed 0 the second seed is
  // 134775814, and Random(100) then gives 3. With n = 0 the result is 0, but the seed still moves
  // on.
  return static_cast<uint16_t>((static_cast<uint64_t>(RandSeed) * n) >> 32);
}

void Move(const void* source, void* dest, std::size_t count) {
  // memmove gives what an ascending copy gives when Dest lies below Source
  // and a descending one otherwise, so overlapping blocks come out whole.
  if (count) std::memmove(dest, source, count);
}

void FillChar(void* dest, std::size_t count, uint8_t value) {
  if (count) std::memset(dest, value, count);
}

char UpCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

namespace {
struct Heap {
  std::mutex mutex;
  std::map<const void*, std::size_t> blocks;
};
// Built on first use, so the heap also works for calls made while other globals are being
// initialised.
Heap& TheHeap() {
  static Heap heap;
  return heap;
}
}  // namespace

void* GetMem(std::size_t size) {
  if (size == 0) return nullptr;
  void* block = std::malloc(size);
  if (!block) RunError(kExitHeapOverflow);
  std::lock_guard lock(TheHeap().mutex);
  TheHeap().blocks[block] = size;
  return block;
}

void FreeMem(void* block, std::size_t size) {
  if (!block || size == 0) return;
  {
    std::lock_guard lock(TheHeap().mutex);
    auto it = TheHeap().blocks.find(block);
    if (it == TheHeap().blocks.end() || it->second != size) {
      // Releasing what was never allocated, or with the wrong size, would
      // corrupt the heap: the runtime stopped with error 204 instead.
      RunError(kExitInvalidPointer);
    }
    // The entry must go before the block is freed: otherwise another thread could be given the
    // same address, and its new entry would be the one erased.
    TheHeap().blocks.erase(it);
  }
  std::free(block);
}

std::size_t HeapBlockSize(const void* block) {
  std::lock_guard lock(TheHeap().mutex);
  // Only the address GetMem returned matches; a pointer into the middle of a block gives 0.
  auto it = TheHeap().blocks.find(block);
  return it == TheHeap().blocks.end() ? 0 : it->second;
}

void Halt(int code) { throw HaltRequest{code}; }

std::string_view RunErrorText(int code) {
  switch (code) {
    case kExitFileNotFound: return "file not found";
    case kExitPathNotFound: return "path not found";
    case kExitTooManyFiles: return "too many open files";
    case kExitAccessDenied: return "access denied";
    case kExitInvalidHandle: return "invalid file handle";
    case kExitDiskRead: return "disk read error";
    case kExitDiskWrite: return "disk write error";
    case kExitFileNotAssigned: return "file not assigned";
    case kExitFileNotOpen: return "file not open";
    case kExitNotOpenForInput: return "file not open for input";
    case kExitNotOpenForOutput: return "file not open for output";
    case kExitHeapOverflow: return "heap overflow";
    case kExitInvalidPointer: return "invalid pointer operation";
    default: return "I/O error";
  }
}

void RunError(int code, std::string_view detail) {
  // Text already printed to stdout comes out ahead of the error line.
  std::fflush(stdout);
  if (detail.empty())
    std::fprintf(stderr, "Runtime error %d: %.*s\n", code, static_cast<int>(RunErrorText(code).size()),
                 RunErrorText(code).data());
  else
    std::fprintf(stderr, "Runtime error %d: %.*s (%.*s)\n", code, static_cast<int>(RunErrorText(code).size()),
                 RunErrorText(code).data(), static_cast<int>(detail.size()), detail.data());
  Halt(code);
}
