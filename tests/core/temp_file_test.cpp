/*
 * Tests atomic file replacement. TempFile writes under a temporary name beside the target, and
 * Keep() moves that file into place; Discard() or destruction leaves the target as it was and
 * removes the temporary. TempFileBatch does the same for several targets: each Create() is
 * followed by Close(), and the targets change only at Keep(). The tests check three more things.
 * Modes must follow an existing file or the umask, and ProcessUmask must read the mask without
 * disturbing a file created by another thread. A symlink is followed only in a folder that others
 * may not write. Stale temporaries named like app.ini.AbC123.qen-tmp are removed only for the
 * targets asked for.
 */
#include "core/TempFile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "support/TestFiles.h"

namespace fs = std::filesystem;
using qen::TempFile;
using qen::test::ReadFile;
using qen::test::TempDir;
using qen::test::WriteFile;

namespace {

// Masks the result with 07777 to drop the file-type bits, so it compares with plain octal modes.
// The stat result is not checked; on failure the zeroed struct yields 0.
unsigned ModeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// directory_iterator gives no order, so the names are sorted to let a test compare the whole
// folder with a vector literal. Subfolders are listed but not entered.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets the process's umask for the object's lifetime.
class ScopedUmask {
public:
  // umask() returns the mask it replaced, so that mask is kept here for the destructor to set
  // back.
  explicit ScopedUmask(mode_t mask) : FOld(::umask(mask)) {}
  ~ScopedUmask() { ::umask(FOld); }
  // Copying is refused because two copies would each restore the old mask, the second possibly
  // over a later scope's mask.
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
  mode_t FOld;
};

}  // namespace

// The mask learned is the one in force, from none to every bit, and
// learning it leaves it so: a file created afterwards still gets it.
TEST(ProcessUmask, IsTheMaskInForceAndLeavesItSo) {
  TempDir dir;
  for (const mode_t mask : {0000, 0002, 0022, 0027, 0077, 0177, 0777}) {
    SCOPED_TRACE(mask);
    ScopedUmask scoped(mask);
    EXPECT_EQ(qen::ProcessUmask(), mask);
    const fs::path probe = dir / ("probe" + std::to_string(mask));
    // The probe is created after the query. If querying had left another mask in force, the
    // probe's mode would differ from 0777 & ~mask; mask 0027, for example, must give 0750.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0777);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(ModeOf(probe), 0777u & ~mask);
    // A new target made by WriteFileAtomically must also lose the masked bits: 0755 under 0027
    // gives 0750, and under 0777 gives 0.
    qen::WriteFileAtomically(dir / ("new" + std::to_string(mask)), "x", 0755);
    EXPECT_EQ(ModeOf(dir / ("new" + std::to_string(mask))), 0755u & ~mask);
  }
}

// While TempFile and TempFileBatch learn the umask, a file another thread
// creates still gets no permission the umask takes away: learning the mask
// by setting it to 0 and back gave such a file mode 0666 now and then. The
// other thread creates files until it has made many while the writers ran.
TEST(ProcessUmask, AFileAnotherThreadCreatesMeanwhileKeepsTheMask) {
  TempDir dir;
  // Under 0077 every file the creator makes must be 0600, so any moment with a wider mask shows as
  // group or other bits.
  ScopedUmask scoped(0077);
  constexpr int kCheckedFiles = 5000;
  std::atomic<int> checked{0};
  std::atomic<bool> done{false};
  std::atomic<unsigned> widest{0};
  std::thread creator([&] {
    const fs::path file = dir / "other-thread";
    while (!done.load()) {
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      // O_EXCL fails while an earlier file still exists; the loop just tries again.
      if (fd < 0) continue;
      struct stat st {};
      ::fstat(fd, &st);
      ::close(fd);
      ::unlink(file.c_str());
      // OR-ing every mode seen keeps any extra bit that even one file got, for the final check.
      widest.fetch_or(st.st_mode & 0777);
      checked.fetch_add(1);
    }
  });
  while (checked.load() == 0) std::this_thread::yield();
  // Runs at least 1000 rounds and keeps going until 5000 files have been checked, so a brief
  // change of the mask has many chances to show.
  for (int round = 0; round < 1000 || checked.load() < kCheckedFiles; ++round) {
    qen::TempFile file(dir / "written");
    qen::TempFileBatch batch;
    batch.Create(dir / "batch");
    batch.Close();
  }
  done = true;
  creator.join();
  EXPECT_EQ(widest.load(), 0600u) << "a file got mode " << std::oct << widest.load();
}

TEST(TempFile, KeepReplacesTheTargetAndKeepsItsMode) {
  TempDir dir;
  const fs::path target = dir / "secret.ini";
  WriteFile(target, "old");
  ::chmod(target.c_str(), 0600);
  // The mode asked for applies only to a new file; the existing 0600 is kept.
  qen::WriteFileAtomically(target, "new", 0644);
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(ModeOf(target), 0600u);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"secret.ini"});
}

TEST(TempFile, ANewFileGetsTheModeAskedFor) {
  TempDir dir;
  qen::WriteFileAtomically(dir / "a", "x", 0600);
  EXPECT_EQ(ModeOf(dir / "a"), 0600u);
}

TEST(TempFile, DiscardAndDestructionLeaveTheOldFileAndNoTemporary) {
  TempDir dir;
  const fs::path target = dir / "data";
  WriteFile(target, "kept");
  {
    // Destroyed without Keep(): the temporary must go and the target must keep its old content.
    TempFile f(target);
    f.Write("half");
    EXPECT_TRUE(fs::exists(f.Path()));
  }
  {
    TempFile f(target);
    f.Write("half");
    f.Discard();
  }
  EXPECT_EQ(ReadFile(target), "kept");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"data"});
}

TEST(TempFile, TwoWritersUseDifferentTemporaryNames) {
  TempDir dir;
  // Both writers are alive at once for the same target, so their temporary names must differ.
  TempFile a(dir / "t"), b(dir / "t");
  EXPECT_NE(a.Path(), b.Path());
  a.Write("a");
  b.Write("b");
  a.Keep();
  b.Keep();
  // Kept in order, the last one wins; a's rename must not disturb b's temporary.
  EXPECT_EQ(ReadFile(dir / "t"), "b");
}

TEST(TempFile, ALinkInOurOwnFolderIsFollowedAndStays) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0700);
  WriteFile(dir / "real", "old");
  fs::create_symlink("real", dir / "link");
  qen::WriteFileAtomically(dir / "link", "new");
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(ReadFile(dir / "real"), "new");
}

TEST(TempFile, ALinkInAFolderOthersMayWriteIsRefused) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  WriteFile(dir / "real", "old");
  fs::create_symlink("real", dir / "link");
  EXPECT_THROW(qen::WriteFileAtomically(dir / "link", "new"), qen::ETempFileError);
  EXPECT_EQ(ReadFile(dir / "real"), "old");
}

TEST(TempFile, StaleTemporariesOfTheTargetAreRemovedAndNothingElse) {
  TempDir dir;
  const fs::path target = dir / "app.ini";
  WriteFile(target, "x");
  // Only temporaries of this target count. Another target's temporary and a .bak of the same name
  // must stay.
  WriteFile(dir / "app.ini.AbC123.qen-tmp", "left by a crash");
  WriteFile(dir / "other.ini.AbC123.qen-tmp", "another file's");
  WriteFile(dir / "app.ini.bak", "not ours");
  EXPECT_EQ(qen::RemoveStaleTempFiles(target), 1);
  EXPECT_EQ(Names(dir.path()),
            (std::vector<std::string>{"app.ini", "app.ini.bak", "other.ini.AbC123.qen-tmp"}));
}

TEST(TempFile, AMissingFolderIsAClearError) {
  TempDir dir;
  try {
    // The parent folder does not exist; the error text must name the path that was asked for.
    qen::WriteFileAtomically(dir / "no" / "file", "x");
    FAIL();
  } catch (const qen::ETempFileError& e) {
    EXPECT_NE(std::string(e.what()).find("no/file"), std::string::npos) << e.what();
  }
}

// Many files under TempFile's rules, put in place together: nothing shows
// before Keep(), a batch that goes without it leaves every target as it was
// and no temporary, and Keep() puts each in place with the right mode, a
// link in our own folder followed.
TEST(TempFileBatch, FilesComeInPlaceTogetherOnlyAtKeep) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0700);
  WriteFile(dir / "secret.ini", "old");
  ::chmod((dir / "secret.ini").c_str(), 0600);
  WriteFile(dir / "real", "old");
  fs::create_symlink("real", dir / "link");
  const auto write = [&](qen::TempFileBatch& batch) {
    for (const char* name : {"secret.ini", "new.exe", "link"}) {
      // Each target gets its own descriptor from Create(), written and closed before the next
      // Create().
      const int fd = batch.Create(dir / name, 0755);
      ASSERT_EQ(::write(fd, name, std::strlen(name)), static_cast<ssize_t>(std::strlen(name)));
      batch.Close();
    }
  };
  {
    qen::TempFileBatch batch;
    write(batch);
    // Three existing entries (secret.ini, real, link) plus three temporaries make six.
    EXPECT_EQ(Names(dir.path()).size(), 6u) << "each file under its temporary name";
    EXPECT_EQ(ReadFile(dir / "secret.ini"), "old");
  }
  // The batch was destroyed without Keep(): no temporary remains, new.exe never appears, and real
  // is unchanged.
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"link", "real", "secret.ini"}));
  EXPECT_EQ(ReadFile(dir / "real"), "old");

  qen::TempFileBatch batch;
  write(batch);
  batch.Keep();
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"link", "new.exe", "real", "secret.ini"}));
  EXPECT_EQ(ReadFile(dir / "secret.ini"), "secret.ini");
  // The existing file keeps 0600 although 0755 was asked for.
  EXPECT_EQ(ModeOf(dir / "secret.ini"), 0600u);
  // Reads the current mask by setting 0 and restoring it; this test runs no other thread.
  const mode_t umask = ::umask(0);
  ::umask(umask);
  EXPECT_EQ(ModeOf(dir / "new.exe"), 0755u & ~umask);
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  // The write through link landed in real, and the link itself stayed a link.
  EXPECT_EQ(ReadFile(dir / "real"), "link");
}

TEST(TempFileBatch, ALinkInAFolderOthersMayWriteIsRefused) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  WriteFile(dir / "real", "old");
  fs::create_symlink("real", dir / "link");
  qen::TempFileBatch batch;
  // The refusal comes at Create(), leaving the folder with no temporary.
  EXPECT_THROW(batch.Create(dir / "link"), qen::ETempFileError);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"link", "real"}));
}

TEST(TempFile, StaleTemporariesOfSeveralNamesGoWithOneLookAtTheFolder) {
  TempDir dir;
  WriteFile(dir / "app.ini.AbC123.qen-tmp", "left by a crash");
  WriteFile(dir / "app.exe.x1Y2z3.qen-tmp", "left by a crash");
  WriteFile(dir / "other.ini.AbC123.qen-tmp", "another file's");
  WriteFile(dir / "app.ini.bak", "not ours");
  // Several targets of one folder are handled in one call; the result is 2, one for each stale
  // temporary removed.
  EXPECT_EQ(qen::RemoveStaleTempFiles(dir.path(), {"app.ini", "app.exe"}), 2);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"app.ini.bak", "other.ini.AbC123.qen-tmp"}));
}
