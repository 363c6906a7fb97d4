// Copies a folder into place as an installation does: one run
// (TInstallRun) whose one step is CopyDirectory, journal and all, under the
// system root QEN_SYSTEM_ROOT names; or, with --undo, undoes what a run
// killed there left, as the wizard's next start does
// (UndoLeftInstallations). The benchmark runs it as a process of its own,
// like cp. Before it ends it prints how many flushes it asked the system
// for, counted here: this program's own fsync, fdatasync, syncfs and sync
// stand in front of the C library's for every part of it. With
// QEN_BENCH_KILL_AT_SYNCFS=n it kills itself (SIGKILL) at its n-th syncfs,
// as a batch of the copy is about to be flushed and renamed into place.
// Usage: qen_install_copy <source-folder> <target-folder>
//        qen_install_copy --undo
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wizard/installation/InstallJournal.h"
#include "wizard/installation/InstallRun.h"

namespace {
std::atomic<long> GFsync{0}, GFdatasync{0}, GSyncfs{0}, GSync{0};
const long GKillAtSyncfs = [] {
  const char* at = std::getenv("QEN_BENCH_KILL_AT_SYNCFS");
  return at ? std::atol(at) : 0L;
}();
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
  if (++GSyncfs == GKillAtSyncfs) ::raise(SIGKILL);
  return static_cast<int>(::syscall(SYS_syncfs, fd));
}
void sync() {
  ++GSync;
  ::syscall(SYS_sync);
}
}

int main(int argc, char** argv) {
  const bool undo = argc == 2 && std::strcmp(argv[1], "--undo") == 0;
  if (argc != 3 && !undo) {
    std::fprintf(stderr, "usage: qen_install_copy <source-folder> <target-folder>\n       qen_install_copy --undo\n");
    return 2;
  }
  try {
    if (undo) {
      const std::vector<qen::TLeftInstallation> found = qen::UndoLeftInstallations();
      if (found.size() != 1 || !qen::FullyUndone(found[0])) {
        std::fprintf(stderr, "%s\n", found.empty() ? "nothing to undo" : qen::LeftInstallationText(found[0]).c_str());
        return 1;
      }
    } else {
      qen::TInstallRun run("de Prueba", "Bench", nullptr, false);
      run.Execute({{"Copiando archivos...", [&] { run.CopyDirectory(argv[1], argv[2]); }}});
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("flushes: fsync %ld fdatasync %ld syncfs %ld sync %ld\n", GFsync.load(), GFdatasync.load(),
              GSyncfs.load(), GSync.load());
  return 0;
}
