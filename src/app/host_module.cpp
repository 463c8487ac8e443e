#include "app/host_module.h"

#include <dlfcn.h>

#include <array>
#include <filesystem>
#include <system_error>

namespace app {

namespace {

// The folder of the running executable.
std::filesystem::path ExecutableDir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

const void* LoadHostModule(std::string_view name, std::string& error) {
  const std::string file = "quasarium-" + std::string(name) + ".so";
  const std::filesystem::path dir = ExecutableDir();
  // Installed: the library folder, as laid out by the install. Run from the
  // build tree: its modules folder.
  const std::array<std::filesystem::path, 2> candidates = {dir / QS_MODULE_RELDIR / file, dir / "modules" / file};
  std::error_code ec;
  for (const auto& path : candidates) {
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      error = "cannot load the " + std::string(name) + " module: " + (why ? why : path.string());
      return nullptr;
    }
    // Kept for the rest of the process: its threads and atexit handlers
    // may outlive the run.
    using Entry = const void* (*)();
    auto* entry = reinterpret_cast<Entry>(::dlsym(handle, "qs_host_module"));
    if (!entry) {
      error = "the " + std::string(name) + " module " + path.string() + " is not one of this program's";
      return nullptr;
    }
    return entry();
  }
  error = "the " + std::string(name) + " module is not installed (" + candidates[0].lexically_normal().string() +
          " is missing)";
  return nullptr;
}

}  // namespace app
