#include "test_support.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "platform/machine/digest.h"
#include "platform/machine/keys.h"

namespace qs_test {

std::vector<pc::ScriptedKey> Keys(std::initializer_list<std::pair<int64_t, const char*>> keys) {
  std::vector<pc::ScriptedKey> out;
  for (const auto& [ms, name] : keys) {
    const auto key = pc::KeystrokeForName(name);
    EXPECT_TRUE(key) << name;
    if (key) out.push_back({ms * pc::kMillisecond, key->scan, key->character, key->ctrlBreak});
  }
  return out;
}

RunOutcome RunWholeIntro(std::vector<pc::ScriptedKey> keys, std::function<void(int64_t, int64_t)> onRefresh) {
  CallbackHost host;
  host.onRefresh = std::move(onRefresh);
  RunOutcome outcome;
  const host::RunResult result = host::RunIntroOn(host, std::move(keys));
  outcome.exitCode = result.code;
  outcome.screen = result.finalScreen;
  return outcome;
}

uint64_t ScreenDigest() {
  const auto& vga = pc::machine.vga;
  pc::Digest digest;
  const std::array<uint8_t, 6> state{vga.mode, vga.PresetRowScan(), vga.cursorStart, vga.cursorEnd,
                                     vga.cursorColumn, vga.cursorRow};
  digest.Add(state).Add(vga.dac);
  digest.Add(vga.mode == 0x13 ? std::span<const uint8_t>(vga.frame) : std::span<const uint8_t>(vga.text));
  return digest.value();
}

int RunInChild(const std::function<int()>& body) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 1;
    try {
      code = body();
    } catch (...) {
      code = 99;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool MakeCurrentDirReadOnly() {
  ::chmod(".", 0555);
  if (::access(".", W_OK) != 0) return true;
  const std::string here = std::filesystem::current_path().string();
  if (::unshare(CLONE_NEWNS) != 0) return false;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (::mount(here.c_str(), here.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  if (::mount(nullptr, here.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) return false;
  std::filesystem::current_path(here);  // re-enter through the read-only mount
  return ::access(".", W_OK) != 0;
}

std::pair<int, std::string> RunProgram(const std::string& args) {
  const std::string command = std::string(QS_QUASARIUM_EXE) + " " + args + " 2>&1 >/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  std::array<char, 256> buf;
  while (pipe && std::fgets(buf.data(), buf.size(), pipe)) out += buf.data();
  const int status = pipe ? ::pclose(pipe) : -1;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace qs_test
