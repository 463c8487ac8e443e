#include "host/sdl/sdl_host.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/sdl/sdl_keys.h"
#include "platform/dos.h"
#include "host/sdl/sdl_audio.h"
#include "platform/machine/keys.h"
#include "platform/machine/machine.h"
#include "platform/machine/scanout.h"
#include "platform/machine/sound.h"
#include "platform/music.h"

namespace host {

namespace {


std::runtime_error NoDisplay(const std::string& why) {
  return std::runtime_error("cannot open a window (" + why + "); use --headless to run without a display");
}

// ---- The window system going away -----------------------------------------
// Xlib's default handlers end the process on the spot (exit()), which would
// leave the temporary music file behind. Ours, installed in the libX11 that
// SDL has loaded, clean up first. A refused request (our window destroyed
// by another client) ends the run through the machine's quit request, so
// every owner releases what it holds; a broken connection (the server gone,
// the client killed) cannot be returned from, so that handler stops the
// music, removes our files and ends the process itself.
namespace window_system {

constexpr int kGone = 1;
std::atomic<bool> reported{false};
// The machine the window shows; Xlib's handlers take no context.
std::atomic<pc::Machine*> shown{nullptr};

void Report(const char* what) {
  if (!reported.exchange(true)) std::fprintf(stderr, "quasarium: %s\n", what);
}

extern "C" int OnXError(void* /*display*/, void* /*event*/) {
  Report("the window system refused a request (the window is gone); ending the run");
  if (pc::Machine* machine = shown.load()) machine->RequestQuit(kGone);
  return 0;
}

extern "C" int OnXIoError(void* /*display*/) {
  Report("lost the connection to the window system; ending the run");
  HscStop();
  RemoveCreatedFiles();
  std::fflush(stdout);
  ::_exit(kGone);
}

void InstallHandlers() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::string_view(driver) != "x11") return;
  void* xlib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!xlib) return;
  using ErrorHandler = int (*)(void*, void*);
  using IoErrorHandler = int (*)(void*);
  auto* setError = reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(::dlsym(xlib, "XSetErrorHandler"));
  auto* setIoError = reinterpret_cast<IoErrorHandler (*)(IoErrorHandler)>(::dlsym(xlib, "XSetIOErrorHandler"));
  if (setError) setError(OnXError);
  if (setIoError) setIoError(OnXIoError);
  ::dlclose(xlib);  // NOLOAD: only drops our reference, SDL keeps the library
}

}  // namespace window_system
// ---- end of the window system block -----------------------------------------

}  // namespace

struct SdlHost::Impl {
  pc::Machine* machine = nullptr;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* textTexture = nullptr;
  SDL_Texture* graphicsTexture = nullptr;
  std::unique_ptr<SdlAudio> audio;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::unique_ptr<pc::ScanOutBuffer> pixels = std::make_unique<pc::ScanOutBuffer>();
  int64_t lastRefresh = -1;

  ~Impl() {
    // The renderer may have swapped the error handler; a window that is
    // already gone must not end the process in the middle of the clean-up.
    if (window) window_system::InstallHandlers();
    audio.reset();
    if (window_system::reported) {
      // The window system has given up on us: destroying the window would
      // only be refused again, after SDL has put Xlib's own handler back.
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return;
    }
    if (textTexture) SDL_DestroyTexture(textTexture);
    if (graphicsTexture) SDL_DestroyTexture(graphicsTexture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }

  void Present(const pc::Vga& vga) {
    const pc::Picture picture = pc::ScanOut(vga, lastRefresh, *pixels);
    SDL_Texture* texture = picture.text ? textTexture : graphicsTexture;
    SDL_UpdateTexture(texture, nullptr, picture.pixels.data(), picture.width * 4);
    // Both modes fill a 4:3 picture, letterboxed in the window.
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    SDL_Rect dst{0, 0, w, h};
    if (w * 3 > h * 4) {
      dst.w = h * 4 / 3;
      dst.x = (w - dst.w) / 2;
    } else {
      dst.h = w * 3 / 4;
      dst.y = (h - dst.h) / 2;
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, &dst);
    SDL_RenderPresent(renderer);
  }
};

SdlHost::SdlHost(const WindowOptions& options) : impl_(std::make_unique<Impl>()) {
  {
    QuietStderr quiet;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) throw NoDisplay(SDL_GetError());
  }
  // Without a display SDL falls back to drivers that show nothing; only
  // take those when asked for by name.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked)) throw NoDisplay("no display found");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  const int scale = std::max(1, options.scale);
  impl_->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale,
                                   SDL_WINDOW_RESIZABLE | (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
  if (!impl_->window) throw NoDisplay(SDL_GetError());
  window_system::InstallHandlers();
  impl_->renderer = SDL_CreateRenderer(impl_->window, -1, 0);
  if (!impl_->renderer) impl_->renderer = SDL_CreateRenderer(impl_->window, -1, SDL_RENDERER_SOFTWARE);
  if (!impl_->renderer) throw std::runtime_error(std::string("cannot draw into the window: ") + SDL_GetError());
  impl_->textTexture = SDL_CreateTexture(impl_->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                         pc::kTextWidth, pc::kTextHeight);
  impl_->graphicsTexture = SDL_CreateTexture(impl_->renderer, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_STREAMING, pc::kGraphicsWidth, pc::kGraphicsHeight);
  if (!impl_->textTexture || !impl_->graphicsTexture)
    throw std::runtime_error(std::string("cannot draw into the window: ") + SDL_GetError());
  if (!options.mute) {
    impl_->audio = std::make_unique<SdlAudio>();
    if (!impl_->audio->Open()) {
      std::fprintf(stderr, "quasarium: no audio device (%s); running silent\n", impl_->audio->Error());
      impl_->audio.reset();
    }
  }
  impl_->start = std::chrono::steady_clock::now();
}

SdlHost::~SdlHost() { impl_->audio.reset(); }

void SdlHost::Attach(pc::Machine& machine) {
  window_system::shown.store(&machine);
  impl_->machine = &machine;
  if (impl_->audio) impl_->audio->Attach(machine);
  impl_->Present(machine.vga);
}

int64_t SdlHost::WallNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - impl_->start)
      .count();
}

void SdlHost::SleepUntil(int64_t t) {
  for (;;) {
    Pump();
    const int64_t left = t - WallNow();
    if (left <= 0) return;
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<int64_t>(left, 4 * pc::kMillisecond)));
  }
}

void SdlHost::OnRefresh(const pc::Vga& vga, int64_t index, int64_t time) {
  impl_->lastRefresh = index;
  // When the intro falls behind the wall clock, skip refreshes that are
  // already over instead of presenting them all at once.
  if (WallNow() - impl_->machine->WallTimeOf(time) > 20 * pc::kMillisecond) return;
  impl_->Present(vga);
}

bool SdlHost::AudioDeviceDrives() const { return impl_->audio != nullptr; }

void SdlHost::Pump() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) {
      if (impl_->machine) impl_->machine->RequestQuit(0);
    } else if (e.type == SDL_KEYDOWN) {
      const auto& sym = e.key.keysym;
      if ((sym.sym == SDLK_RETURN || sym.sym == SDLK_KP_ENTER) && (sym.mod & KMOD_ALT)) {
        const bool full = SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_SetWindowFullscreen(impl_->window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        continue;
      }
      const auto press = KeyPressFor(sym);
      const auto key = press ? pc::BiosKeystroke(*press) : std::nullopt;
      if (key && impl_->machine) {
        if (key->ctrlBreak)
          impl_->machine->keyboard.PressCtrlBreak();
        else
          impl_->machine->keyboard.Push(key->scan, key->character);
      }
    } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED && impl_->machine) {
      impl_->Present(impl_->machine->vga);
    }
  }
}

}  // namespace host
