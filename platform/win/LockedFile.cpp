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

namespace qen::win {

namespace {

std::string SysError(int err) { return std::strerror(err); }

// Owns an open descriptor with an flock on it.
class FileLockGuard {
public:
  FileLockGuard(const std::string& lockPath, bool exclusive) {
    FFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (FFd < 0 && !exclusive && errno == EACCES)
      FFd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (FFd < 0)
      throw EInOutError("Opening the lock file " + lockPath + ": " + SysError(errno));
    int rc;
    do {
      rc = ::flock(FFd, exclusive ? LOCK_EX : LOCK_SH);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const int err = errno;
      ::close(FFd);
      throw EInOutError("Locking " + lockPath + ": " + SysError(err));
    }
  }
  ~FileLockGuard() {
    ::flock(FFd, LOCK_UN);
    ::close(FFd);
  }
  FileLockGuard(const FileLockGuard&) = delete;
  FileLockGuard& operator=(const FileLockGuard&) = delete;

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

void WriteFileAtomically(const std::string& path, const std::string& content, unsigned mode) {
  EnsureParent(path);
  std::string tmpl = path + ".XXXXXX";
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) throw EInOutError("Creating a temporary file beside " + path + ": " + SysError(errno));
  auto fail = [&](const std::string& what, int err) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    throw EInOutError(what + " " + path + ": " + SysError(err));
  };
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Writing", errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fchmod(fd, mode) != 0) fail("Setting the permissions of", errno);
  if (::fsync(fd) != 0) fail("Flushing", errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    throw EInOutError("Closing " + path + ": " + SysError(err));
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    throw EInOutError("Replacing " + path + ": " + SysError(err));
  }
}

LockedFile::LockedFile(std::string path) : FPath(std::move(path)) {}

void LockedFile::Read(const std::function<void(const std::optional<std::string>&)>& fn) const {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::path(FPath).parent_path(), ec) && !ec) {
    fn(std::nullopt);
    return;
  }
  FileLockGuard lock(FPath + ".lock", false);
  fn(ReadWhole(FPath));
}

void LockedFile::Update(
    const std::function<std::optional<std::string>(const std::optional<std::string>&)>& fn) {
  EnsureParent(FPath);
  FileLockGuard lock(FPath + ".lock", true);
  const auto next = fn(ReadWhole(FPath));
  if (next) WriteFileAtomically(FPath, *next);
}

}  // namespace qen::win
