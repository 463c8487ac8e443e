// The bare window: a plain SDL program that shows a 320 x 200 picture at
// 70.086 Hz, as the yardstick for the intro's window. A hidden window of the
// intro's first size (scale x 320 x 240) is shown, and every refresh a whole
// new picture is scaled into the window's surface by SDL_BlitScaled,
// letterboxed at 4:3, and pushed with SDL_UpdateWindowSurfaceRects. It
// shares no code with the program.
//   qs_bare_window [--scale N] [--seconds S]
// Prints "first picture at unix time S.NNNNNNNNN" when the first picture
// is out, so that a caller can time the start.
#include <SDL.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>


namespace {

constexpr int kWidth = 320, kHeight = 200;
constexpr int64_t kRefreshNs = 14'368'000'000LL / 1007;  // one refresh at 70.086 Hz, as the machine's

}  // namespace

int main(int argc, char** argv) {
  int scale = 3;
  double seconds = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--scale") == 0) scale = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
  }
  if (scale < 1 || seconds <= 0) {
    std::fprintf(stderr, "usage: qs_bare_window [--scale N] [--seconds S]\n");
    return 64;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "qs_bare_window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("bare window", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale,
                                        240 * scale, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (!window) {
    std::fprintf(stderr, "qs_bare_window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_ShowWindow(window);
  int code = 0;
  SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
  const auto start = std::chrono::steady_clock::now();
  const auto frames = static_cast<int64_t>(seconds * 1e9 / kRefreshNs);
  for (int64_t n = 0; picture && n < frames; ++n) {
    std::this_thread::sleep_until(start + std::chrono::nanoseconds(n * kRefreshNs));
    for (SDL_Event e; SDL_PollEvent(&e);)
      if (e.type == SDL_QUIT) n = frames;
    // A new picture every refresh: a gradient that moves by a dot.
    auto* pixels = static_cast<uint32_t*>(picture->pixels);
    const int pitch = picture->pitch / 4;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        pixels[y * pitch + x] = 0xFF000000u | static_cast<uint32_t>(((x + n) & 255) << 16 | (y & 255) << 8 | (n & 255));
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) {
      code = 1;
      break;
    }
    SDL_Rect box{0, 0, surface->w, surface->h};
    if (surface->w * 3 > surface->h * 4) {
      box.w = surface->h * 4 / 3;
      box.x = (surface->w - box.w) / 2;
    } else {
      box.h = surface->w * 3 / 4;
      box.y = (surface->h - box.h) / 2;
    }
    if (SDL_BlitScaled(picture, nullptr, surface, &box) != 0 || SDL_UpdateWindowSurfaceRects(window, &box, 1) != 0) {
      code = 1;
      break;
    }
    if (n == 0) {
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      std::printf("first picture at unix time %lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
      std::fflush(stdout);
    }
  }
  if (code != 0 || !picture) {
    std::fprintf(stderr, "qs_bare_window: %s\n", SDL_GetError());
    code = 1;
  }
  if (picture) SDL_FreeSurface(picture);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return code;
}
