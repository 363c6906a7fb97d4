#include "core/TempFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qen {
namespace fs = std::filesystem;

namespace {

std::string Describe(const std::string& what, const fs::path& path, int err) {
  return what + " \"" + path.string() + "\": " + std::strerror(err);
}

// A link at the target is followed only inside a folder that the running
// user owns and nobody else may write.
fs::path ResolveTarget(const fs::path& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0)
    throw ETempFileError(Describe("Cannot inspect the folder of", target, errno));
  if (dir.st_uid != ::geteuid() || (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    throw ETempFileError("Refusing to write through the symbolic link \"" + target.string() +
                         "\": its folder belongs to another user or others may write it");
  std::error_code ec;
  fs::path dest = fs::read_symlink(target, ec);
  if (ec) throw ETempFileError(Describe("Cannot read the symbolic link", target, ec.value()));
  if (dest.is_relative()) dest = folder / dest;
  // A chain of links is resolved one step at a time under the same rule.
  static thread_local int depth = 0;
  if (depth >= 8) throw ETempFileError("Too many symbolic links at \"" + target.string() + "\"");
  ++depth;
  try {
    fs::path resolved = ResolveTarget(dest.lexically_normal());
    --depth;
    return resolved;
  } catch (...) {
    --depth;
    throw;
  }
}

unsigned CurrentUmask() {
  const mode_t old = ::umask(0);
  ::umask(old);
  return old;
}

}  // namespace

TempFile::TempFile(fs::path target, unsigned mode) {
  FTarget = ResolveTarget(target);
  struct stat st {};
  if (::stat(FTarget.c_str(), &st) == 0)
    FMode = st.st_mode & 07777;
  else
    FMode = mode & ~CurrentUmask();
  std::string tmpl = FTarget.string() + ".XXXXXX" + std::string(TempFileSuffix);
  FFd = ::mkostemps(tmpl.data(), static_cast<int>(TempFileSuffix.size()), O_CLOEXEC);
  if (FFd < 0) throw ETempFileError(Describe("Cannot create a temporary file for", FTarget, errno));
  FTemp = tmpl;
}

TempFile::~TempFile() { Discard(); }

void TempFile::Write(const void* data, std::size_t size) {
  if (FFd < 0) throw ETempFileError("Write to a closed temporary file for \"" + FTarget.string() + "\"");
  auto p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(FFd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ETempFileError(Describe("Cannot write", FTarget, errno));
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

void TempFile::Close() {
  if (FFd < 0) return;
  const int fd = FFd;
  FFd = -1;
  if (::close(fd) != 0) throw ETempFileError(Describe("Cannot write", FTarget, errno));
}

void TempFile::Keep() {
  if (FDone) throw ETempFileError("The temporary file for \"" + FTarget.string() + "\" is already finished");
  int fd = FFd;
  bool reopened = false;
  if (fd < 0) {
    fd = ::open(FTemp.c_str(), O_RDONLY | O_CLOEXEC);
    reopened = true;
    if (fd < 0) throw ETempFileError(Describe("Cannot reopen the temporary file for", FTarget, errno));
  }
  const bool ok = ::fsync(fd) == 0 && ::fchmod(fd, FMode) == 0;
  const int err = errno;
  if (reopened) ::close(fd);
  if (!ok) throw ETempFileError(Describe("Cannot write", FTarget, err));
  Close();
  if (::rename(FTemp.c_str(), FTarget.c_str()) != 0)
    throw ETempFileError(Describe("Cannot replace", FTarget, errno));
  FDone = true;
}

void TempFile::Discard() noexcept {
  if (FDone) return;
  FDone = true;
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  if (!FTemp.empty()) ::unlink(FTemp.c_str());
}

void WriteFileAtomically(const fs::path& target, std::string_view content, unsigned mode) {
  TempFile file(target, mode);
  file.Write(content);
  file.Keep();
}

int RemoveStaleTempFiles(const fs::path& target) noexcept {
  int removed = 0;
  std::error_code ec;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string prefix = target.filename().string() + ".";
  const std::size_t length = prefix.size() + 6 + TempFileSuffix.size();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != length || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (std::string_view(name).substr(name.size() - TempFileSuffix.size()) != TempFileSuffix) continue;
    std::error_code rm;
    if (fs::remove(it->path(), rm)) ++removed;
  }
  return removed;
}

}  // namespace qen
