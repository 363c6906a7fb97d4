// Copies a folder into place as an installation does: one run
// (TInstallRun) whose one step is CopyDirectory, journal and all, under the
// system root QEN_SYSTEM_ROOT names. The benchmark runs it as a process of
// its own, like cp. Before it ends it prints how many flushes it asked the
// system for, counted here: this program's own fsync, fdatasync, syncfs and
// sync stand in front of the C library's for every part of it.
// Usage: qen_install_copy <source-folder> <target-folder>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "wizard/installation/InstallRun.h"

namespace {
std::atomic<long> GFsync{0}, GFdatasync{0}, GSyncfs{0}, GSync{0};
}  // namespace

extern "C" {
int fsync(int fd) {
  ++GFsync;
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
int fdatasync(int fd) {
  ++GFdatasync;
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
int syncfs(int fd) {
  ++GSyncfs;
  return static_cast<int>(::syscall(SYS_syncfs, fd));
}
void sync() {
  ++GSync;
  ::syscall(SYS_sync);
}
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qen_install_copy <source-folder> <target-folder>\n");
    return 2;
  }
  try {
    qen::TInstallRun run("de Prueba", "Bench", nullptr, false);
    run.Execute({{"Copiando archivos...", [&] { run.CopyDirectory(argv[1], argv[2]); }}});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("flushes: fsync %ld fdatasync %ld syncfs %ld sync %ld\n", GFsync.load(), GFdatasync.load(),
              GSyncfs.load(), GSync.load());
  return 0;
}
