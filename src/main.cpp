// quasarium: the QuaSaRiuM BBS intro on an emulated PC, in a window or
// headless on a virtual clock.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <tuple>

#include "assets/assets.h"
#include "assets/content.h"
#include "host/common/command_line.h"
#include "host/common/export_files.h"
#include "host/common/image_files.h"
#include "host/common/key_script.h"
#include "host/common/run.h"
#include "host/common/workdir.h"
#include "host/headless/headless.h"
#include "host/sdl/sdl_host.h"
#include "host/terminal/terminal_host.h"
#include "pack/commands.h"
#include "platform/machine/machine.h"
#include "platform/machine/scanout.h"
#include "version.h"
#ifdef QS_HAVE_RECORD
#include "host/record/record.h"
#endif

namespace {

constexpr int kUsageError = 64;
constexpr int kIoError = 74;

// The built-in picture (as its RIX3 file and as a PNG) and the tune.
int ExportAssets(const std::string& dir) {
  const auto image = IntroImageOriginal();
  std::array<uint8_t, 768> palette;
  for (int i = 0; i < 768; ++i) palette[i] = pc::Expand6(image[kIntroPaletteOffset + i]);
  const std::array<host::OutputFile, 3> files = {{
      {"intro.rix", [&](const std::string& p) { return host::WriteBytes(p, image); }},
      {"music.hsc", [&](const std::string& p) { return host::WriteBytes(p, MusicModule()); }},
      {"intro.png",
       [&](const std::string& p) {
         return host::WritePngIndexed(p, pc::kScreenWidth, pc::kScreenHeight,
                                      image.subspan(kIntroPixelsOffset, pc::kScreenBytes), palette);
       }},
  }};
  std::string error;
  if (host::ExportFiles(dir, files, error)) return 0;
  std::fprintf(stderr, "quasarium: the assets: %s\n", error.c_str());
  return kIoError;
}


// The final text screen on stdout, as the DOS screen kept it; the run's
// exit code, or 74 when stdout cannot take it.
int PrintFinalScreen(host::RunResult& result, bool stdoutClosed) {
  std::string error;
  if (!host::PrintFinalScreen(result.finalScreen, stdoutClosed, error)) {
    std::fprintf(stderr, "quasarium: cannot write the final screen: %s\n", error.c_str());
    if (result.code == 0) result.code = kIoError;
  }
  return result.code;
}

extern "C" void OnSignal(int signal) { host::RequestQuit(128 + signal); }

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
  // A file-size limit must show up as a failed write, not kill the process.
  std::signal(SIGXFSZ, SIG_IGN);
}

// --- terminal host ---
struct TerminalCommand {
  bool terminal = false, cp437 = false, verbose = false;
  std::string graphics = "auto";

  void AddOptions(CLI::App& app) {
    app.add_flag("--terminal", terminal, "Run on this terminal (stdin/stdout): over SSH, as a BBS door");
    app.add_flag("--cp437", cp437, "Terminal: send CP437 bytes instead of UTF-8 (BBS terminal programs)");
    app.add_option("--graphics", graphics, "Terminal: how to show graphics mode (default: ask the terminal)")
        ->type_name("MODE")
        ->check(CLI::IsMember({"auto", "sixel", "kitty", "symbols", "none"}));
    app.add_flag("--verbose", verbose, "Terminal: print the frames sent and dropped at the end");
  }
  // The run on the terminal. The final screen is already on it: nothing is
  // printed again.
  int Run(bool mute, std::vector<pc::ScriptedKey> script) const {
    using host::terminal::Graphics;
    host::TerminalOptions options;
    options.cp437 = cp437;
    options.mute = mute;
    options.graphics = graphics == "sixel"     ? Graphics::kSixel
                       : graphics == "kitty"   ? Graphics::kKitty
                       : graphics == "symbols" ? Graphics::kSymbols
                       : graphics == "none"    ? Graphics::kNone
                                               : Graphics::kAuto;
    if (const char* colorTerm = std::getenv("COLORTERM")) options.colorTerm = colorTerm;
    try {
      // Outlives the host, which plays its sound and shows its last screen
      // until it finishes.
      const auto machine = std::make_unique<pc::Machine>();
      host::TerminalHost host(options);
      const host::RunResult result = host::RunIntroOn(*machine, host, std::move(script));
      host.Finish();
      if (verbose) {
        const host::TerminalStats stats = host.Stats();
        std::fprintf(stderr, "quasarium: %lld frames sent, %lld dropped, %lld bytes, graphics: %s\n",
                     static_cast<long long>(stats.sent), static_cast<long long>(stats.dropped),
                     static_cast<long long>(stats.bytes), host::GraphicsName(stats.graphics));
      }
      return result.code;
    } catch (const host::TerminalError& e) {
      if (!e.shown) std::fprintf(stderr, "quasarium: %s\n", e.what());
      return 1;
    }
  }
};
// --- end terminal host ---

}  // namespace

int main(int argc, char** argv) {
  const bool stdoutClosed = host::ReserveStandardStreams();
  CLI::App app{"QuaSaRiuM BBS iNTRo: the BBS advertisement intro on an emulated PC", "quasarium"};
  bool headless = false, fullscreen = false, mute = false, version = false;
  int scale = 3;
  std::string keys, captureDir, exportDir;
  app.add_flag("--headless", headless, "Run without a window on the virtual clock");
  app.add_flag("--fullscreen", fullscreen, "Start in fullscreen (Alt+Enter toggles)");
  app.add_option("--scale", scale, "First window size: N x 320x240")->type_name("N")->check(host::DecimalIn(1, 16));
  app.add_flag("--mute", mute, "No sound");
  app.add_option("--keys", keys, "Keystrokes at machine times, e.g. 12000:1,15000:alt-n,20000:kp-end,30000:esc")
      ->type_name("SCRIPT");
  app.add_option("--capture", captureDir, "Headless: write every refresh and the sound to DIR")->type_name("DIR");
  app.add_option("--export-assets", exportDir, "Write the built-in assets to DIR and exit")->type_name("DIR");
  app.add_flag("--version", version, "Print the version and exit");
  // ---- Packs and scores ----
  std::string packPath, exportPackDir;
  std::vector<std::string> compileScore, decompileHsc;
  auto* packOption = app.add_option("--pack", packPath, "Run the intro from a pack: a folder with intro.toml, or a .toml file")
                         ->type_name("PACK");
  auto* exportPackOption = app.add_option("--export-pack", exportPackDir, "Write the built-in intro as a pack to DIR and exit")
                               ->type_name("DIR");
  auto* compileOption = app.add_option("--compile-score", compileScore, "Compile a score to an HSC-Tracker module: IN.score OUT.hsc")
                            ->expected(2)->type_name("IN OUT");
  auto* decompileOption = app.add_option("--decompile-hsc", decompileHsc, "Write an HSC-Tracker module as a score: IN.hsc OUT.score")
                              ->expected(2)->type_name("IN OUT");
  for (auto* tool : {exportPackOption, compileOption, decompileOption}) tool->excludes(packOption);
  exportPackOption->excludes(compileOption)->excludes(decompileOption);
  compileOption->excludes(decompileOption);
  // ---- end of packs and scores ----
  std::string workdir;
  auto* workdirOption =
      app.add_option("--workdir", workdir, "Run in DIR, made with mode 0700 if missing")
          ->expected(0, 1)
          ->default_str(host::kDefaultWorkDir)
          ->type_name("[DIR]");
  TerminalCommand terminalCommand;
  terminalCommand.AddOptions(app);
  // --- Video recording ---
  std::string recordFile, recordSize;
  int recordFps = 0;
  app.add_option("--record", recordFile, "Record a headless run into FILE: .mp4 (H.264, AAC), .mkv (H.264, FLAC), .webm (VP9, Opus)")
      ->type_name("FILE");
  app.add_option("--size", recordSize, "With --record: frame size WxH, even numbers (default 1440x1080)")->type_name("WxH");
  app.add_option("--fps", recordFps, "With --record: constant frames per second (default: one per refresh, 70.086)")
      ->type_name("N")
      ->check(host::DecimalIn(1, 240));
  // --- end of video recording ---
  try {
    app.parse(argc, argv);
    if (const auto why = host::CheckCombinations(app); !why.empty()) throw CLI::ValidationError(why);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "quasarium: %s (see --help)\n", host::Escaped(e.what()).c_str());
    return kUsageError;
  }
  if (version) {
    std::printf("quasarium %s\n", QS_VERSION);
    return 0;
  }
  if (workdirOption->count() > 0)
    if (const int failed = host::EnterWorkDirOption(workdir, std::span(argv, static_cast<std::size_t>(argc))))
      return failed;
  if (app.count("--export-assets")) return ExportAssets(exportDir);
  // ---- Packs and scores ----
  if (app.count("--export-pack")) return pack::ExportPackCommand(exportPackDir);
  if (app.count("--compile-score")) return pack::CompileScoreCommand(compileScore[0], compileScore[1]);
  if (app.count("--decompile-hsc")) return pack::DecompileHscCommand(decompileHsc[0], decompileHsc[1]);
  // Read whole and checked before anything is shown.
  if (app.count("--pack"))
    if (const int code = pack::UsePack(packPath); code != 0) return code;
  // ---- end of packs and scores ----

  std::string error;
  auto script = host::ParseKeyScript(keys, error);
  if (!script) {
    std::fprintf(stderr, "quasarium: %s (see --help)\n", error.c_str());
    return kUsageError;
  }

  // --- Video recording ---
#ifdef QS_HAVE_RECORD
  host::record::Options recordOptions{recordFile, 1440, 1080, recordFps};
#endif
  if (!recordFile.empty()) {
#ifdef QS_HAVE_RECORD
    if (!recordSize.empty()) {
      const auto size = host::record::ParseSize(recordSize, error);
      if (size) std::tie(recordOptions.width, recordOptions.height) = *size;
    }
    if (error.empty()) error = host::record::CheckOptions(recordOptions);
    if (!error.empty()) {
      std::fprintf(stderr, "quasarium: %s (see --help)\n", error.c_str());
      return kUsageError;
    }
    headless = true;  // recorded on the virtual clock, with the headless key rules
#else
    std::fprintf(stderr, "quasarium: --record: this build has no video recording (FFmpeg's libraries were missing)\n");
    return kUsageError;
#endif
  }
  // --- end of video recording ---
  InstallSignalHandlers();
  if (terminalCommand.terminal) return terminalCommand.Run(mute, std::move(*script));

  host::RunResult result;
  if (headless) {
    // A headless run always ends: Escape at 30 s without a script, and 30 s
    // after the last scripted key in any case (a no-op if the run is over).
    int64_t last = 0;
    for (const auto& key : *script) last = std::max(last, key.time);
    script->push_back({last + 30000 * pc::kMillisecond, 0x01, 0x1B, false});
#ifdef QS_HAVE_RECORD
    if (!recordFile.empty()) {  // --- video recording ---
      result.code = host::record::RecordIntro(recordOptions, std::move(*script), result.finalScreen);
      return PrintFinalScreen(result, stdoutClosed);
    }
#endif
    if (!captureDir.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(captureDir, ec);
      if (ec) {
        std::fprintf(stderr, "quasarium: cannot create %s: %s\n", host::Escaped(captureDir).c_str(),
                     ec.message().c_str());
        return kIoError;
      }
    }
    host::HeadlessHost host(captureDir);
    result = host::RunIntroOn(host, std::move(*script));
    if (!host.Finish()) {
      std::fprintf(stderr, "quasarium: the capture is incomplete: cannot write %s\n",
                   host::Escaped(host.Error()).c_str());
      if (result.code == 0 || result.code == host::HeadlessHost::kCaptureFailed) result.code = kIoError;
    }
  } else {
    try {
      // Outlives the host, whose audio device pulls its sound until the
      // host is gone.
      const auto machine = std::make_unique<pc::Machine>();
      host::SdlHost host({fullscreen, scale, mute, Content().windowTitle});
      result = host::RunIntroOn(*machine, host, std::move(*script));
    } catch (const std::runtime_error& e) {
      std::fprintf(stderr, "quasarium: %s\n", e.what());
      return 1;
    }
  }
  return PrintFinalScreen(result, stdoutClosed);
}
