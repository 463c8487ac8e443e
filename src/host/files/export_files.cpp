#include "host/files/export_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "host/run/key_script.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// A fresh, empty file next to `target`, made with O_EXCL so that it is
// certainly ours; its name is returned.
std::string MakeTemporary(const std::string& target) {
  for (int n = 0; n < 100; ++n) {
    const std::string name = target + "." + std::to_string(::getpid()) + "." + std::to_string(n) + ".tmp";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

// The directories of `dir` that do not exist yet, outermost first.
std::vector<fs::path> MissingDirectories(const fs::path& dir) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = dir; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
    missing.insert(missing.begin(), p);
    if (p == p.parent_path()) break;
  }
  return missing;
}

}  // namespace

bool ExportFiles(const std::string& dir, std::span<const OutputFile> files, std::string& error) {
  const auto made = MissingDirectories(dir);
  std::vector<std::string> temporaries;
  const auto fail = [&](const std::string& why) {
    for (const auto& t : temporaries) ::unlink(t.c_str());
    for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
    error = "cannot write to " + Escaped(dir) + ": " + why;
    return false;
  };
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(ec.message());

  const auto& assets = files;
  for (const auto& asset : assets) {
    const std::string target = dir + "/" + asset.name;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return fail(asset.name + " is there and is not a plain file");
    const std::string temporary = MakeTemporary(target);
    if (temporary.empty()) return fail(asset.name + ": " + std::strerror(errno));
    temporaries.push_back(temporary);
    errno = 0;
    if (!asset.write(temporary))
      return fail(asset.name + ": " + (errno ? std::strerror(errno) : "write error"));
  }
  for (std::size_t i = 0; i < assets.size(); ++i) {
    const std::string target = dir + "/" + assets[i].name;
    if (::rename(temporaries[i].c_str(), target.c_str()) != 0) {
      const int err = errno;
      temporaries.erase(temporaries.begin(), temporaries.begin() + static_cast<std::ptrdiff_t>(i));
      return fail(std::string(assets[i].name) + ": " + std::strerror(err));
    }
  }
  return true;
}

}  // namespace host
