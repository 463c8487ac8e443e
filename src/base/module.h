// The one shape of every module of the program: a way to run the intro, a
// command, or a part that only some runs need (the picture decoder, the
// .zip reader). A module is linked into the program, or lives in a shared
// object of its own, quasarium-NAME.so, that exports `qs_module_entry` and
// is loaded only by the run that asks for it, with the libraries it links.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

extern "C" {

// Raised whenever a module's entry points or the program's symbols that
// modules use change: a module built for another value is refused, never
// called.
inline constexpr uint32_t kQsModuleAbi = 2;

struct qs_module {
  uint32_t abi;      // kQsModuleAbi of the build that made it
  const char* name;  // "window": the NAME of quasarium-NAME.so
  const void* api;   // its entry points, a struct its own header declares
};

// What a module's shared object exports.
extern const qs_module qs_module_entry;
}

namespace base {

// Makes a module linked into this program (or a test, or the page) the one
// that LoadModule gives for its name; no file is looked for then.
void RegisterModule(const qs_module& module);

// Module `name`: linked in, else its shared object, loaded once and kept
// for the rest of the process. Nullptr with `error` set to a one-line
// reason: not installed, not loadable, not one of this program's, or of
// another ABI version.
const qs_module* LoadModule(std::string_view name, std::string& error);

// The entry points of module `name`, as the struct its header declares.
template <typename Api>
const Api* LoadModuleApi(std::string_view name, std::string& error) {
  const qs_module* module = LoadModule(name, error);
  return module ? static_cast<const Api*>(module->api) : nullptr;
}

}  // namespace base
