// An archive of many small files (4,000 of 1 to 24 KiB unless the first
// argument says otherwise, in 40 folders, like the distribution's packages)
// unpacked whole by qen_zip_extract --all (TZipFileEx::ExtractAll) and by
// `unzip -q -o` followed by a flush of the output's file system (`syncfs`,
// timed), both as whole processes, alternated (bench/support/ProcessBench.h).
// ExtractAll makes its files durable before it ends; unzip does not, hence
// the flush on its side. Before every run the
// output folder is removed and the disks flushed, untimed, so neither side
// pays for the other's files. After the timed runs each side's output is
// compared with the other's, every file's whole content and the tree.
// Goal: within 1.5x of unzip followed by the flush.
//
//   qen_zip_many_bench [files] [pairs] [work-folder] [extractor]
//
// The work folder (default: a new one in the temporary folder, removed at
// the end) should be on the disk the wizard unpacks to; the extractor
// (default: qen_zip_extract beside this program) lets another build of it
// be measured against the same archive.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/ProcessBench.h"

namespace fs = std::filesystem;

namespace {

void MakeArchive(const fs::path& path, int files) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("cannot create " + path.string());
  std::mt19937 random(20261214);
  std::vector<std::string> contents;  // libzip reads the buffers at zip_close
  contents.reserve(static_cast<size_t>(files));
  for (int i = 0; i < files; ++i) {
    contents.push_back(qen::bench::VariedText(random, 1024 + random() % (23 * 1024 + 1)));
    char name[64];
    std::snprintf(name, sizeof name, "paquete/carpeta%02d/archivo%05d.txt", i % 40, i);
    zip_source_t* src = zip_source_buffer(z, contents.back().data(), contents.back().size(), 0);
    const zip_int64_t index = src ? zip_file_add(z, name, src, 0) : -1;
    if (index < 0 || zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6) != 0)
      throw std::runtime_error(std::string("cannot add ") + name + ": " + zip_strerror(z));
  }
  if (zip_close(z) != 0) throw std::runtime_error("cannot write " + path.string() + ": " + zip_strerror(z));
}

// Every entry below folder, by relative path: a file's content, or "/" for a folder.
std::map<std::string, std::string> Tree(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    tree[fs::relative(e.path(), folder).generic_string()] = e.is_directory() ? "/" : qen::bench::ReadWholeFile(e.path());
  return tree;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const auto [files, pairs, work, ownWork, extractor] = qen::bench::ParseManyFilesArgs(argc, argv, "qen-zip-many", "qen_zip_extract");
    const fs::path archive = fs::path(work) / "many.zip", ours = fs::path(work) / "qen", theirs = fs::path(work) / "unzip";

    // Made in a child, so that this launcher stays small.
    const pid_t maker = ::fork();
    if (maker == 0) {
      try {
        MakeArchive(archive, files);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        ::_exit(2);
      }
      ::_exit(0);
    }
    int status = 0;
    if (maker < 0 || ::waitpid(maker, &status, 0) != maker || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw std::runtime_error("cannot make the archive " + archive.string());
    std::printf("archive: %d files of 1-24 KiB, %.1f MiB; work folder %s; extractor %s\n", files,
                fs::file_size(archive) / 1048576.0, work.c_str(), extractor.c_str());
    auto clean = [](const fs::path& out) {
      return [out] {
        fs::remove_all(out);
        ::sync();
      };
    };
    // What unzip makes of the archive, once and untimed: every run of
    // either side must leave the same files with the same contents.
    const fs::path reference = fs::path(work) / "reference";
    if (std::system(("unzip -q -o '" + archive.string() + "' -d '" + reference.string() + "'").c_str()) != 0)
      throw std::runtime_error("unzip cannot unpack " + archive.string());
    const auto expected = Tree(reference);
    fs::remove_all(reference);
    auto sameAsUnzip = [&expected](const fs::path& out) {
      return [&expected, out] {
        if (Tree(out) != expected) throw std::runtime_error(out.string() + " differs from what unzip makes");
      };
    };
    qen::bench::ProcessRun qen;
    qen.argv = {extractor, "--all", archive.string(), ours.string()};
    qen.before = clean(ours);
    qen.check = sameAsUnzip(ours);
    qen::bench::ProcessRun tool;
    tool.argv = {"unzip", "-q", "-o", archive.string(), "-d", theirs.string()};
    // What ExtractAll does before it ends, timed: its file system flushed.
    tool.finish = [theirs] {
      const int fd = ::open(theirs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      const bool flushed = fd >= 0 && ::syncfs(fd) == 0;
      if (fd >= 0) ::close(fd);
      if (!flushed) throw std::runtime_error("cannot flush " + theirs.string());
    };
    tool.before = clean(theirs);
    tool.check = sameAsUnzip(theirs);
    qen::bench::CompareProcesses("ExtractAll", qen, tool, pairs, 1.5);
    std::printf("output: every run left the same files and contents as unzip's\n");
    if (ownWork) fs::remove_all(work);
    return qen::bench::RunGoals().Verdict();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return qen::bench::kExitFailed;
  }
}
