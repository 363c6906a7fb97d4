// A module's files copied into place: N small files (4,000 of 1 to 8 KiB
// unless the first argument says otherwise, in 40 folders) copied into a new
// folder by qen_install_copy (one installation run whose step is
// TInstallRun::CopyDirectory, journal and all) and by `cp -r` followed by
// `sync` (timed), both as whole processes, alternated
// (bench/support/ProcessBench.h). The installation's copy makes its files
// durable before it ends; cp does not, hence the sync on its side. Before
// every run the output folder is removed and the disks flushed, untimed.
// After every run, warm-up included, the copy is compared with the source:
// every folder and file by name, mode and whole content; ours must also
// have left no journal behind. Ours counts the flushes it asked for (its
// fsync, fdatasync, syncfs and sync); cp asks for none, and its side's one
// sync is the benchmark's.
// Goal: within 1.5x of cp -r and sync.
//
//   qen_install_copy_bench [files] [pairs] [work-folder] [copier]
//
// The work folder (default: a new one in the temporary folder, removed at
// the end) should be on the disk the wizard installs to; the copier
// (default: qen_install_copy beside this program) lets another build of it
// be measured against the same files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/Digest.h"
#include "support/ProcessBench.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 40;

void MakeSource(const fs::path& root, int files) {
  std::mt19937 random(20261216);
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

}  // namespace

int main(int argc, char** argv) {
  try {
    const auto [files, pairs, work, ownWork, copier] = qen::bench::ParseManyFilesArgs(argc, argv, "qen-install-copy", "qen_install_copy");
    const fs::path source = fs::path(work) / "source" / "paquete";
    const fs::path ours = fs::path(work) / "qen" / "paquete", theirs = fs::path(work) / "cp" / "paquete";
    const fs::path systemRoot = fs::path(work) / "root";
    const fs::path journals = systemRoot / "ProgramData" / "QEN" / "InstallJournal";
    fs::remove_all(source);
    MakeSource(source, files);
    fs::create_directories(journals);
    fs::permissions(journals, fs::perms(0700));
    const qen::bench::Contents expected = Tree(source);
    std::printf("source: %d files of 1-8 KiB in %d folders; %s; work folder %s; copier %s\n", files, kFolders,
                expected.Text().c_str(), work.c_str(), copier.c_str());

    auto clean = [](const fs::path& out) {
      return [out] {
        fs::remove_all(out.parent_path());
        fs::create_directories(out.parent_path());
        ::sync();
      };
    };
    auto sameAsSource = [&expected](const fs::path& out) {
      return [&expected, out] { qen::bench::ExpectSameContents(out.string(), Tree(out), expected); };
    };
    const fs::path flushes = fs::path(work) / "flushes.txt";
    std::string ourFlushes;
    qen::bench::ProcessRun qen;
    qen.argv = {copier, source.string(), ours.string()};
    qen.extraEnv = {"QEN_SYSTEM_ROOT=" + systemRoot.string()};
    qen.stdoutFile = flushes.string();
    qen.before = clean(ours);
    qen.check = [&, same = sameAsSource(ours)] {
      same();
      if (!fs::is_empty(journals)) throw std::runtime_error("the run left its journal in " + journals.string());
      ourFlushes = qen::bench::ReadWholeFile(flushes);
    };
    qen::bench::ProcessRun tool;
    tool.argv = {"cp", "-r", source.string(), theirs.string()};
    // What the installation's copy does before it ends, timed.
    tool.finish = [] { ::sync(); };
    tool.before = clean(theirs);
    tool.check = sameAsSource(theirs);
    const double ratio = qen::bench::CompareProcesses("CopyDirectory", qen, tool, pairs, 1.5).ratio;
    std::printf("output: every run left the source's folders, files, modes and contents\n");
    std::printf("ours asked for %s", ourFlushes.c_str());
    std::printf("cp -r asked for none; its side's one sync is the benchmark's\n");
    if (ownWork) fs::remove_all(work);
    return ratio <= 1.5 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}
