// The score compiler's file side: reading the score whole and putting the
// module in place without ever touching what it did not create.
#include "score/score_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/output_file.h"
#include "base/read_file.h"
#include "base/reason.h"
#include "score/compiler.h"

namespace hsc {

namespace {

// Reads the whole file; "" or the reason it could not.
std::string ReadWhole(const std::string& path, std::string& text) {
  const base::FileContent read = base::ReadWholeFile(path, base::kNoLimit);
  switch (read.status) {
    case base::ReadStatus::kRead: break;
    case base::ReadStatus::kCannotOpen:
    case base::ReadStatus::kCannotRead: return base::Reason(read.error);
    case base::ReadStatus::kFolder: return "it is a directory";
    case base::ReadStatus::kNotPlain:
    case base::ReadStatus::kTooLarge: return "not a plain file";
  }
  text.assign(read.bytes.begin(), read.bytes.end());
  return {};
}

}  // namespace

std::string CompileScoreFile(const std::string& scorePath, const std::string& modulePath) {
  std::string text;
  if (const auto why = ReadWhole(scorePath, text); !why.empty())
    return Escaped(scorePath) + ": cannot read the score: " + why;
  const CompileResult result = CompileScore(text, scorePath);
  if (result.error) return result.error->Text();

  const std::string out = Escaped(modulePath) + ": cannot write the module: ";
  // Only a plain file the user may write is replaced.
  struct stat st {};
  if (::lstat(modulePath.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return out + "it is a directory";
    if (!S_ISREG(st.st_mode)) return out + "it is not a plain file";
    if (::access(modulePath.c_str(), W_OK) != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
      return out + "it is read-only";
  } else if (errno != ENOENT) {
    return out + base::Reason(errno);
  }
  base::OutputWriter writer;
  std::string error;
  if (!writer.Begin(modulePath, error)) return writer.Error() ? out + base::Reason(writer.Error()) : error;
  if (!base::WriteAll(writer.Descriptor(), result.module.data(), result.module.size())) return out + base::Reason(errno);
  if (!writer.Finish(error)) return out + base::Reason(writer.Error());
  return {};
}

}  // namespace hsc
