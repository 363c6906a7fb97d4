// A small file system of its own (tmpfs), mounted on a fresh folder for the
// object's lifetime, so that a test can fill a disk for real. Mounting needs
// root: elsewhere Mounted() is false and the test skips.
#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <string>

#include "support/TestFiles.h"

namespace qen::test {

class SmallDisk {
public:
  // options as tmpfs takes them: "size=2m", "size=2m,nr_inodes=16".
  explicit SmallDisk(const std::string& options) {
    FMounted = ::mount("tmpfs", FDir.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                       (options + ",mode=0700").c_str()) == 0;
  }
  ~SmallDisk() {
    if (FMounted) ::umount2(FDir.path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const noexcept { return FMounted; }
  // Mounts it again read-only (or read-write): every write then fails with
  // EROFS. False when the system refused (a file still open for writing).
  bool SetReadOnly(bool readOnly) {
    return FMounted && ::mount("tmpfs", FDir.path().c_str(), "tmpfs",
                               MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0), nullptr) == 0;
  }
  const std::filesystem::path& path() const noexcept { return FDir.path(); }

private:
  TempDir FDir{"qen-small-disk"};
  bool FMounted = false;
};

}  // namespace qen::test
