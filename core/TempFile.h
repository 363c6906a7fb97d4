// The one way to write a file that must never be left half-written: the data
// goes to a unique temporary file beside the target, which Keep() renames
// over the target once complete and Discard() (or the destructor) removes.
//
//  - The replaced file's permission bits are kept (a 0600 file stays 0600);
//    a new file gets the mode asked for, less the process umask.
//  - A symbolic link at the target is followed, so the file it points to is
//    replaced and the link stays, but only when the link's folder belongs to
//    the running user and others cannot write it; elsewhere such a link is
//    refused, because someone else could have placed it there.
//  - Temporary names end in TempFileSuffix, so an interrupted write can be
//    recognised and cleaned up (RemoveStaleTempFiles).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/Exception.h"

namespace qen {

QEN_DECLARE_EXCEPTION(ETempFileError, EInOutError)

// Every temporary name is "<target name>.<6 random characters>" + this.
inline constexpr std::string_view TempFileSuffix = ".qen-tmp";

class TempFile {
public:
  // Opens the temporary file; mode is the new file's mode when the target
  // does not exist yet. Raises ETempFileError naming the target.
  explicit TempFile(std::filesystem::path target, unsigned mode = 0644);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // The file finally written (the link's destination when target is a link).
  const std::filesystem::path& Target() const noexcept { return FTarget; }
  // The temporary file, for libraries that write to a path of their own;
  // they must have closed it before Keep().
  const std::filesystem::path& Path() const noexcept { return FTemp; }
  // The open descriptor (-1 once closed).
  int Descriptor() const noexcept { return FFd; }

  void Write(const void* data, std::size_t size);
  void Write(std::string_view data) { Write(data.data(), data.size()); }
  // Closes the descriptor early (for writers that reopen Path()).
  void Close();

  // Flushes to disk, gives the file its final mode and renames it over the
  // target. After it the object owns nothing.
  void Keep();
  // Removes the temporary file; the target is untouched. Never raises.
  void Discard() noexcept;

private:
  std::filesystem::path FTarget;
  std::filesystem::path FTemp;
  unsigned FMode = 0644;
  int FFd = -1;
  bool FDone = false;
};

// Many files, each written under its own temporary name (TempFile's) and
// put in place together: the writes of many small files that would each
// wait for the disk through a TempFile. Keep() makes every file durable
// with one flush of each file system (syncfs), renames each over its target
// in the order they were created, and flushes each folder once so the new
// names are durable. A failure before Keep(), or the object going without
// it, removes every temporary file and leaves the targets as they were.
// Targets follow TempFile's rules: a replaced file keeps its permission
// bits, a new one gets the mode asked for less the umask, and a link at the
// target is followed only in a folder of the running user that others
// cannot write.
class TempFileBatch {
public:
  TempFileBatch();
  ~TempFileBatch();
  TempFileBatch(const TempFileBatch&) = delete;
  TempFileBatch& operator=(const TempFileBatch&) = delete;

  // Opens the temporary file of target and answers its descriptor, which
  // stays this object's until Close(); one file is open at a time. Raises
  // ETempFileError naming the target. inNewFolder: target lies in a folder
  // the caller has just made, where nothing is yet, so it is not looked at.
  int Create(const std::filesystem::path& target, unsigned mode = 0644, bool inNewFolder = false);
  // Gives the file last created its final mode and closes it.
  void Close();
  // Makes mode the final mode of the file last created, whatever Create
  // chose (a file put back with the mode it had); before its Close().
  void SetMode(unsigned mode);
  // Removes the file last created, which stays out of Keep(). Never
  // raises.
  void Discard() noexcept;
  // Flushes, renames and flushes the folders, as above. Raises
  // ETempFileError naming the folder or file that failed; whatever was not
  // renamed yet is removed when the object goes.
  void Keep();

private:
  struct File {
    std::string Temp, Target;
    unsigned Mode;
    bool Chmod;  // created with another mode than its own
  };
  std::vector<File> FFiles;
  size_t FRenamed = 0;
  int FOpen = -1;
  unsigned FUmask;
  uint64_t FRandom = 0;  // the temporary names' random part
};

// What the process's file mode creation mask assumes where the system does
// not say (no /proc): new files are kept to their owner rather than given
// more than the real mask allows.
inline constexpr unsigned UnknownUmask = 077;

// The process's file mode creation mask, read without changing it (the
// "Umask:" line of /proc/self/status). Setting the mask to learn it, even
// for a moment, would give a file another thread creates meanwhile every
// permission. UnknownUmask when the system does not say.
unsigned ProcessUmask() noexcept;

// Replaces target with content through a TempFile.
void WriteFileAtomically(const std::filesystem::path& target, std::string_view content,
                         unsigned mode = 0644);

// Removes the temporary files an interrupted write left beside target
// (its own name followed by the random part and TempFileSuffix). Answers how
// many were removed; never raises.
int RemoveStaleTempFiles(const std::filesystem::path& target) noexcept;
// The same for every file of folder named in names, with one read of the
// folder.
int RemoveStaleTempFiles(const std::filesystem::path& folder, const std::unordered_set<std::string>& names) noexcept;

}  // namespace qen
