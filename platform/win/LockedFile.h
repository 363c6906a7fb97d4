// A data file shared by several processes: every access holds an flock on the
// file's folder, and every change is written to a temporary file in the same
// folder and renamed over the old one (core/TempFile.h), so a reader never
// sees half a file; a temporary left by an interrupted write is removed at
// the next update.
//
// The lock is the folder's own, not a companion file's: nothing is left
// beside the file (the folders are the user's: Program Files, the registry's
// and the service table's), every process that names the file, by whatever
// path, takes the same lock, and the rename never replaces what is locked.
// Writers of other files in the same folder wait for each other too; each
// access is short. A callback must not access another LockedFile of the
// same folder: the second lock would wait for the first.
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

  // Removes, under the exclusive lock, the temporary files a write cut off
  // by force left beside the file; nothing when its folder is not there.
  // Never raises (what cannot be removed stays for the next update).
  void RemoveInterruptedWrites() noexcept;

private:
  std::string FPath;
};

}  // namespace qen::win
