#include "host/sdl/sdl_host.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/ascii.h"
#include "base/module.h"
#include "host/audio/audio_sink.h"
#include "host/clock/real_clock.h"
#include "host/process/signals.h"
#include "host/process/stderr_hold.h"
#include "host/record/record_module.h"
#include "host/run/present_log.h"
#include "host/sdl/print_screen.h"
#include "host/sdl/window_manager.h"
#include "host/sdl/sdl_keys.h"
#include "host/sdl/surface_presenter.h"
#include "base/escape.h"
#include "platform/exit_code.h"
#include "platform/machine/host_input.h"
#include "platform/machine/keys.h"
#include "platform/machine/scanout.h"

namespace host {

namespace {


std::runtime_error NoDisplay(const std::string& why) {
  return std::runtime_error("cannot open a window (" + why + "); use --terminal to run on this terminal, or --headless to run without a display");
}

// How the picture reaches the window.
enum class Path {
  kRenderer,  // SDL's accelerated renderer: a texture scaled by the GPU
  kSurface,   // our own scaling into the window's surface (SurfacePresenter)
};

bool Contains(std::string_view haystack, std::string_view needle) { return haystack.find(needle) != haystack.npos; }

// OpenGL here can only be a software rasteriser: no GPU device to drive,
// or the software one asked for. Known without loading OpenGL, which alone
// costs about 100 ms and 70 MB when it is Mesa's llvmpipe.
bool OnlySoftwareGl() {
  const char* always = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (always && *always && std::string_view(always) != "0") return true;
  const char* gallium = std::getenv("GALLIUM_DRIVER");
  if (gallium && (Contains(gallium, "llvmpipe") || Contains(gallium, "softpipe") || Contains(gallium, "swr")))
    return true;
  std::error_code ec;
  if (std::filesystem::exists("/dev/nvidia0", ec)) return false;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) return false;
  }
  return true;
}

// The renderer draws through a software rasteriser: SDL's own, or an
// OpenGL whose GL_RENDERER names Mesa's llvmpipe, softpipe or swrast.
bool SoftwareRenderer(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0) return true;
  const std::string_view name = info.name ? info.name : "";
  if (name == "software") return true;
  if (!Contains(name, "opengl")) return false;
  // The renderer's context is current on this thread.
  using GetString = const unsigned char* (*)(unsigned int);
  auto* getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  constexpr unsigned int kGlRenderer = 0x1F01;
  const auto* gl = getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
  if (!gl) return true;
  const std::string lower = base::AsciiLower(gl);
  return Contains(lower, "llvmpipe") || Contains(lower, "softpipe") || Contains(lower, "swrast") ||
         Contains(lower, "software rasterizer");
}

// What decides the monitor's picture, as last shown: a refresh that
// leaves all of it alone shows nothing new and is not presented.
struct ShownScreen {
  bool valid = false;
  uint8_t mode = 0, presetRowScan = 0;
  uint8_t cursorColumn = 0, cursorRow = 0, cursorStart = 0, cursorEnd = 0;
  bool cursorOn = false, blinkOn = false;
  std::array<uint8_t, 768> dac{};
  std::array<uint8_t, 4000> text{};
  std::array<uint8_t, 64000> frame{};

  // Takes the screen of `vga` at `refresh`; true if it differs.
  bool Update(const pc::Vga& vga, int64_t refresh) {
    const bool graphics = vga.GraphicsMode();
    bool cursor = false, blink = true;
    if (!graphics) {
      cursor = !vga.CursorHidden() && pc::CursorBlinkOn(refresh);
      bool anyBlinking = false;
      for (std::size_t i = 1; i < vga.text.size() && !anyBlinking; i += 2) anyBlinking = vga.text[i] & 0x80;
      blink = !anyBlinking || pc::TextBlinkOn(refresh);
    }
    bool same = valid && mode == vga.mode && dac == vga.dac;
    if (same && graphics) same = frame == vga.frame;
    if (same && !graphics)
      same = presetRowScan == vga.PresetRowScan() && cursorOn == cursor && blinkOn == blink &&
             (!cursor || (cursorColumn == vga.cursorColumn && cursorRow == vga.cursorRow &&
                          cursorStart == vga.cursorStart && cursorEnd == vga.cursorEnd)) &&
             text == vga.text;
    if (same) return false;
    valid = true;
    mode = vga.mode;
    dac = vga.dac;
    if (graphics) {
      frame = vga.frame;
    } else {
      text = vga.text;
      presetRowScan = vga.PresetRowScan();
      cursorOn = cursor;
      blinkOn = blink;
      cursorColumn = vga.cursorColumn;
      cursorRow = vga.cursorRow;
      cursorStart = vga.cursorStart;
      cursorEnd = vga.cursorEnd;
    }
    return true;
  }
};

// The window system going away. Xlib's default handlers end the process on
// the spot (exit()), which would leave the temporary music file behind.
// Ours, installed in the libX11 that SDL has loaded, end the run the way a
// signal does. A refused request (our window destroyed by another client)
// ends it through the quit request, so every owner releases what it holds; a
// broken connection (the server gone, the client killed) cannot be returned
// from, so the run's registered clean-up runs and the process ends there.
namespace window_system {

std::atomic<bool> reported{false};

void Report(const char* what) {
  if (!reported.exchange(true)) std::fprintf(stderr, "quasarium: %s\n", what);
}

extern "C" int OnXError(void* /*display*/, void* /*event*/) {
  Report("the window system refused a request (the window is gone); ending the run");
  RequestQuit(kExitCannotStart);
  return 0;
}

extern "C" int OnXIoError(void* /*display*/) {
  Report("lost the connection to the window system; ending the run");
  ExitNow(kExitCannotStart);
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

// The chip's registers as the card holds them, kept from the start for a
// capture key's chip stream, and that stream while it records. Told on
// the card's rendering side (the audio device's thread).
class ChipTap : public pc::sound::ChipListener {
 public:
  void OnWrite(int64_t sample, uint8_t reg, uint8_t value) override {
    const std::lock_guard lock(mutex_);
    registers_[reg] = value;
    if (recording_) recording_->OnWrite(sample, reg, value);
  }
  void OnReset(int64_t sample) override {
    const std::lock_guard lock(mutex_);
    registers_.fill(0);
    if (recording_) recording_->OnReset(sample);
  }
  // Starts a recording on the chip as it is now; with null, stops it.
  template <typename Start>
  void Record(Start start) {
    const std::lock_guard lock(mutex_);
    recording_ = start(registers_);
  }

 private:
  std::mutex mutex_;
  std::array<uint8_t, 256> registers_{};
  pc::sound::ChipListener* recording_ = nullptr;
};

// The samples the audio device plays, kept while a capture key's sound
// file records, for the main thread to write: the device's thread only
// appends under a brief lock and never waits on the file.
class SoundBuffer : public SoundTap {
 public:
  void OnSound(std::span<const int16_t> samples) override {
    const std::lock_guard lock(mutex_);
    if (on_) pending_.insert(pending_.end(), samples.begin(), samples.end());
  }
  void Keep(bool on) {
    const std::lock_guard lock(mutex_);
    on_ = on;
  }
  // The samples kept since the last call, in the order played.
  std::vector<int16_t> Take() {
    std::vector<int16_t> taken;
    const std::lock_guard lock(mutex_);
    taken.swap(pending_);
    return taken;
  }

 private:
  std::mutex mutex_;
  bool on_ = false;
  std::vector<int16_t> pending_;
};

bool IsFullscreenToggle(const SDL_Keysym& sym) {
  return (sym.sym == SDLK_RETURN || sym.sym == SDLK_KP_ENTER) && (sym.mod & KMOD_ALT);
}

}  // namespace

struct SdlHost::Impl {
  pc::HostInput* input = nullptr;
  SDL_Window* window = nullptr;
  Path path = Path::kSurface;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* textTexture = nullptr;
  SDL_Texture* graphicsTexture = nullptr;
  SDL_Texture* shownTexture = nullptr;
  std::unique_ptr<SurfacePresenter> surface;
  std::unique_ptr<AudioSink> audio;
  RealClock clock;
  std::unique_ptr<pc::ScanOutBuffer> pixels = std::make_unique<pc::ScanOutBuffer>();
  std::unique_ptr<ShownScreen> shown = std::make_unique<ShownScreen>();
  std::unique_ptr<PresentLog> log = PresentLog::FromEnvironment();
  int64_t lastPump = INT64_MIN / 2;  // wall time of the last look at the event queue
  bool closed = false;                // the close button ended the run
  bool printNext = false;             // PrintScreen: save the next refresh
  ChipTap chipTap;
  std::unique_ptr<record::LiveRecording> chipRecording;  // Ctrl+Alt+F7
  SoundBuffer soundBuffer;
  std::unique_ptr<record::LiveRecording> soundRecording;  // Ctrl+F6
  std::string soundPath;
  std::unique_ptr<record::LiveRecording> videoRecording;  // Ctrl+Alt+F5
  std::string videoPath;
  int64_t lastRefresh = -1;           // index of the last refresh shown
  int64_t lastRefreshTime = 0;        // machine time of the last refresh shown
  std::string title;
  SDL_Rect windowed{};                // the window's place before fullscreen
  bool ownFullscreen = false;         // fullscreen without a window manager
  bool ignoreKeys = false;            // a screensaver: its program handles the keys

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
    surface.reset();
    DestroyRenderer();
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }

  void DestroyRenderer() {
    if (textTexture) SDL_DestroyTexture(textTexture);
    if (graphicsTexture) SDL_DestroyTexture(graphicsTexture);
    if (renderer) SDL_DestroyRenderer(renderer);
    textTexture = graphicsTexture = shownTexture = nullptr;
    renderer = nullptr;
  }

  // The accelerated renderer when there is a GPU behind it; otherwise the
  // window's own surface. QS_RENDER_PATH=renderer or =surface overrides
  // the choice (for measurements).
  void ChoosePath() {
    const char* forced = std::getenv("QS_RENDER_PATH");
    const std::string_view force = forced ? forced : "";
    const char* driver = std::getenv("SDL_RENDER_DRIVER");
    bool tryRenderer = force == "renderer" ||
                       (force != "surface" && !(driver && std::string_view(driver) == "software") && !OnlySoftwareGl());
    if (tryRenderer) {
      renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
      if (renderer && force != "renderer" && SoftwareRenderer(renderer)) DestroyRenderer();
      if (renderer) {
        textTexture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                        pc::kTextWidth, pc::kTextHeight);
        graphicsTexture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                            pc::kGraphicsWidth, pc::kGraphicsHeight);
        if (!textTexture || !graphicsTexture) DestroyRenderer();
      }
    }
    if (renderer) {
      path = Path::kRenderer;
      return;
    }
    // A surface in memory that SDL hands to the display as it is, never
    // through a texture of its own.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    path = Path::kSurface;
    surface = std::make_unique<SurfacePresenter>(window);
  }

  void RenderTexture() {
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
    if (shownTexture) SDL_RenderCopy(renderer, shownTexture, nullptr, &dst);
    SDL_RenderPresent(renderer);
  }

  // Shows refresh `index` if it changes the picture.
  void Present(const pc::Vga& vga, int64_t index, int64_t time, int64_t wall) {
    if (!shown->Update(vga, index)) return;
    const pc::Picture picture = pc::ScanOut(vga, index, *pixels);
    if (path == Path::kSurface) {
      if (!surface->Present(picture.pixels, picture.width, picture.height)) {
        shown->valid = false;  // try again whole at the next refresh
        return;
      }
    } else {
      shownTexture = picture.text ? textTexture : graphicsTexture;
      SDL_UpdateTexture(shownTexture, nullptr, picture.pixels.data(), picture.width * 4);
      RenderTexture();
    }
    if (log) log->Write(index, time, picture, wall);
  }

  // PrintScreen: the scan-out of refresh `index`, saved whole.
  void SaveScreenOf(const pc::Vga& vga, int64_t index) {
    printNext = false;
    pc::ScanOutBuffer buffer;
    const pc::Picture picture = pc::ScanOut(vga, index, buffer);
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    const std::string dir = PicturesDirectory([](const char* name) -> const char* { return std::getenv(name); },
                                              ec ? std::string(".") : here.string());
    std::string error;
    if (const auto path = SaveScreen(picture, index, dir, error))
      std::fprintf(stderr, "quasarium: screen saved to %s\n", base::Escaped(*path).c_str());
    else
      std::fprintf(stderr, "quasarium: PrintScreen: %s\n", base::Escaped(error).c_str());
  }

  // A capture key's failure, on stderr.
  static void CaptureFailed(const char* key, const std::string& error) {
    std::fprintf(stderr, "quasarium: %s: %s\n", key, base::Escaped(error).c_str());
  }

  // The record module, loaded for a capture key; null once it said why not.
  static const record::RecordModule* RecordModuleFor(const char* key) {
    std::string error;
    const auto* module = base::LoadModuleApi<record::RecordModule>("record", error);
    if (!module) CaptureFailed(key, error);
    return module;
  }

  // Completes a capture key's file, `what` at `path`, and says where it
  // went or why it failed.
  void StopRecording(std::unique_ptr<record::LiveRecording> recording, const char* key, const char* what,
                     const std::string& path) const {
    std::string error;
    if (recording->Stop(lastRefreshTime, error))
      std::fprintf(stderr, "quasarium: %s saved to %s\n", what, base::Escaped(path).c_str());
    else
      CaptureFailed(key, error);
  }

  // Ctrl+Alt+F7: a chip stream (DRO) starts, or the one under way ends,
  // through --record's chip file; the record module is loaded only then.
  void ToggleChipRecording() {
    constexpr const char* kKey = "Ctrl+Alt+F7";
    if (chipRecording) {
      chipTap.Record([](const auto&) -> pc::sound::ChipListener* { return nullptr; });
      StopRecording(std::move(chipRecording), kKey, "chip stream", chipPath);
      return;
    }
    const auto* module = RecordModuleFor(kKey);
    if (!module) return;
    chipPath = CapturePath(CaptureDirectory(), ".dro");
    std::string error;
    chipTap.Record([&](const std::array<uint8_t, 256>& registers) -> pc::sound::ChipListener* {
      chipRecording = module->startChip(chipPath, lastRefreshTime, registers, title, error);
      return chipRecording ? chipRecording->Listener() : nullptr;
    });
    if (chipRecording)
      std::fprintf(stderr, "quasarium: recording the chip stream into %s (%s ends it)\n",
                   base::Escaped(chipPath).c_str(), kKey);
    else
      CaptureFailed(kKey, error);
  }
  std::string chipPath;

  // Ctrl+Alt+F5: a video of the run from the next refresh on starts, or
  // the one under way ends, through --record's video file. Its sound is
  // what the audio device plays meanwhile: silence when muted.
  void ToggleVideoRecording() {
    constexpr const char* kKey = "Ctrl+Alt+F5";
    if (videoRecording) {
      WriteSound();
      auto recording = std::move(videoRecording);
      KeepSound();
      StopRecording(std::move(recording), kKey, "video", videoPath);
      return;
    }
    const auto* module = RecordModuleFor(kKey);
    if (!module) return;
    videoPath = CapturePath(CaptureDirectory(), ".mp4");
    WriteSound();  // what was played before belongs to the sound file alone
    std::string error;
    videoRecording = module->startVideo(videoPath, lastRefresh + 1, error);
    if (!videoRecording) return CaptureFailed(kKey, error);
    KeepSound();
    std::fprintf(stderr, "quasarium: recording a video into %s (%s ends it)\n", base::Escaped(videoPath).c_str(),
                 kKey);
  }

  // Ctrl+F6: a WAV file of what the audio device plays starts, or the one
  // under way ends. Muted, nothing is played and there is nothing to keep.
  void ToggleSoundRecording() {
    constexpr const char* kKey = "Ctrl+F6";
    if (soundRecording) {
      WriteSound();
      auto recording = std::move(soundRecording);
      KeepSound();
      StopRecording(std::move(recording), kKey, "sound", soundPath);
      return;
    }
    if (!audio) {
      std::fprintf(stderr, "quasarium: Ctrl+F6: no sound is played (muted or no audio device), none recorded\n");
      return;
    }
    const auto* module = RecordModuleFor(kKey);
    if (!module) return;
    soundPath = CapturePath(CaptureDirectory(), ".wav");
    WriteSound();  // what was played before belongs to the video alone
    std::string error;
    soundRecording = module->startSound(soundPath, error);
    if (!soundRecording) return CaptureFailed(kKey, error);
    KeepSound();
    std::fprintf(stderr, "quasarium: recording the sound into %s (%s ends it)\n", base::Escaped(soundPath).c_str(),
                 kKey);
  }

  // The device's samples are kept while a sound file or a video records.
  void KeepSound() { soundBuffer.Keep(soundRecording || videoRecording); }

  // What the audio device played since the last look, into the sound file
  // and the video.
  void WriteSound() {
    const std::vector<int16_t> samples = soundBuffer.Take();
    if (samples.empty()) return;
    if (soundRecording) soundRecording->Sound(samples);
    if (videoRecording) videoRecording->Sound(samples);
  }

  // Where a capture key's file goes: the videos folder, else the pictures
  // folder (print_screen.h).
  static std::string CaptureDirectory() {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    return VideosDirectory([](const char* name) -> const char* { return std::getenv(name); },
                           ec ? std::string(".") : here.string());
  }

  // Full screen on or off. A window manager fits a fullscreen window to
  // the screen; without one SDL would only believe it did, and lay the
  // picture out for a screen the window does not cover. There the window
  // itself is made borderless and as large as its display.
  void ToggleFullscreen() {
    const bool full = ownFullscreen || (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (!full) {
      SDL_GetWindowSize(window, &windowed.w, &windowed.h);
      SDL_GetWindowPosition(window, &windowed.x, &windowed.y);
    }
    if (!WindowManagerRuns(window)) {
      SDL_SetWindowFullscreen(window, 0);
      SDL_Rect bounds{};
      SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &bounds);
      const SDL_Rect to = full ? windowed : bounds;
      SDL_SetWindowBordered(window, full ? SDL_TRUE : SDL_FALSE);
      SDL_SetWindowPosition(window, to.x, to.y);
      SDL_SetWindowSize(window, to.w, to.h);
      SDL_RaiseWindow(window);
      ownFullscreen = !full;
    } else {
      SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    Repaint(true);
  }

  // The window needs its picture again (uncovered, resized).
  void Repaint(bool resized) {
    if (path == Path::kSurface) {
      if (resized)
        surface->Resize();
      else
        surface->Expose();
    } else if (renderer) {
      RenderTexture();
    }
  }
};


SdlHost::SdlHost(const WindowOptions& options) : impl_(std::make_unique<Impl>()) {
  {
    StderrHold quiet(StderrHold::Mode::kDiscard);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) throw NoDisplay(SDL_GetError());
  }
  // Without a display SDL falls back to drivers that show nothing; only
  // take those when asked for by name.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked)) throw NoDisplay("no display found");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  const int scale = std::max(1, options.scale);
  // Hidden until the way to draw into it is settled, so that it is mapped
  // once, and first shows the intro's own first picture.
  impl_->ignoreKeys = options.screensaver;
  if (options.screensaver) SDL_ShowCursor(SDL_DISABLE);
  const unsigned long foreign = options.drawInto ? options.drawInto : options.root ? XRootWindowId() : 0;
  if (foreign) {
    // Another client's window (XScreenSaver's): drawn into, never mapped,
    // moved or destroyed by us.
    impl_->window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<uintptr_t>(foreign)));
    if (!impl_->window) throw NoDisplay("cannot draw into window " + std::to_string(foreign) + ": " + SDL_GetError());
    window_system::InstallHandlers();
    impl_->ChoosePath();
  } else {
    impl_->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale,
                                     240 * scale, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!impl_->window) throw NoDisplay(SDL_GetError());
    window_system::InstallHandlers();
    impl_->ChoosePath();
    SDL_ShowWindow(impl_->window);
    if (options.fullscreen || options.screensaver) impl_->ToggleFullscreen();
  }
  if (impl_->path == Path::kSurface && !SDL_GetWindowSurface(impl_->window))
    throw std::runtime_error(std::string("cannot draw into the window: ") + SDL_GetError());
  impl_->audio = OpenAudio(options.mute);
  if (impl_->audio) impl_->audio->Tap(&impl_->soundBuffer);
  impl_->clock.StartLiveAt(options.startAt);
  impl_->title = options.title;
}

SdlHost::~SdlHost() {
  if (impl_->videoRecording) impl_->ToggleVideoRecording();
  // A chip stream under way when the run ends keeps what it recorded.
  if (impl_->chipRecording) impl_->ToggleChipRecording();
  // So does a sound file, with what the device played up to its close.
  impl_->audio.reset();
  if (impl_->soundRecording) impl_->ToggleSoundRecording();
}

void SdlHost::Attach(pc::HostInput& input) {
  impl_->input = &input;
  // Before the card renders: the chip's registers are kept from the start.
  input.ListenToChip(&impl_->chipTap);
  if (impl_->audio && impl_->clock.Live()) impl_->audio->Attach(input);
  impl_->shown->valid = false;
  // The clock starts now: refresh 0 is due at once.
  if (impl_->clock.Live()) impl_->clock.Start();
  impl_->lastPump = INT64_MIN / 2;
}

bool SdlHost::RealTime() const { return impl_->clock.Live(); }

int64_t SdlHost::WallNow() { return impl_->clock.Now(); }

void SdlHost::SleepUntil(int64_t t) {
  // Events are looked at every 4 ms at least while the window sleeps.
  impl_->clock.SleepUntil(
      t, [&] { return Pump(), true; },
      [](int64_t left) { std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<int64_t>(left, 4 * pc::kMillisecond))); });
}

void SdlHost::OnRefresh(const pc::Vga& vga, int64_t index, int64_t time) {
  impl_->lastRefreshTime = time;
  impl_->lastRefresh = index;
  impl_->WriteSound();
  if (impl_->videoRecording) impl_->videoRecording->Frame(vga, index, time);
  if (impl_->clock.GoesLive(time) && impl_->audio) impl_->audio->Attach(*impl_->input);
  if (!impl_->clock.Live()) return;
  if (impl_->printNext) impl_->SaveScreenOf(vga, index);
  if (impl_->clock.Late(*impl_->input, time)) return;
  impl_->Present(vga, index, time, impl_->clock.Now());
}

bool SdlHost::AudioDeviceDrives() const { return impl_->audio != nullptr && impl_->clock.Live(); }

bool SdlHost::WantsSound() const { return impl_->audio != nullptr && impl_->clock.Live(); }

void SdlHost::Pump() {
  // The machine asks at every wait, however short; asking the X server
  // more than once a millisecond only costs system calls.
  const int64_t now = WallNow();
  if (now - impl_->lastPump < pc::kMillisecond && now >= impl_->lastPump) return;
  impl_->lastPump = now;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) {
      impl_->closed = true;
      if (impl_->input) impl_->input->Quit(0);
    } else if (e.type == SDL_KEYDOWN) {
      const auto& sym = e.key.keysym;
      if (impl_->ignoreKeys) continue;
      if (IsFullscreenToggle(sym)) {
        impl_->ToggleFullscreen();
        continue;
      }
      if (IsScreenshotKey(sym)) {
        impl_->printNext = true;
        continue;
      }
      if (IsVideoCaptureKey(sym)) {
        impl_->ToggleVideoRecording();
        continue;
      }
      if (IsChipCaptureKey(sym)) {
        impl_->ToggleChipRecording();
        continue;
      }
      if (IsSoundCaptureKey(sym)) {
        impl_->ToggleSoundRecording();
        continue;
      }
      if (impl_->input) PressOn(*impl_->input, sym);
    } else if (e.type == SDL_WINDOWEVENT) {
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        impl_->Repaint(true);
      else if (e.window.event == SDL_WINDOWEVENT_EXPOSED)
        impl_->Repaint(false);
    }
  }
}

void SdlHost::OnPrintScreen() { impl_->printNext = true; }

void SdlHost::OnHold(int64_t /*time*/, int64_t ns) {
  if (!impl_->videoRecording) return;
  impl_->WriteSound();
  impl_->videoRecording->Hold(ns);
}

bool SdlHost::Gone() const { return impl_->closed || window_system::reported; }

int SdlHost::HoldFinalScreen() {
  // The run is over: a video under way ends with its last refresh.
  if (impl_->videoRecording) impl_->ToggleVideoRecording();
  if (Gone() || !impl_->input) return -1;
  const pc::HostInput& input = *impl_->input;
  const pc::Vga& screen = input.Screen();
  // The refreshes go on as the monitor's: the cursor keeps blinking.
  const int64_t offset = input.WallTimeOf(0);
  for (;;) {
    if (const int code = PendingQuit(); code >= 0) return code;
    const int64_t refresh = pc::RefreshAt(WallNow() - offset);
    impl_->Present(screen, refresh, pc::RefreshStart(refresh), WallNow());
    if (impl_->printNext) impl_->SaveScreenOf(screen, refresh);
    impl_->WriteSound();
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, 10)) continue;
    do {
      if (e.type == SDL_QUIT || e.type == SDL_MOUSEBUTTONDOWN) return -1;
      if (e.type == SDL_KEYDOWN) {
        const auto& sym = e.key.keysym;
        if (IsFullscreenToggle(sym))
          impl_->ToggleFullscreen();
        else if (IsScreenshotKey(sym))
          impl_->printNext = true;
        else if (!IsModifier(sym.sym))
          return -1;
      } else if (e.type == SDL_WINDOWEVENT) {
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          impl_->Repaint(true);
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED)
          impl_->Repaint(false);
      }
    } while (SDL_PollEvent(&e));
  }
}

}  // namespace host
