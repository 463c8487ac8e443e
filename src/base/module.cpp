#include "base/module.h"

#include <dlfcn.h>

#include <array>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace base {

namespace {

std::mutex modulesLock;
// Every module registered or loaded so far, by name.
std::map<std::string, const qs_module*, std::less<>>& Modules() {
  static std::map<std::string, const qs_module*, std::less<>> modules;
  return modules;
}

// The folder of the running executable.
std::filesystem::path ExecutableDir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

const qs_module* LoadFile(std::string_view name, std::string& error) {
  const std::string file = "quasarium-" + std::string(name) + ".so";
  const std::string shownName(name);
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
      error = "cannot load the " + shownName + " module: " + (why ? why : path.string());
      return nullptr;
    }
    // Kept for the rest of the process: its threads and atexit handlers
    // may outlive the run.
    const auto* module = static_cast<const qs_module*>(::dlsym(handle, "qs_module_entry"));
    // The version is read first: a module of another version may have a
    // shape of its own after it.
    if (module && module->abi != kQsModuleAbi) {
      error = "the " + shownName + " module " + path.string() + " is of module version " +
              std::to_string(module->abi) + ", this program's is " + std::to_string(kQsModuleAbi);
      return nullptr;
    }
    if (!module || !module->name || name != module->name || !module->api) {
      error = "the " + shownName + " module " + path.string() + " is not one of this program's";
      return nullptr;
    }
    return module;
  }
  error = "the " + shownName + " module is not installed (" + candidates[0].lexically_normal().string() +
          " is missing)";
  return nullptr;
}

}  // namespace

void RegisterModule(const qs_module& module) {
  const std::lock_guard lock(modulesLock);
  Modules()[module.name] = &module;
}

const qs_module* LoadModule(std::string_view name, std::string& error) {
  const std::lock_guard lock(modulesLock);
  auto& modules = Modules();
  if (const auto known = modules.find(name); known != modules.end()) return known->second;
  const qs_module* module = LoadFile(name, error);
  if (module) modules.emplace(std::string(name), module);
  return module;
}

}  // namespace base
