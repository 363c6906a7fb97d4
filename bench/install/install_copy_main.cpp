// Copies a folder into place as an installation does: one run
// (TInstallRun) whose one step is CopyDirectory, journal and all, under the
// system root QEN_SYSTEM_ROOT names; or, with --undo, undoes what a run
// killed there left, as the wizard's next start does
// (UndoLeftInstallations). The benchmark runs it as a process of its own,
// like cp. Before it ends it prints how many flushes it asked the system
// for, counted here: this program's own fsync, fdatasync, syncfs and sync
// stand in front of the C library's for every part of it. With
// QEN_BENCH_STOP_AFTER_PLACED=n it stops itself (SIGSTOP) as soon as its
// n-th file is renamed into the target folder, before anything else
// happens, so that the benchmark can see what is in place and kill it
// there, as a crash would.
// Usage: qen_install_copy <source-folder> <target-folder>
//        qen_install_copy --undo
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wizard/installation/InstallJournal.h"
#include "wizard/installation/InstallRun.h"

namespace {
std::atomic<long> GFsync{0}, GFdatasync{0}, GSyncfs{0}, GSync{0}, GPlaced{0};
const long GStopAfterPlaced = [] {
  const char* at = std::getenv("QEN_BENCH_STOP_AFTER_PLACED");
  return at ? std::atol(at) : 0L;
}();
std::string GTargetFolder;  // "<target-folder>/"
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
int rename(const char* from, const char* to) noexcept {
  const int done = ::renameat(AT_FDCWD, from, AT_FDCWD, to);
  if (done == 0 && GStopAfterPlaced > 0 && !GTargetFolder.empty() &&
      std::strncmp(to, GTargetFolder.c_str(), GTargetFolder.size()) == 0 && ++GPlaced == GStopAfterPlaced)
    ::raise(SIGSTOP);
  return done;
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
      GTargetFolder = std::string(argv[2]) + "/";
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
