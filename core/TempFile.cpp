/*
 * Makes sure a target file is replaced whole or not at all. TempFile owns one temporary file
 * created beside its resolved target and writes through its descriptor; Keep() flushes that file,
 * sets the kept mode and renames it over the target, while Discard() or the destructor unlinks it.
 * TempFileBatch does the same for many files, with one open at a time. It records each
 * temporary/target pair in FFiles, and its Keep() flushes each file system once, renames the files
 * in creation order, then flushes each folder. Both classes use ResolveTarget to choose the file
 * really replaced and ProcessUmask to choose a new file's mode, and RemoveStaleTempFiles finds
 * leftovers by the same "<name>.XXXXXX" + TempFileSuffix pattern.
 */
#include "core/TempFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_map>

#include "core/DiskFlush.h"

namespace qen {
namespace fs = std::filesystem;

namespace {

// err is a parameter so callers can pass the errno they saved right after the failing call, before
// other calls overwrite it.
std::string Describe(const std::string& what, const fs::path& path, int err) {
  return what + " \"" + path.string() + "\": " + std::strerror(err);
}

// A link at the target is followed only inside a folder that the running
// user owns and nobody else may write.
fs::path ResolveTarget(const fs::path& target) {
  struct stat st {};
  // lstat sees the link itself; a missing target or one that is not a link comes back unchanged,
  // and the caller creates or replaces it.
  if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
  // A bare name such as "a.txt" has no parent, so the current folder is the one checked.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0)
    throw ETempFileError(Describe("Cannot inspect the folder of", target, errno));
  // Example: a folder of mode 0755 owned by the effective user passes; a group-writable 0775
  // folder, or another owner, makes the link refused wherever it points.
  if (dir.st_uid != ::geteuid() || (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    throw ETempFileError("Refusing to write through the symbolic link \"" + target.string() +
                         "\": its folder belongs to another user or others may write it");
  std::error_code ec;
  fs::path dest = fs::read_symlink(target, ec);
  if (ec) throw ETempFileError(Describe("Cannot read the symbolic link", target, ec.value()));
  // A relative destination is read from the link's folder: "data/x" in "/home/u" becomes
  // "/home/u/data/x".
  if (dest.is_relative()) dest = folder / dest;
  // A chain of links is resolved one step at a time under the same rule.
  static thread_local int depth = 0;
  // depth is the nesting of this call on the current thread; at 8 the chain is refused, which also
  // ends a loop of links. Both exits below decrement it so the caller sees its own depth again.
  if (depth >= 8) throw ETempFileError("Too many symbolic links at \"" + target.string() + "\"");
  ++depth;
  try {
    // The destination is resolved the same way, so a further link must pass the folder rule of its
    // own folder.
    fs::path resolved = ResolveTarget(dest.lexically_normal());
    --depth;
    return resolved;
  } catch (...) {
    --depth;
    throw;
  }
}

}  // namespace

unsigned ProcessUmask() noexcept {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return UnknownUmask;
  // The mask is on the second line ("Umask:\t0022"), well within the first
  // few KiB.
  char text[4096];
  size_t size = 0;
  // Reads until end of file or a full buffer, keeping one byte for the terminator; EINTR is
  // retried.
  while (size < sizeof text - 1) {
    const ssize_t n = ::read(fd, text + size, sizeof text - 1 - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += static_cast<size_t>(n);
  }
  ::close(fd);
  text[size] = '\0';
  // The leading newline makes the match start a line.
  const char* line = std::strstr(text, "\nUmask:");
  if (!line) return UnknownUmask;
  const char* digits = line + std::strlen("\nUmask:");
  char* end = nullptr;
  // strtoul skips the tab and reads octal, so "\t0022" gives 0022. The number must end at the
  // newline and be at most 0777; any other text yields UnknownUmask.
  const unsigned long mask = std::strtoul(digits, &end, 8);
  if (end == digits || *end != '\n' || mask > 0777) return UnknownUmask;
  return static_cast<unsigned>(mask);
}

TempFile::TempFile(fs::path target, unsigned mode) {
  // The target is resolved first so both the kept mode and the temporary's folder belong to the
  // file actually replaced, which keeps the rename within one folder.
  FTarget = ResolveTarget(target);
  struct stat st {};
  // An existing file keeps all 07777 bits; a new one takes mode less the umask, e.g. 0666 with
  // umask 022 gives 0644. The mode is applied only in Keep().
  if (::stat(FTarget.c_str(), &st) == 0)
    FMode = st.st_mode & 07777;
  else
    FMode = mode & ~ProcessUmask();
  std::string tmpl = FTarget.string() + ".XXXXXX" + std::string(TempFileSuffix);
  // mkostemps fills the six X that come right before the suffix, whose length it is told, and
  // creates the file exclusively.
  FFd = ::mkostemps(tmpl.data(), static_cast<int>(TempFileSuffix.size()), O_CLOEXEC);
  if (FFd < 0) throw ETempFileError(Describe("Cannot create a temporary file for", FTarget, errno));
  // FTemp is set only once the file exists, so Discard never unlinks a name it did not create.
  FTemp = tmpl;
}

TempFile::~TempFile() { Discard(); }

void TempFile::Write(const void* data, std::size_t size) {
  if (FFd < 0) throw ETempFileError("Write to a closed temporary file for \"" + FTarget.string() + "\"");
  auto p = static_cast<const char*>(data);
  while (size > 0) {
    // write may accept fewer bytes than asked, so the loop continues from where it stopped.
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
  // FFd is cleared before close, so a failing close is not retried by Discard, and Keep then
  // reopens the file by path.
  FFd = -1;
  if (::close(fd) != 0) throw ETempFileError(Describe("Cannot write", FTarget, errno));
}

void TempFile::Keep() {
  if (FDone) throw ETempFileError("The temporary file for \"" + FTarget.string() + "\" is already finished");
  int fd = FFd;
  bool reopened = false;
  if (fd < 0) {
    // After an early Close() the file is reopened read-only just to flush it and set its mode.
    fd = ::open(FTemp.c_str(), O_RDONLY | O_CLOEXEC);
    reopened = true;
    if (fd < 0) throw ETempFileError(Describe("Cannot reopen the temporary file for", FTarget, errno));
  }
  // The flush comes before the rename so the target name never points at data still in memory.
  // errno is saved before the reopened descriptor is closed.
  const bool ok = ::fsync(fd) == 0 && ::fchmod(fd, FMode) == 0;
  const int err = errno;
  if (reopened) ::close(fd);
  if (!ok) throw ETempFileError(Describe("Cannot write", FTarget, err));
  Close();
  if (::rename(FTemp.c_str(), FTarget.c_str()) != 0)
    throw ETempFileError(Describe("Cannot replace", FTarget, errno));
  // FDone is set only after a successful rename; if anything earlier throws, the destructor still
  // removes the temporary file.
  FDone = true;
}

void TempFile::Discard() noexcept {
  // After Keep, FTemp names the renamed target, so the FDone check keeps Discard from unlinking
  // the new file.
  if (FDone) return;
  FDone = true;
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  if (!FTemp.empty()) ::unlink(FTemp.c_str());
}

void WriteFileAtomically(const fs::path& target, std::string_view content, unsigned mode) {
  // If Write or Keep throws, the destructor discards the temporary file and the target stays as it
  // was.
  TempFile file(target, mode);
  file.Write(content);
  file.Keep();
}

int RemoveStaleTempFiles(const fs::path& target) noexcept {
  try {
    // A target without a folder has an empty parent, which the overload reads as ".".
    return RemoveStaleTempFiles(target.parent_path(), {target.filename().string()});
  } catch (...) {  // no memory for the name
    return 0;
  }
}

int RemoveStaleTempFiles(const fs::path& folder, const std::unordered_set<std::string>& names) noexcept {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return 0;
  // "<name>.XXXXXX" + TempFileSuffix
  const size_t extra = 7 + TempFileSuffix.size();
  int removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    // name.size() <= extra skips names whose prefix would be empty. The random characters
    // themselves are not checked.
    if (name.size() <= extra || name.substr(name.size() - TempFileSuffix.size()) != TempFileSuffix ||
        name[name.size() - extra] != '.')
      continue;
    if (names.count(std::string(name.substr(0, name.size() - extra))) == 0) continue;
    // unlinkat works relative to the folder being read; a failed removal is skipped and not
    // counted.
    if (::unlinkat(::dirfd(dir), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

TempFileBatch::TempFileBatch() : FUmask(ProcessUmask()) {
  // The umask is read once per batch. The seed comes from getrandom, or from the process id when
  // that fails; collisions are still caught by O_EXCL in Create.
  if (::getrandom(&FRandom, sizeof FRandom, 0) != sizeof FRandom) FRandom = static_cast<uint64_t>(::getpid()) << 32;
}

TempFileBatch::~TempFileBatch() {
  if (FOpen >= 0) ::close(FOpen);
  // Entries from FRenamed on were never renamed, so only their temporary files are removed.
  for (size_t i = FRenamed; i < FFiles.size(); ++i) ::unlink(FFiles[i].Temp.c_str());
}

int TempFileBatch::Create(const fs::path& target, unsigned mode, bool inNewFolder) {
  if (FOpen >= 0) throw ETempFileError("A temporary file is still open before \"" + target.string() + "\"");
  // A new target is most of a copy's: nothing to follow, its mode given at
  // once; a file that is there (or a link) is looked at as TempFile does.
  struct stat st {};
  // With inNewFolder nothing is looked at. "there" is also true for a link, which ResolveTarget
  // then follows.
  const bool there = !inNewFolder && ::lstat(target.c_str(), &st) == 0;
  const fs::path resolved = there ? ResolveTarget(target) : target;
  const bool replaced = there && ::stat(resolved.c_str(), &st) == 0;
  // A replaced file keeps its bits; a new one gets mode less the batch's umask, e.g. 0644 with
  // UnknownUmask 077 gives 0600.
  const unsigned final = replaced ? st.st_mode & 07777 : mode & 07777 & ~FUmask;
  // The name mkostemps would give, "<target>.XXXXXX" + TempFileSuffix,
  // without asking the system for random bytes each file.
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string temp = resolved.string() + ".XXXXXX" + std::string(TempFileSuffix);
  // Example: "/d/f" gives "/d/f.XXXXXX.qen-tmp" of 19 characters, and at = 19 - 8 - 6 = 5, the
  // first X.
  const size_t at = temp.size() - TempFileSuffix.size() - 6;
  int fd = -1;
  // Up to 100 names are tried; only EEXIST moves on to the next name, and any other error ends the
  // loop.
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    // splitmix64
    uint64_t z = (FRandom += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    // Six base-62 digits of z, lowest first.
    for (size_t i = 0; i < 6; ++i, z /= 62) temp[at + i] = kLetters[z % 62];
    // A new file is created with its final mode, which the umask does not narrow further because
    // final already excludes it. A replaced target's copy starts at 0600 and gets its mode in
    // Close.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replaced ? 0600 : final);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw ETempFileError(Describe("Cannot create a temporary file for", resolved, errno));
  // Pushed only after a successful open, so FFiles.back() is always the open file. Chmod is set
  // exactly for replaced targets.
  FFiles.push_back({std::move(temp), resolved.string(), final, replaced});
  FOpen = fd;
  return fd;
}

void TempFileBatch::Close() {
  if (FOpen < 0) return;
  const int fd = FOpen;
  FOpen = -1;
  const File& file = FFiles.back();
  // A new file was created with its mode; a replaced one takes its target's.
  const bool ok = !file.Chmod || ::fchmod(fd, file.Mode) == 0;
  const int err = errno;
  if (::close(fd) != 0 || !ok) throw ETempFileError(Describe("Cannot write", file.Target, ok ? errno : err));
}

void TempFileBatch::SetMode(unsigned mode) {
  // Only a file not yet renamed may get a mode. The mode is applied by a later Close, so it has no
  // effect once the file is closed.
  if (FFiles.size() <= FRenamed) throw ETempFileError("No temporary file to give a mode to");
  FFiles.back().Mode = mode & 07777;
  FFiles.back().Chmod = true;
}

void TempFileBatch::Discard() noexcept {
  // Only the last created, not yet renamed file is removed. Popping it keeps it out of Keep and
  // out of the destructor.
  if (FFiles.size() <= FRenamed) return;
  if (FOpen >= 0) ::close(FOpen);
  FOpen = -1;
  ::unlink(FFiles.back().Temp.c_str());
  FFiles.pop_back();
}

void TempFileBatch::Keep() {
  // Close first, so the last file gets its mode before the flush.
  Close();
  // Its flushes, with the renames between them, wait for the disk.
  const TFlushing flushing;
  // The folders written into, each with its file system.
  std::unordered_map<std::string, dev_t> folders;
  // Together these flush each file system once, however many folders share it: three folders on
  // one device cost one syncfs.
  std::unordered_set<dev_t> flushed;
  for (const File& file : FFiles) {
    const std::string folder = fs::path(file.Target).parent_path().string();
    if (folders.count(folder)) continue;
    // An empty parent means a bare file name, so the current folder is opened.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    bool ok = fd >= 0 && ::fstat(fd, &st) == 0;
    // One flush of a file system makes every file written there durable.
    if (ok && flushed.insert(st.st_dev).second) ok = ::syncfs(fd) == 0;
    const int err = errno;
    if (fd >= 0) ::close(fd);
    if (!ok) throw ETempFileError(Describe("Cannot write the files copied into", folder, err));
    folders.emplace(folder, st.st_dev);
  }
  // FRenamed advances with each rename. On a throw it marks the first file not renamed; files
  // before it are already in place, and the destructor removes the rest.
  for (; FRenamed < FFiles.size(); ++FRenamed) {
    const File& file = FFiles[FRenamed];
    if (::rename(file.Temp.c_str(), file.Target.c_str()) != 0)
      throw ETempFileError(Describe("Cannot replace", file.Target, errno));
  }
  // Each folder is flushed once, after every rename, so the new names themselves survive a crash.
  for (const auto& entry : folders) {
    const std::string& folder = entry.first;
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fsync(fd) == 0;
    const int err = errno;
    if (fd >= 0) ::close(fd);
    if (!ok) throw ETempFileError(Describe("Cannot flush the folder", folder, err));
  }
}

}  // namespace qen
