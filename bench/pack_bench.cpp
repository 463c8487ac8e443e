// Loading a pack before the run: intro.toml read, a photo-like 320x200 PNG
// decoded and fitted to the intro's palette, a score compiled and the
// module checked by the player's loader. It has to stay well under 100 ms
// on one core (taskset -c 0), since the user waits for it before anything
// is shown. The exported built-in pack (its PNG taken as it is) for
// comparison. Run with --benchmark_repetitions=9 for medians.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "../tests/pack_fixtures.h"
#include "base/module.h"
#include "pack/pack.h"
#include "pack/quantiser/quantiser_module.h"
#include "pack/zip/zip_module.h"

namespace {

namespace fs = std::filesystem;

// The zip reader and the quantiser that the program loads as modules,
// linked in.
const bool kModulesLinked = [] {
  base::RegisterModule(pack::LibzipModule());
  base::RegisterModule(pack::ImageQuantModule());
  return true;
}();

class PackDir {
 public:
  PackDir() {
    std::string pattern = (fs::temp_directory_path() / "qs-bench-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~PackDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void LoadOwnPack(benchmark::State& state, bool dither) {
  PackDir dir;
  pack_test::WriteOwnPack(dir.path());
  if (!dither) {
    std::string toml(pack_test::kOwnToml);
    toml.insert(toml.find("music ="), "dither = false\n");
    pack_test::WriteFile(dir.path() / "intro.toml", toml);
  }
  for (auto _ : state) {
    pack::LoadResult loaded = pack::LoadPack(dir.path().string());
    if (!loaded.content) state.SkipWithError(loaded.error.c_str());
    benchmark::DoNotOptimize(loaded);
  }
}

void BM_LoadOwnPackDithered(benchmark::State& state) { LoadOwnPack(state, true); }
void BM_LoadOwnPackUndithered(benchmark::State& state) { LoadOwnPack(state, false); }

void BM_LoadExportedPack(benchmark::State& state) {
  PackDir dir;
  const fs::path packDir = dir.path() / "pack";
  if (const std::string error = pack::ExportPack(packDir.string()); !error.empty()) state.SkipWithError(error.c_str());
  for (auto _ : state) {
    pack::LoadResult loaded = pack::LoadPack(packDir.string());
    if (!loaded.content) state.SkipWithError(loaded.error.c_str());
    benchmark::DoNotOptimize(loaded);
  }
}

// A camera-sized photo (1920x1080 PNG) resampled to cover the screen
// before the palette fitting.
void BM_LoadOwnPackWithALargePhotoFitted(benchmark::State& state) {
  PackDir dir;
  pack_test::WriteOwnPack(dir.path());
  pack_test::WriteFile(dir.path() / "photo.png", pack_test::PhotoPng(1920, 1080));
  std::string toml(pack_test::kOwnToml);
  toml.insert(toml.find("music ="), "fit = \"cover\"\n");
  pack_test::WriteFile(dir.path() / "intro.toml", toml);
  for (auto _ : state) {
    pack::LoadResult loaded = pack::LoadPack(dir.path().string());
    if (!loaded.content) state.SkipWithError(loaded.error.c_str());
    benchmark::DoNotOptimize(loaded);
  }
}

// The exported built-in pack as one .zip.
void BM_LoadExportedZipPack(benchmark::State& state) {
  PackDir dir;
  const fs::path zip = dir.path() / "pack.zip";
  if (const std::string error = pack::ExportPack(zip.string()); !error.empty()) state.SkipWithError(error.c_str());
  for (auto _ : state) {
    pack::LoadResult loaded = pack::LoadPack(zip.string());
    if (!loaded.content) state.SkipWithError(loaded.error.c_str());
    benchmark::DoNotOptimize(loaded);
  }
}

BENCHMARK(BM_LoadOwnPackWithALargePhotoFitted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadExportedZipPack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadOwnPackDithered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadOwnPackUndithered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadExportedPack)->Unit(benchmark::kMillisecond);

}  // namespace
