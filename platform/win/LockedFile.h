// A data file shared by several processes: every access holds an flock on a
// companion ".lock" file, and every change is written to a temporary file in
// the same folder and renamed over the old one (core/TempFile.h), so a reader
// never sees half a file; a temporary left by an interrupted write is removed
// at the next update.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qen::win {

class LockedFile {
public:
  explicit LockedFile(std::string path);

  const std::string& Path() const noexcept { return FPath; }

  // Runs fn with the file's content (nullopt when the file does not exist)
  // under a shared lock.
  void Read(const std::function<void(const std::optional<std::string>&)>& fn) const;

  // Runs fn with the content under an exclusive lock; when fn returns a
  // value, it replaces the file before the lock is released. The folder is
  // created when missing.
  void Update(const std::function<std::optional<std::string>(const std::optional<std::string>&)>& fn);

private:
  std::string FPath;
};

}  // namespace qen::win
