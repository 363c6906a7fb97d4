#include "platform/win/LockedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/Exception.h"
#include "core/TempFile.h"

namespace qen::win {

namespace {

std::string SysError(int err) { return std::strerror(err); }

// The folder a file's lock is taken on.
std::string FolderOf(const std::string& path) {
  const auto parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// Owns an open descriptor of a folder with an flock on it. A shared lock
// that cannot be had because the folder may not be listed (mode --x) is
// done without: the file is only ever replaced whole, so a reader still
// sees a whole file.
class FolderLockGuard {
public:
  FolderLockGuard(const std::string& folder, bool exclusive) {
    FFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FFd < 0 && !exclusive && errno == EACCES) return;
    if (FFd < 0) throw EInOutError("Opening the folder " + folder + " to lock it: " + SysError(errno));
    int rc;
    do {
      rc = ::flock(FFd, exclusive ? LOCK_EX : LOCK_SH);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const int err = errno;
      ::close(FFd);
      throw EInOutError("Locking the folder " + folder + ": " + SysError(err));
    }
  }
  ~FolderLockGuard() {
    if (FFd < 0) return;
    ::flock(FFd, LOCK_UN);
    ::close(FFd);
  }
  FolderLockGuard(const FolderLockGuard&) = delete;
  FolderLockGuard& operator=(const FolderLockGuard&) = delete;

private:
  int FFd = -1;
};

std::optional<std::string> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) return std::nullopt;
    throw EInOutError("Reading " + path + ": " + SysError(errno));
  }
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) throw EInOutError("Reading " + path + ": read error");
  return s.str();
}

void EnsureParent(const std::string& path) {
  const auto parent = std::filesystem::path(path).parent_path();
  if (parent.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) throw EInOutError("Creating the folder " + parent.string() + ": " + ec.message());
}

}  // namespace

LockedFile::LockedFile(std::string path) : FPath(std::move(path)) {}

void LockedFile::Read(const std::function<void(const std::optional<std::string>&)>& fn) const {
  std::error_code ec;
  if (!std::filesystem::exists(FolderOf(FPath), ec) && !ec) {
    fn(std::nullopt);
    return;
  }
  FolderLockGuard lock(FolderOf(FPath), false);
  fn(ReadWhole(FPath));
}

void LockedFile::Update(
    const std::function<std::optional<std::string>(const std::optional<std::string>&)>& fn) {
  EnsureParent(FPath);
  FolderLockGuard lock(FolderOf(FPath), true);
  // Under the exclusive lock no other writer is busy, so any temporary
  // beside the file was left by a write that was interrupted.
  qen::RemoveStaleTempFiles(FPath);
  const auto next = fn(ReadWhole(FPath));
  if (next) qen::WriteFileAtomically(FPath, *next);
}

void LockedFile::RemoveInterruptedWrites() noexcept {
  std::error_code ec;
  if (!std::filesystem::is_directory(FolderOf(FPath), ec)) return;
  try {
    FolderLockGuard lock(FolderOf(FPath), true);
    qen::RemoveStaleTempFiles(FPath);
  } catch (const std::exception&) {
    // A folder that cannot be locked now is tidied by the next update.
  }
}

}  // namespace qen::win
