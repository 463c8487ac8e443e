#include "pack/archive.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>

#include "base/ascii.h"
#include "pack/text.h"

namespace pack {

namespace fs = std::filesystem;

namespace {

// A pack is a few files; the picture is the largest.
constexpr std::size_t kArchiveMax = 96 << 20;
constexpr std::size_t kEntriesMax = 256;
constexpr uint64_t kUnpackedMax = 160 << 20;
// 1 January 1995, noon UTC: the date every exported entry carries.
constexpr time_t kEntryTime = 788961600;

std::string ZipReason(zip_error_t* error) {
  std::string why = zip_error_strerror(error);
  zip_error_fini(error);
  return why;
}

}  // namespace

struct PackArchive::Zip {
  std::vector<uint8_t> bytes;
  zip_t* archive = nullptr;
  ~Zip() {
    if (archive) zip_discard(archive);
  }
};

bool IsZipPath(const fs::path& path) {
  return base::AsciiLower(path.extension().string()) == ".zip";
}

std::string BadArchivePath(std::string_view name) {
  if (name.empty()) return "an empty path";
  for (const char ch : name) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) return "a control character in its path";
    if (ch == '\\') return "a backslash in its path";
  }
  if (name.front() == '/' || (name.size() >= 2 && name[1] == ':')) return "an absolute path";
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..") return "a path that leads out of the archive (\"..\")";
    start = end + 1;
  }
  return {};
}

PackArchive::PackArchive() : zip_(std::make_unique<Zip>()) {}
PackArchive::PackArchive(PackArchive&&) noexcept = default;
PackArchive& PackArchive::operator=(PackArchive&&) noexcept = default;
PackArchive::~PackArchive() = default;

std::optional<PackArchive> PackArchive::Open(const fs::path& path, std::string& error) {
  const std::string shown = Printable(path.string());
  PackArchive pack;
  FileBytes file = ReadWholeFile(path, kArchiveMax);
  if (!file.error.empty()) {
    error = shown + ": " + file.error;
    return std::nullopt;
  }
  pack.zip_->bytes = std::move(file.bytes);
  zip_error_t zerror;
  zip_error_init(&zerror);
  zip_source_t* source = zip_source_buffer_create(pack.zip_->bytes.data(), pack.zip_->bytes.size(), 0, &zerror);
  if (source) pack.zip_->archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zerror);
  if (!pack.zip_->archive) {
    if (source) zip_source_free(source);
    if (zip_error_code_zip(&zerror) == ZIP_ER_EXISTS)
      error = shown + ": holds two entries of the same name";
    else
      error = shown + ": is not a readable .zip archive (" + Printable(ZipReason(&zerror)) + ")";
    return std::nullopt;
  }
  zip_error_fini(&zerror);
  zip_t* za = pack.zip_->archive;
  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0 || static_cast<uint64_t>(count) > kEntriesMax) {
    error = shown + ": holds " + std::to_string(count) + " entries; a pack has at most " + std::to_string(kEntriesMax);
    return std::nullopt;
  }
  uint64_t unpacked = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    const char* raw = zip_get_name(za, i, ZIP_FL_ENC_GUESS);
    if (!raw || zip_stat_index(za, i, 0, &st) != 0) {
      error = shown + ": entry " + std::to_string(i + 1) + " cannot be read (" + Printable(zip_strerror(za)) + ")";
      return std::nullopt;
    }
    const std::string name = raw;
    const std::string where = shown + ": entry \"" + Printable(name) + "\"";
    if (const std::string bad = BadArchivePath(name); !bad.empty()) {
      error = where + " has " + bad;
      return std::nullopt;
    }
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, i, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
      const mode_t type = (attributes >> 16) & S_IFMT;
      if (type == S_IFLNK) {
        error = where + " is a symbolic link; a pack holds files only";
        return std::nullopt;
      }
      if (type != 0 && type != S_IFREG && type != S_IFDIR) {
        error = where + " is not a plain file";
        return std::nullopt;
      }
    }
    if (name.back() == '/') continue;  // a folder
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      error = where + " is encrypted";
      return std::nullopt;
    }
    if (!(st.valid & ZIP_STAT_SIZE)) {
      error = where + " has no size";
      return std::nullopt;
    }
    unpacked += std::min<uint64_t>(st.size, kUnpackedMax + 1);
    if (unpacked > kUnpackedMax) {
      error = shown + ": unpacks to more than " + std::to_string(kUnpackedMax) + " bytes";
      return std::nullopt;
    }
    if (!pack.entries_.emplace(name, i).second) {
      error = where + " is in the archive twice";
      return std::nullopt;
    }
  }
  if (!pack.entries_.count("intro.toml")) {
    // An archive made from a folder: intro.toml in its one top folder.
    std::string root;
    for (const auto& [name, index] : pack.entries_) {
      const std::size_t slash = name.find('/');
      if (slash == std::string::npos) {
        root.clear();
        break;
      }
      const std::string top = name.substr(0, slash + 1);
      if (!root.empty() && top != root) {
        root.clear();
        break;
      }
      root = top;
    }
    if (root.empty() || !pack.entries_.count(root + "intro.toml")) {
      error = shown + ": the archive holds no intro.toml (at its top, or in its one folder)";
      return std::nullopt;
    }
    pack.root_ = root;
  }
  return pack;
}

FileBytes PackArchive::Read(const std::string& name, std::size_t limit, bool truncate) const {
  FileBytes f;
  if (const std::string bad = BadArchivePath(name); !bad.empty()) {
    f.error = "names " + bad;
    return f;
  }
  const auto entry = entries_.find(name);
  if (entry == entries_.end()) {
    bool folder = false;
    for (const auto& e : entries_) folder = folder || e.first.rfind(name + "/", 0) == 0;
    f.error = folder ? "is a folder, not a file" : "no such file in the archive";
    return f;
  }
  zip_t* za = zip_->archive;
  zip_stat_t st;
  zip_stat_init(&st);
  zip_stat_index(za, entry->second, 0, &st);
  f.fileSize = st.size;
  if (st.size > limit && !truncate) {
    f.error = "is larger than " + std::to_string(limit) + " bytes";
    return f;
  }
  zip_file_t* in = zip_fopen_index(za, entry->second, 0);
  if (!in) {
    f.error = "cannot be read from the archive: " + Printable(zip_strerror(za));
    return f;
  }
  // Never more than the listing declares, nor more than one byte past the
  // limit; the buffer grows with what is read.
  const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(st.size, limit + 1));
  std::vector<uint8_t> buffer;
  std::size_t done = 0;
  while (done < want) {
    buffer.resize(std::min(want, std::max<std::size_t>(buffer.size() * 2, 65536)));
    const zip_int64_t n = zip_fread(in, buffer.data() + done, buffer.size() - done);
    if (n < 0) {
      f.error = "cannot be read from the archive: " + Printable(zip_file_strerror(in));
      zip_fclose(in);
      return f;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  // At the end of the data the checksum is compared: one read more.
  if (done == st.size) {
    uint8_t extra = 0;
    if (zip_fread(in, &extra, 1) != 0) {
      f.error = "cannot be read from the archive: " + Printable(zip_file_strerror(in));
      zip_fclose(in);
      return f;
    }
  }
  zip_fclose(in);
  if (done < want) {
    f.error = "cannot be read from the archive: it ends before its declared size";
    return f;
  }
  buffer.resize(done);
  if (done > limit) {
    f.truncated = true;
    buffer.resize(limit);
  }
  f.bytes = std::move(buffer);
  return f;
}

std::optional<std::vector<uint8_t>> ZipFiles(const std::vector<OutputFile>& files, std::string& error) {
  zip_error_t zerror;
  zip_error_init(&zerror);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &zerror);
  if (!buffer) {
    error = "cannot make the archive: " + ZipReason(&zerror);
    return std::nullopt;
  }
  zip_source_keep(buffer);
  zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &zerror);
  if (!za) {
    zip_source_free(buffer);
    error = "cannot make the archive: " + ZipReason(&zerror);
    return std::nullopt;
  }
  bool ok = true;
  for (const auto& file : files) {
    zip_source_t* s = zip_source_buffer(za, file.bytes.data(), file.bytes.size(), 0);
    const zip_int64_t index = s ? zip_file_add(za, file.name.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (s) zip_source_free(s);
      ok = false;
      break;
    }
    const auto i = static_cast<zip_uint64_t>(index);
    ok = zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 9) == 0 && zip_file_set_mtime(za, i, kEntryTime, 0) == 0 &&
         zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, (S_IFREG | 0644u) << 16) == 0;
    if (!ok) break;
  }
  if (!ok || zip_close(za) != 0) {
    error = "cannot make the archive: " + std::string(zip_strerror(za));
    zip_discard(za);
    zip_source_free(buffer);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  zip_stat_t st;
  zip_stat_init(&st);
  ok = zip_source_stat(buffer, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && zip_source_open(buffer) == 0;
  if (ok) {
    bytes.resize(st.size);
    ok = zip_source_read(buffer, bytes.data(), bytes.size()) == static_cast<zip_int64_t>(bytes.size());
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  if (!ok) {
    error = "cannot make the archive";
    return std::nullopt;
  }
  return bytes;
}

}  // namespace pack
