// The copies a run keeps of the files it replaces, and how an undo puts them
// back: a copy killed before its renames is undone without touching what it
// never changed; a reinstallation is undone byte for byte with its modes,
// the old files themselves coming back, also when the undo is killed
// half-way; a kept copy that is another file's name is refused; a journal
// of the previous version never writes through a link at a target; and what
// cannot be put back is said in Spanish, the system's words in the log.
//
// A run killed by force runs in a child process (fork), which the test
// kills where it must: by the file size limit while it writes (SIGXFSZ, as
// kill -9: nothing of it runs on), or by SIGKILL from its undo's listener.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "common/Logger.h"
#include "core/Exception.h"
#include "support/FolderWatch.h"
#include "support/SmallDisk.h"
#include "support/Children.h"
#include "support/TestFiles.h"
#include "wizard/installation/InstallJournal.h"
#include "wizard/installation/InstallRun.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

// Every entry below AFolder: its kind, mode and content, and for a plain
// file its inode and modification time, which only the file itself brings
// back, not a copy of its bytes (those of ABytesOnly are compared by their
// bytes and mode only).
std::map<std::string, std::string> Snapshot(const std::string& AFolder, const std::set<std::string>& ABytesOnly = {}) {
  std::map<std::string, std::string> state;
  for (const auto& entry : fs::recursive_directory_iterator(AFolder)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::string& text = state[entry.path().string()];
    text = std::to_string(st.st_mode);
    if (S_ISLNK(st.st_mode)) text += " -> " + fs::read_symlink(entry.path()).string();
    if (!S_ISREG(st.st_mode)) continue;
    text += " " + ReadFile(entry.path());
    if (!ABytesOnly.count(entry.path().string()))
      text += " inode " + std::to_string(st.st_ino) + " at " + std::to_string(st.st_mtim.tv_sec) + "." +
              std::to_string(st.st_mtim.tv_nsec);
  }
  return state;
}

class KeptCopiesTest : public ::testing::Test {
protected:
  void SetUp() override { fs::create_directories(InstallJournalFolder()); }
  std::string Dir(const std::string& APath) const { return Root.str() + "/" + APath; }

  // The next start finds the run's journal and undoes it whole, leaving
  // neither it nor a temporary file.
  void ExpectUndoneAtTheNextStart() {
    const std::vector<TLeftInstallation> found = UndoLeftInstallations();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(FullyUndone(found[0])) << LeftInstallationText(found[0]);
    ExpectNothingOfTheRunLeft();
  }
  void ExpectNothingOfTheRunLeft() {
    EXPECT_TRUE(fs::is_empty(InstallJournalFolder())) << "the journal and its kept copies are gone";
    EXPECT_EQ(TemporaryFilesIn({Root.str()}), std::vector<std::string>{});
  }

  // A journal of a run that changed the file APath, whose kept copy the
  // test puts in its copies folder.
  std::string LeaveJournalOfFile(const std::string& APath) {
    const std::string journal = InstallJournalFolder() + "/run-copias.journal";
    WriteFile(journal, "{\"op\":\"run\",\"version\":" + std::to_string(kInstallJournalVersion) +
                           ",\"installation\":\"de Prueba\",\"identifier\":\"Produccion\",\"pid\":1,\"started\":"
                           "\"hoy\"}\n{\"op\":\"file\",\"path\":\"" + APath + "\",\"copy\":\"1\"}\n");
    fs::permissions(journal, fs::perms(0600));
    fs::create_directories(InstallJournalFolder() + "/run-copias.d");
    fs::permissions(InstallJournalFolder() + "/run-copias.d", fs::perms(0700));
    return InstallJournalFolder() + "/run-copias.d/1";
  }

  TempDir Root{"qen-kept-copies"};
  ScopedEnv SystemRoot{"QEN_SYSTEM_ROOT", Root.str()};
};

// A copy over an earlier installation killed before it put its last batch
// in place: the next start leaves every file of that batch as it was, the
// very same file, without writing or renaming anything in its folder, and
// puts back only what earlier batches replaced. A file named in both
// batches (recorded twice: the run forgot it in between) comes back too.
// On another disk than the journal's (its files kept as copies of their
// bytes), which is full by the time of the undo, the same holds.
TEST_F(KeptCopiesTest, ACopyKilledBeforeItsRenamesIsUndoneWithoutTouchingWhatItNeverChanged) {
  constexpr rlim_t kSizeLimit = 4 << 20;
  fs::create_directories(Dir("fuente"));
  WriteFile(Dir("fuente/nuevo.txt"), "de la nueva versión");
  WriteFile(Dir("fuente/grande.bin"), std::string(kSizeLimit + 1, 'g'));
  SmallDisk disk("size=16m");
  const struct {
    const char* name;
    size_t placed;  // files of the batches put in place before the killed one
    bool fullDisk;  // the killed batch's folder on another disk, full at the undo
  } cases[] = {
      {"killed in its only batch", 0, false},
      {"killed in its second batch", kCopyBatchFiles, false},
      {"killed in its only batch, on another disk full at the undo", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fullDisk && !disk.Mounted()) continue;  // mounting a small disk needs root
    // "antes" gets the batches put in place, "despues" the killed one; each
    // holds files of the earlier installation (some programs) and gets new
    // ones.
    const std::string antes = Dir("antes");
    const std::string despues = c.fullDisk ? (disk.path() / "despues").string() : Dir("despues");
    std::vector<TFileCopy> files;
    const auto fill = [&](const std::string& AFolder, size_t ACount) {
      fs::remove_all(AFolder);
      fs::create_directories(AFolder);
      for (size_t i = 0; i < ACount; ++i) {
        const std::string target = AFolder + "/archivo" + std::to_string(i);
        if (i % 4 != 3) {
          WriteFile(target, "anterior " + std::to_string(i));
          fs::permissions(target, fs::perms(i % 2 ? 0640 : 0755));
        }
        files.push_back({Dir("fuente/nuevo.txt"), target});
      }
    };
    fill(antes, c.placed);
    fill(despues, 40);
    if (c.placed) files.push_back({Dir("fuente/nuevo.txt"), antes + "/archivo0"});
    // The last file of the last batch is larger than the run may write.
    files.push_back({Dir("fuente/grande.bin"), despues + "/grande.bin"});
    const auto before = Snapshot(antes);
    const auto untouched = Snapshot(despues);

    const int signal = RunInChild([&] {
      const rlimit size{kSizeLimit, kSizeLimit}, core{0, 0};
      ::setrlimit(RLIMIT_FSIZE, &size);
      ::setrlimit(RLIMIT_CORE, &core);
      TInstallRun run("de Prueba", "Produccion", nullptr, false);
      run.Execute({{"Copiando archivos...", [&] { run.CopyFiles(files); }}});
    });
    ASSERT_EQ(signal, SIGXFSZ) << "the copy was to die while it wrote the large file";
    EXPECT_FALSE(TemporaryFilesIn({despues}).empty()) << "it was killed with its last batch written";
    if (c.placed) {
      EXPECT_EQ(ReadFile(antes + "/archivo1"), "de la nueva versión");
    }
    if (c.fullDisk) {
      for (const std::string& temp : TemporaryFilesIn({despues})) fs::remove(temp);
      std::ofstream filler(disk.path() / "relleno", std::ios::binary);
      const std::string block(4096, 'x');
      while (filler.write(block.data(), block.size())) {
      }
    }

    FolderWatch watch({despues});
    ExpectUndoneAtTheNextStart();
    EXPECT_EQ(watch.Arrived(), std::vector<std::string>{}) << "nothing written or renamed where nothing changed";
    EXPECT_EQ(Snapshot(despues), untouched);
    EXPECT_EQ(Snapshot(antes), before);
  }
}

// A reinstallation (every file of the folder replaced, a new folder made)
// fails at its next step, and its undo is killed at each file it puts back
// and after the last: the next start finishes it, and the folder is the
// earlier one byte for byte with its modes, each plain file the very same
// file. A file reached through a link, and one with a second name, come
// back as copies of their bytes.
TEST_F(KeptCopiesTest, AReinstallationIsUndoneWholeEvenWhenItsUndoIsKilled) {
  const struct {
    const char* name;
    mode_t mode;
  } kFiles[] = {{"programa.exe", 0755}, {"datos.dat", 0640}, {"clave.ini", 0600}, {"sub/leeme.txt", 0644},
                {"sub/otro.exe", 0750}, {"enlace.txt", 0644}, {"doble.txt", 0644}};
  const auto earlier = [&] {
    fs::remove_all(Dir("app"));
    fs::remove_all(Dir("fuera"));
    fs::create_directories(Dir("app/sub"));
    fs::create_directories(Dir("fuera"));
    for (const auto& f : kFiles) {
      if (std::string(f.name) == "enlace.txt") continue;
      WriteFile(Dir("app/") + f.name, std::string("anterior ") + f.name);
      fs::permissions(Dir("app/") + f.name, fs::perms(f.mode));
    }
    WriteFile(Dir("fuera/destino.txt"), "anterior, tras el enlace");
    fs::permissions(Dir("fuera/destino.txt"), fs::perms(0604));
    fs::create_symlink(Dir("fuera/destino.txt"), Dir("app/enlace.txt"));
    fs::create_hard_link(Dir("app/doble.txt"), Dir("fuera/otro-nombre.txt"));
  };
  fs::create_directories(Dir("paquete/sub"));
  fs::create_directories(Dir("paquete/nueva"));
  for (const auto& f : kFiles) WriteFile(Dir("paquete/") + f.name, std::string("nueva ") + f.name);
  WriteFile(Dir("paquete/nueva/extra.txt"), "nueva");
  const int files = static_cast<int>(std::size(kFiles));
  const std::set<std::string> bytesOnly = {Dir("fuera/destino.txt"), Dir("app/doble.txt"), Dir("fuera/otro-nombre.txt")};
  // Killed at each file (the undo hears them in turn) and at the new folder,
  // after the files are back and noted; 0: its own undo ends.
  for (const int killAt : {0, 1, files / 2, files, files + 1}) {
    SCOPED_TRACE("killed at the undo's change " + std::to_string(killAt));
    earlier();
    const auto state = [&] {
      auto files = Snapshot(Dir("app"), bytesOnly);
      files.merge(Snapshot(Dir("fuera"), bytesOnly));
      return files;
    };
    const auto before = state();
    const int signal = RunInChild([&] {
      TInstallRun run("de Prueba", "Produccion", nullptr, false);
      int told = 0;
      run.SetOnUndo([&](const std::string&) {
        if (++told == killAt) ::raise(SIGKILL);
      });
      try {
        run.Execute({{"Copiando archivos...", [&] { run.CopyDirectory(Dir("paquete"), Dir("app")); }},
                     {"Falla", [] { throw Exception("falla"); }}});
      } catch (const Exception&) {
      }
    });
    if (killAt == 0) {
      EXPECT_EQ(signal, 0);
      ExpectNothingOfTheRunLeft();
    } else {
      ASSERT_EQ(signal, SIGKILL);
      ExpectUndoneAtTheNextStart();
    }
    EXPECT_EQ(state(), before);
    EXPECT_EQ(ReadFile(Dir("fuera/otro-nombre.txt")), "anterior doble.txt");
  }
}

// A kept copy that is also another file's name (a hard link the copies
// folder should never hold) is refused and nothing is written, unless it
// is the target's own file: the run never replaced it.
TEST_F(KeptCopiesTest, AKeptCopyThatIsAnotherFilesNameIsRefused) {
  const struct {
    const char* name;
    bool targetThere;
    bool linkedToTarget;
  } cases[] = {
      {"a name of some other file", true, false},
      {"a name of some other file, the target gone", false, false},
      {"the target's own file", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Dir("app"));
    fs::create_directories(Dir("app"));
    WriteFile(Dir("ajeno.txt"), "de otro");
    if (c.targetThere) WriteFile(Dir("app/archivo.txt"), "como está");
    const auto before = Snapshot(Root.str() + "/app");
    const std::string copy = LeaveJournalOfFile(Dir("app/archivo.txt"));
    fs::create_hard_link(Dir(c.linkedToTarget ? "app/archivo.txt" : "ajeno.txt"), copy);
    struct stat other {};
    ::stat(Dir("ajeno.txt").c_str(), &other);

    const std::vector<TLeftInstallation> found = UndoLeftInstallations();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(Snapshot(Root.str() + "/app"), before);
    EXPECT_EQ(ReadFile(Dir("ajeno.txt")), "de otro");
    if (c.linkedToTarget) {
      EXPECT_TRUE(FullyUndone(found[0])) << LeftInstallationText(found[0]);
      ExpectNothingOfTheRunLeft();
      continue;
    }
    ASSERT_EQ(found[0].Left.size(), 1u) << LeftInstallationText(found[0]);
    EXPECT_EQ(found[0].Left[0], "el archivo \"" + Dir("app/archivo.txt") + "\" (su copia \"" + copy +
                                    "\" tiene más de un nombre (enlaces duros), así que podría ser otro archivo, "
                                    "y no se usó)");
    struct stat after {};
    ::stat(Dir("ajeno.txt").c_str(), &after);
    EXPECT_EQ(after.st_ino, other.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, other.st_mtim.tv_nsec);
    fs::remove_all(InstallJournalFolder());
    fs::create_directories(InstallJournalFolder());
  }
}

// A journal of the previous version does not say whether a symbolic link
// found at a target at the undo was its user's, written through by the
// run, or one the run made (a link of the tree it copied): nothing is
// written through it, wherever it leads. It is told, to be checked by hand,
// unless the file it leads to holds the kept copy already.
TEST_F(KeptCopiesTest, AJournalOfThePreviousVersionNeverWritesThroughALinkAtItsTarget) {
  const struct {
    const char* name;
    std::string destination;  // what the file the link leads to holds
  } cases[] = {
      {"it leads to other bytes", "de otro"},
      {"it leads to the kept copy's bytes", "anterior"},
  };
  TempDir outside{"qen-kept-copies-fuera"};
  const std::string destination = outside.str() + "/destino.txt";
  const std::string target = Dir("app/archivo.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(Dir("app"));
    WriteFile(destination, c.destination);
    fs::create_symlink(destination, target);
    WriteFile(LeaveJournalOfFile(target), "anterior");
    struct stat before {};
    ::stat(destination.c_str(), &before);

    const std::vector<TLeftInstallation> found = UndoLeftInstallations();
    ASSERT_EQ(found.size(), 1u);
    struct stat after {};
    ::stat(destination.c_str(), &after);
    EXPECT_EQ(ReadFile(destination), c.destination);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(fs::read_symlink(target), destination);
    if (c.destination == "anterior") {
      EXPECT_TRUE(FullyUndone(found[0])) << LeftInstallationText(found[0]);
    } else {
      ASSERT_EQ(found[0].Left.size(), 1u) << LeftInstallationText(found[0]);
      EXPECT_EQ(found[0].Left[0], "el archivo \"" + target +
                                      "\" (en su lugar hay un enlace simbólico, que no se siguió: revise a dónde "
                                      "lleva y, si hace falta, ponga el archivo de vuelta a mano desde su copia \"" +
                                      InstallJournalFolder() + "/run-copias.d/1\")");
    }
    fs::remove_all(InstallJournalFolder());
    fs::create_directories(InstallJournalFolder());
    fs::remove_all(Dir("app"));
  }
}

// What cannot be put back is said in Spanish, naming the file and why; the
// system's own words go to the log. It stays for the next start.
TEST_F(KeptCopiesTest, AFileThatCannotBePutBackIsSaidInSpanishWithTheSystemsWordsInTheLog) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> arrange;  // of the target
    std::string said;
    std::string logged;
  } cases[] = {
      {"its folder is gone", [](const std::string& ATarget) { fs::remove_all(fs::path(ATarget).parent_path()); },
       "no se pudo poner de nuevo en su lugar: su carpeta ya no está", "No such file or directory"},
      {"a folder in its place",
       [](const std::string& ATarget) {
         fs::remove(ATarget);
         fs::create_directories(ATarget + "/dentro");
       },
       "no se pudo poner de nuevo en su lugar: en su lugar hay una carpeta", "Is a directory"},
  };
  TempDir logs{"qen-kept-copies-log"};
  TLoggerFile logger(logs.str());
  Logger = &logger;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = Dir("app/archivo.txt");
    fs::create_directories(Dir("app"));
    WriteFile(target, "nueva");
    WriteFile(LeaveJournalOfFile(target), "anterior");
    c.arrange(target);

    const std::vector<TLeftInstallation> found = UndoLeftInstallations();
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].Left.size(), 1u) << LeftInstallationText(found[0]);
    EXPECT_EQ(found[0].Left[0], "el archivo \"" + target + "\" (" + c.said + ")");
    const std::string log = ReadFile(logger.FileName(llError));
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_EQ(TemporaryFilesIn({Root.str()}), std::vector<std::string>{});
    fs::remove_all(InstallJournalFolder());
    fs::create_directories(InstallJournalFolder());
    fs::remove_all(Dir("app"));
  }
  Logger = nullptr;
}

}  // namespace
}  // namespace qen::test
