// INI files of the installed programs, with the Windows profile semantics the
// programs expect: sections and keys matched without regard to case, other
// sections and keys kept, new sections added in the order of their first key
// and new keys in the order written. Text is Windows-1252 on disk.
//
// Every write is saved at once, through a unique temporary file renamed over
// the old one, so a failed write never leaves a half-written file; the
// read-modify-write holds the file's lock (win::LockedFile), so
// writers of different keys, in threads or processes, never lose each
// other's change. A file that holds a password is readable by its owner only.
#pragma once

#include <string>

namespace qen {

class TIniFile {
public:
  // Opens (or, on the first write, creates) the file at `path`.
  explicit TIniFile(std::string path);

  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  // Creates the file empty when it does not exist.
  void Create();
  // Raises EWarningException for a value with a line break (it would add
  // lines the programs read as other keys) and EInOutError when the file
  // cannot be written.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);

  const std::string& FileName() const { return FPath; }

private:
  std::string FPath;
};

// Whether a key's name says it holds a secret (IsSecretKeyName).
bool IsPasswordKey(const std::string& key);

}  // namespace qen
