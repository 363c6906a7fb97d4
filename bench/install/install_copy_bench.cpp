// A module's files copied into place: N small files (4,000 of 1 to 8 KiB
// unless the first argument says otherwise, in 40 folders) copied by
// qen_install_copy (one installation run whose step is
// TInstallRun::CopyDirectory, journal and all) and by cp, both as whole
// processes, alternated (bench/support/ProcessBench.h):
//
//  - a fresh copy: into a new folder, against `cp -r`;
//  - a reinstallation: over an earlier version of every file (other
//    contents, the same names and modes), against `cp -rT`, which writes
//    each file over the old one in place;
//  - the undo of a reinstallation killed once every file of it was in
//    place, before its folders were flushed and its journal closed
//    (qen_install_copy stops itself after its last rename into the target;
//    the benchmark counts the files replaced, then kills it): the wizard's
//    next start (qen_install_copy --undo), which puts every one of them
//    back, against the reinstallation's own copy, as the undo's time is
//    read as a share of the copy's, and against `cp -rT` of the same tree,
//    for reference.
//
// The installation's copy makes its files durable before it ends; cp does
// not, so cp's side flushes its own folder's file system (syncfs), timed,
// as ours does. Before every run the output folder is made again (removed,
// or the earlier version copied into place; for the undo, the killed copy
// run) and the disks flushed, untimed. After every run, warm-up included,
// the output is compared with what it must hold: every folder and file by
// name, mode and whole content; ours must also have left no journal.
// qen_install_copy counts the flushes it asked for (its fsync, fdatasync,
// syncfs and sync).
// Goals: the copies within 1.5x of cp, the undo within the copy's time.
//
//   qen_install_copy_bench [files] [pairs] [work-folder] [copier]
//
// The work folder (default: a new one in the temporary folder, removed at
// the end) should be on the disk the wizard installs to; the copier
// (default: qen_install_copy beside this program) lets another build of it
// be measured against the same files.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/Digest.h"
#include "support/ProcessBench.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 40;

// The files of a module's package; AVersion gives other contents under the
// same names and modes.
void MakeSource(const fs::path& root, int files, unsigned version) {
  std::mt19937 random(20261216 + version);
  for (int i = 0; i < kFolders; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "carpeta%02d", i);
    fs::create_directories(root / name);
  }
  for (int i = 0; i < files; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "carpeta%02d/archivo%05d.txt", i % kFolders, i);
    std::ofstream out(root / name, std::ios::binary);
    out << qen::bench::VariedText(random, 1024 + random() % (7 * 1024 + 1));
    if (!out) throw std::runtime_error("cannot write " + (root / name).string());
    // Some programs among the files, whose mode the copy keeps.
    if (i % 10 == 0) fs::permissions(root / name, fs::perms(0755));
  }
}

// Every folder and file below root, in name order: relative path, mode and
// content, folded into one digest.
qen::bench::Contents Tree(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) names.push_back(fs::relative(e.path(), root).string());
  std::sort(names.begin(), names.end());
  qen::bench::Digest digest;
  qen::bench::Contents out;
  out.unit = "entries";
  std::vector<char> buffer(1 << 16);
  for (const std::string& name : names) {
    const fs::path path = root / name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot inspect " + path.string());
    digest.Add(name);
    digest.Add(std::to_string(st.st_mode));
    ++out.count;
    if (!S_ISREG(st.st_mode)) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot read " + path.string());
    ssize_t got;
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) digest.Add({buffer.data(), static_cast<size_t>(got)});
    ::close(fd);
    if (got < 0) throw std::runtime_error("cannot read " + path.string());
  }
  out.digest = digest.Value();
  return out;
}

// Flushes the file system of folder, as the installation's copy flushes
// its own before it ends.
void FlushFileSystemOf(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::syncfs(fd) != 0) throw std::runtime_error("cannot flush " + folder.string());
  ::close(fd);
}

// The inode of every file below root, by relative path.
std::map<std::string, ino_t> Inodes(const fs::path& root) {
  std::map<std::string, ino_t> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) != 0) throw std::runtime_error("cannot inspect " + e.path().string());
    if (S_ISREG(st.st_mode)) out.emplace(fs::relative(e.path(), root).string(), st.st_ino);
  }
  return out;
}

// How many files of root are no longer the file they were in `before` (a
// rename put another in place); raises on a file that was not there.
int Replaced(const fs::path& root, const std::map<std::string, ino_t>& before) {
  int replaced = 0;
  for (const auto& [name, inode] : Inodes(root)) {
    const auto was = before.find(name);
    if (was == before.end()) throw std::runtime_error("the killed copy left " + name + " beside the files in place");
    if (was->second != inode) ++replaced;
  }
  return replaced;
}

void WaitFor(pid_t pid, int& status, int options) {
  while (::waitpid(pid, &status, options) < 0)
    if (errno != EINTR) throw std::runtime_error(std::string("cannot wait for the copier: ") + std::strerror(errno));
}

// Runs the copier with extra environment, untimed, until it stops itself
// (QEN_BENCH_STOP_AFTER_PLACED); then `atStop` looks at what it left, and the
// copier is killed where it stands.
void RunUntilStopped(std::vector<std::string> argv, const std::vector<std::string>& extraEnv,
                     const std::function<void()>& atStop) {
  std::vector<std::string> env = qen::bench::ChildEnvironment(extraEnv);
  std::vector<char*> args, envp;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  WaitFor(pid, status, WUNTRACED);
  if (!WIFSTOPPED(status)) throw std::runtime_error(argv[0] + " was to stop once its files were in place and ended");
  try {
    atStop();
  } catch (...) {
    ::kill(pid, SIGKILL);
    WaitFor(pid, status, 0);
    throw;
  }
  ::kill(pid, SIGKILL);
  WaitFor(pid, status, 0);
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) throw std::runtime_error(argv[0] + " outlived its kill");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const auto [files, pairs, work, ownWork, copier] =
        qen::bench::ParseManyFilesArgs(argc, argv, "qen-install-copy", "qen_install_copy");
    const fs::path source = fs::path(work) / "source" / "paquete";
    const fs::path earlier = fs::path(work) / "earlier" / "paquete";
    const fs::path ours = fs::path(work) / "qen" / "paquete", theirs = fs::path(work) / "cp" / "paquete";
    const fs::path systemRoot = fs::path(work) / "root";
    const fs::path journals = systemRoot / "ProgramData" / "QEN" / "InstallJournal";
    fs::remove_all(source);
    fs::remove_all(earlier);
    MakeSource(source, files, 2);
    MakeSource(earlier, files, 1);
    fs::create_directories(journals);
    fs::permissions(journals, fs::perms(0700));
    const qen::bench::Contents expected = Tree(source), before = Tree(earlier);
    std::printf("source: %d files of 1-8 KiB in %d folders; %s; work folder %s; copier %s\n", files, kFolders,
                expected.Text().c_str(), work.c_str(), copier.c_str());
    const std::string rootEnv = "QEN_SYSTEM_ROOT=" + systemRoot.string();
    // The timed copies run whole, whatever stop was exported.
    const std::string runsWhole = "QEN_BENCH_STOP_AFTER_PLACED=";

    // The output folder made anew before each run, untimed: none, or the
    // earlier version in place.
    const auto removed = [](const fs::path& out) {
      return [out] {
        fs::remove_all(out.parent_path());
        fs::create_directories(out.parent_path());
        ::sync();
      };
    };
    const auto earlierInPlace = [&](const fs::path& out) {
      return [&earlier, out] {
        fs::remove_all(out.parent_path());
        fs::create_directories(out.parent_path());
        fs::copy(earlier, out, fs::copy_options::recursive);
        ::sync();
      };
    };
    const auto holds = [](const fs::path& out, const qen::bench::Contents& want) {
      return [out, &want] { qen::bench::ExpectSameContents(out.string(), Tree(out), want); };
    };
    const auto noJournal = [&journals] {
      if (!fs::is_empty(journals)) throw std::runtime_error("a journal was left in " + journals.string());
    };
    const fs::path flushesFile = fs::path(work) / "flushes.txt";
    std::string copyFlushes, undoFlushes;
    qen::bench::ProcessRun qen;
    qen.argv = {copier, source.string(), ours.string()};
    qen.extraEnv = {rootEnv, runsWhole};
    qen.stdoutFile = flushesFile.string();
    qen.check = [&, same = holds(ours, expected)] {
      same();
      noJournal();
      copyFlushes = qen::bench::ReadWholeFile(flushesFile);
    };
    qen::bench::ProcessRun cp;
    cp.finish = [&theirs] { FlushFileSystemOf(theirs.parent_path()); };
    cp.check = holds(theirs, expected);

    qen.before = removed(ours);
    cp.argv = {"cp", "-r", source.string(), theirs.string()};
    cp.before = removed(theirs);
    qen::bench::CompareProcesses("fresh copy", qen, cp, pairs, 1.5);
    std::printf("  ours asked for %s", copyFlushes.c_str());

    qen.before = earlierInPlace(ours);
    cp.argv = {"cp", "-rT", source.string(), theirs.string()};
    cp.before = earlierInPlace(theirs);
    qen::bench::CompareProcesses("reinstall", qen, cp, pairs, 1.5);
    std::printf("  ours asked for %s", copyFlushes.c_str());

    // The reinstallation killed with every file in place: the copier stops
    // itself after its last rename into the target, and is killed there once
    // the files it replaced are counted. Each undo must put every one back.
    int replacedMin = files + 1, replacedMax = -1;
    qen::bench::ProcessRun undo;
    undo.argv = {copier, "--undo"};
    undo.extraEnv = {rootEnv, runsWhole};
    undo.stdoutFile = (fs::path(work) / "undo-flushes.txt").string();
    undo.before = [&, inPlace = earlierInPlace(ours)] {
      inPlace();
      const std::map<std::string, ino_t> earlierFiles = Inodes(ours);
      RunUntilStopped({copier, source.string(), ours.string()},
                      {rootEnv, "QEN_BENCH_STOP_AFTER_PLACED=" + std::to_string(files)}, [&] {
                        const int replaced = Replaced(ours, earlierFiles);
                        if (replaced != files)
                          throw std::runtime_error("the copier stopped with " + std::to_string(replaced) + " of " +
                                                   std::to_string(files) + " files in place");
                        replacedMin = std::min(replacedMin, replaced);
                        replacedMax = std::max(replacedMax, replaced);
                      });
      if (fs::is_empty(journals)) throw std::runtime_error("the killed copy left no journal to undo");
      ::sync();
    };
    undo.check = [&, same = holds(ours, before)] {
      same();
      noJournal();
      undoFlushes = qen::bench::ReadWholeFile(undo.stdoutFile);
    };
    qen::bench::CompareProcesses("undo of a kill", undo, qen, pairs, 1.0);
    std::printf("  the undo asked for %s", undoFlushes.c_str());
    // The same undo against cp -rT writing the same files over the earlier
    // version, with the same flush as in the reinstallation's comparison.
    qen::bench::CompareProcesses("undo vs cp -rT", undo, cp, pairs, 0);
    std::printf("  the undo asked for %s", undoFlushes.c_str());
    std::printf("  every undo put back %d-%d files: the copy was killed with all %d in place, its folders not yet "
                "flushed nor its journal closed\n",
                replacedMin, replacedMax, files);
    std::printf("output: every run left the expected folders, files, modes and contents, and no journal\n");
    std::printf("cp asked for no flush; its side's one syncfs is the benchmark's\n");
    if (ownWork) fs::remove_all(work);
    return qen::bench::RunGoals().Verdict();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return qen::bench::kExitFailed;
  }
}
