// The undo of a copy over targets that are more than a plain file of the
// wizard's user: another user's file, a file with a second name, a file the
// copy replaces with a symbolic link (leading inside the system root or out
// of it), its user's link, and any of them with the journal's disk full.
// Each goes the whole road: the run fails and undoes itself; its undo is
// killed part-way and the next start finishes it; the run is killed and the
// next start undoes it; then the installation is tried again and ends. After
// every undo each file is what it was: the same inode (a copy of bytes only
// where a writer replaced the file), owner, mode, times, link count and
// bytes, and nothing outside the root was written.
//
// A killed run runs in a child process (fork) that kills itself where it
// must (SIGKILL: nothing of it runs on).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Exception.h"
#include "support/Children.h"
#include "support/TestFiles.h"
#include "wizard/installation/IniFile.h"
#include "wizard/installation/InstallJournal.h"
#include "wizard/installation/InstallRun.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

// A time well before any run, given to the earlier installation's files so
// that a file that comes back with new times shows.
constexpr time_t kEarlier = 1577880000;  // 2020-01-01

void SetEarlierTimes(const std::string& APath) {
  const struct timespec times[2] = {{kEarlier, 0}, {kEarlier, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, APath.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << APath;
}

// Every entry below the folders: its kind, mode, owner, link count, times
// and bytes (or a link's text), and its inode but for those of ABytesOnly,
// which a writer replaces and only a copy of their bytes brings back.
std::map<std::string, std::string> Snapshot(const std::vector<std::string>& AFolders,
                                            const std::set<std::string>& ABytesOnly) {
  std::map<std::string, std::string> state;
  for (const std::string& folder : AFolders)
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      struct stat st {};
      ::lstat(entry.path().c_str(), &st);
      std::string& text = state[entry.path().string()];
      text = "mode " + std::to_string(st.st_mode) + " owner " + std::to_string(st.st_uid) + ":" +
             std::to_string(st.st_gid) + " names " + std::to_string(st.st_nlink);
      if (S_ISLNK(st.st_mode)) text += " -> " + fs::read_symlink(entry.path()).string();
      if (!S_ISREG(st.st_mode)) continue;
      text += " at " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " \"" +
              ReadFile(entry.path()) + "\"";
      if (!ABytesOnly.count(entry.path().string())) text += " inode " + std::to_string(st.st_ino);
    }
  return state;
}

class CopyUndoTargetsTest : public ::testing::Test {
protected:
  void SetUp() override { fs::create_directories(InstallJournalFolder()); }
  std::string Dir(const std::string& APath) const { return Root.str() + "/" + APath; }
  std::string Out(const std::string& APath) const { return Outside.str() + "/" + APath; }
  // A file of the earlier installation, with its mode and earlier times.
  void Earlier(const std::string& APath, const std::string& AText, mode_t AMode) {
    fs::create_directories(fs::path(APath).parent_path());
    WriteFile(APath, AText);
    fs::permissions(APath, fs::perms(AMode));
    SetEarlierTimes(APath);
  }

  TempDir Root{"qen-copy-undo"};
  TempDir Outside{"qen-copy-undo-fuera"};
  ScopedEnv SystemRoot{"QEN_SYSTEM_ROOT", Root.str()};
};

TEST_F(CopyUndoTargetsTest, EveryTargetComesBackAsTheSameFileWhateverTheRoadToItsUndo) {
  // The journal's writes, failing with a full disk while Full is set.
  bool full = false;
  TJournalDisk fullDisk;
  fullDisk.Write = [&full](int AFd, const void* AData, size_t ASize) -> ssize_t {
    if (!full) return ::write(AFd, AData, ASize);
    errno = ENOSPC;
    return -1;
  };
  TScopedJournalDisk disk(fullDisk);

  struct Case {
    const char* name;
    bool needsRoot;
    // The earlier installation, and what the package holds besides the
    // files every case copies.
    std::function<void()> arrange;
    // What the run changes besides copying the package.
    std::function<void(TInstallRun&)> change;
    // Files a writer replaces: compared by their bytes, mode, owner and
    // times, not their inode.
    std::set<std::string> bytesOnly;
    // The journal's disk is full from the failure on, the next start's
    // undo included.
    bool fullAtUndo;
    // What the installation tried again leaves.
    std::function<void()> installed;
  };
  const std::string ini = Dir("app/programa.ini");
  const Case cases[] = {
      {"another user's program, replaced by the copy", true,
       [&] {
         Earlier(Dir("app/ajeno.exe"), "anterior ajeno", 0750);
         ASSERT_EQ(::lchown(Dir("app/ajeno.exe").c_str(), 4242, 4343), 0);
         SetEarlierTimes(Dir("app/ajeno.exe"));
         WriteFile(Dir("paquete/ajeno.exe"), "nuevo ajeno");
       },
       {}, {}, false, [&] { EXPECT_EQ(ReadFile(Dir("app/ajeno.exe")), "nuevo ajeno"); }},
      {"another user's INI file, written in its place", true,
       [&] {
         Earlier(ini, "[Config]\nPort=211\n", 0640);
         ASSERT_EQ(::lchown(ini.c_str(), 4242, 4343), 0);
         SetEarlierTimes(ini);
       },
       [&](TInstallRun& ARun) { ARun.WriteIniValues(ini, {{"Config", "Port", "212"}}); }, {ini}, false,
       [&] { EXPECT_EQ(TIniFile(ini).ReadString("Config", "Port", ""), "212"); }},
      {"a program with a second name, replaced by the copy", false,
       [&] {
         Earlier(Dir("app/doble.exe"), "anterior doble", 0755);
         fs::create_directories(Dir("respaldo"));
         fs::create_hard_link(Dir("app/doble.exe"), Dir("respaldo/doble.exe"));
         WriteFile(Dir("paquete/doble.exe"), "nuevo doble");
       },
       {}, {}, false,
       [&] {
         EXPECT_EQ(ReadFile(Dir("app/doble.exe")), "nuevo doble");
         EXPECT_EQ(ReadFile(Dir("respaldo/doble.exe")), "anterior doble");
       }},
      {"an INI file with a second name, its password written", false,
       [&] {
         Earlier(ini, "[Config]\nPort=211\n", 0644);
         fs::create_directories(Dir("respaldo"));
         fs::create_hard_link(ini, Dir("respaldo/programa.ini"));
       },
       // A password closes the file to others in its place before the new
       // file is renamed over it.
       [&](TInstallRun& ARun) { ARun.WriteIniValues(ini, {{"Config", "Password", "secreto"}}); }, {}, false,
       [&] { EXPECT_EQ(TIniFile(ini).ReadString("Config", "Password", ""), "secreto"); }},
      {"a file the copy replaces with a link inside the root", false,
       [&] {
         Earlier(Dir("app/dentro.txt"), "anterior dentro", 0644);
         Earlier(Dir("otro/destino.txt"), "destino dentro", 0644);
         fs::create_symlink("../otro/destino.txt", Dir("paquete/dentro.txt"));
       },
       {}, {}, false, [&] { EXPECT_EQ(fs::read_symlink(Dir("app/dentro.txt")), "../otro/destino.txt"); }},
      {"a file the copy replaces with a link out of the root", false,
       [&] {
         Earlier(Dir("app/fuera.txt"), "anterior fuera", 0644);
         Earlier(Out("destino.txt"), "destino fuera", 0644);
         fs::create_symlink(Out("destino.txt"), Dir("paquete/fuera.txt"));
       },
       {}, {}, false, [&] { EXPECT_EQ(fs::read_symlink(Dir("app/fuera.txt")), Out("destino.txt")); }},
      {"its user's link, replaced by the copy's link", false,
       [&] {
         Earlier(Out("suyo.txt"), "del usuario", 0644);
         fs::create_directories(Dir("app"));
         fs::create_symlink(Out("suyo.txt"), Dir("app/enlace.txt"));
         Earlier(Dir("otro/destino.txt"), "destino dentro", 0644);
         fs::create_symlink("../otro/destino.txt", Dir("paquete/enlace.txt"));
       },
       {}, {}, false, [&] { EXPECT_EQ(fs::read_symlink(Dir("app/enlace.txt")), "../otro/destino.txt"); }},
      {"its user's link, written through", false,
       [&] {
         Earlier(Out("programa.ini"), "[Config]\nPort=211\n", 0640);
         fs::create_directories(Dir("app"));
         fs::create_symlink(Out("programa.ini"), ini);
       },
       [&](TInstallRun& ARun) { ARun.WriteIniValues(ini, {{"Config", "Port", "212"}}); }, {Out("programa.ini")},
       false, [&] { EXPECT_EQ(TIniFile(Out("programa.ini")).ReadString("Config", "Port", ""), "212"); }},
      {"a file replaced by the copy, the journal's disk full at the undo", false,
       [&] {
         Earlier(Dir("app/lleno.exe"), "anterior lleno", 0755);
         WriteFile(Dir("paquete/lleno.exe"), "nuevo lleno");
       },
       [&](TInstallRun& ARun) { ARun.CreateDirectory(Dir("nueva/carpeta")); }, {}, true,
       [&] { EXPECT_TRUE(fs::is_directory(Dir("nueva/carpeta"))); }},
  };
  const std::vector<std::string> folders = {Dir("app"), Dir("otro"), Dir("respaldo"), Outside.str()};
  // The change of each case, over a package that also brings a new file
  // and a new folder and replaces a plain file: every undo has files of
  // more than one batch kind to put back.
  const auto install = [&](const Case& ACase, TInstallRun& ARun) {
    return std::vector<TInstallStep>{{"Copiando archivos...", [&] {
                                        ARun.CopyDirectory(Dir("paquete"), Dir("app"));
                                        if (ACase.change) ACase.change(ARun);
                                      }}};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) {
      // Only root can give a file to another user to begin with.
      std::cout << "[  SKIPPED ] " << c.name << ": needs root to make another user's file\n";
      continue;
    }
    const auto arrange = [&] {
      full = false;
      for (const std::string& folder : {Dir("app"), Dir("otro"), Dir("respaldo"), Dir("paquete"), Dir("nueva")})
        fs::remove_all(folder);
      for (const auto& entry : fs::directory_iterator(Outside.path())) fs::remove_all(entry.path());
      for (const std::string& folder : {Dir("app"), Dir("otro"), Dir("respaldo"), Dir("paquete/sub")})
        fs::create_directories(folder);
      Earlier(Dir("app/comun.exe"), "anterior común", 0755);
      WriteFile(Dir("paquete/comun.exe"), "nuevo común");
      WriteFile(Dir("paquete/nuevo.txt"), "nuevo");
      WriteFile(Dir("paquete/sub/otro.txt"), "nuevo");
      c.arrange();
    };
    const auto expectAsBefore = [&](const std::map<std::string, std::string>& ABefore, const char* AAfter) {
      SCOPED_TRACE(AAfter);
      EXPECT_EQ(Snapshot(folders, c.bytesOnly), ABefore);
      EXPECT_FALSE(fs::exists(Dir("nueva")));
      EXPECT_TRUE(fs::is_empty(InstallJournalFolder())) << "the journal and its kept copies are gone";
      EXPECT_EQ(TemporaryFilesIn(folders), std::vector<std::string>{});
    };
    const auto nextStart = [&] {
      const std::vector<TLeftInstallation> found = UndoLeftInstallations();
      ASSERT_EQ(found.size(), 1u);
      EXPECT_TRUE(FullyUndone(found[0])) << LeftInstallationText(found[0]);
    };
    const auto failing = [&](TInstallRun& ARun) {
      std::vector<TInstallStep> steps = install(c, ARun);
      steps.push_back({"Falla", [&] {
                         full = c.fullAtUndo;
                         throw Exception("falla");
                       }});
      return steps;
    };

    {
      arrange();
      const auto before = Snapshot(folders, c.bytesOnly);
      TInstallRun run("de Prueba", "Produccion", nullptr, false);
      std::string message;
      try {
        run.Execute(failing(run));
      } catch (const std::exception& e) {
        message = e.what();
      }
      EXPECT_EQ(message, "La instalación de Prueba se detuvo en el paso \"Falla\": falla");
      full = false;
      expectAsBefore(before, "its own undo");
    }
    // A run killed in a child (AUntilKilled kills it), then the next start.
    const auto killedThenNextStart = [&](const char* ARoad, const std::function<void(TInstallRun&)>& AUntilKilled) {
      arrange();
      const auto before = Snapshot(folders, c.bytesOnly);
      const int signal = RunInChild([&] {
        TInstallRun run("de Prueba", "Produccion", nullptr, false);
        AUntilKilled(run);
      }, TChildWork::MayFail);
      ASSERT_EQ(signal, SIGKILL);
      full = c.fullAtUndo;
      nextStart();
      full = false;
      expectAsBefore(before, ARoad);
    };
    killedThenNextStart("its undo killed, then the next start", [&](TInstallRun& ARun) {
      int told = 0;
      ARun.SetOnUndo([&](const std::string&) {
        if (++told == 3) ::raise(SIGKILL);
      });
      ARun.Execute(failing(ARun));
    });
    if (HasFatalFailure()) return;
    killedThenNextStart("the run killed, then the next start", [&](TInstallRun& ARun) {
      std::vector<TInstallStep> steps = install(c, ARun);
      steps.push_back({"Muere", [] { ::raise(SIGKILL); }});
      ARun.Execute(steps);
    });
    if (HasFatalFailure()) return;
    {
      SCOPED_TRACE("tried again");
      TInstallRun run("de Prueba", "Produccion", nullptr, false);
      run.Execute(install(c, run));
      EXPECT_EQ(ReadFile(Dir("app/comun.exe")), "nuevo común");
      EXPECT_EQ(ReadFile(Dir("app/sub/otro.txt")), "nuevo");
      c.installed();
      EXPECT_TRUE(fs::is_empty(InstallJournalFolder()));
    }
    if (HasFailure()) return;
  }
}

// An undo whose notes the journal's disk refuses: every note, or only the
// first (the disk gets room again at once). It goes on putting back all it
// can, and writes no note after one that failed, since the next try must
// put back again, in order, everything from that one on: a path the run
// recorded twice then ends as it was before the run, not as the run's first
// write left it. What could not be put back and what could not be noted
// are told, and the journal stays until a start puts the rest back.
TEST_F(CopyUndoTargetsTest, ANoteTheDiskRefusesStopsNoUndoAndIsLookedAtAgain) {
  const struct {
    const char* name;
    int refused;  // how many note writes the disk refuses
  } cases[] = {{"every note refused", 1000}, {"the first note refused", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Dir("app"));
    fs::remove_all(Dir("nueva"));
    Earlier(Dir("app/uno.txt"), "antes", 0644);
    Earlier(Dir("app/dos.txt"), "antes dos", 0644);
    const std::string folder = Dir("app/dos.txt");
    std::string path;
    {
      TInstallJournal journal("de Prueba", "Produccion");
      path = journal.Path();
      journal.Append({TInstallJournal::Folder(Dir("nueva"))});
      fs::create_directories(Dir("nueva/sub"));
      journal.Append({TInstallJournal::File(Dir("app/uno.txt"), journal.KeepCopy(Dir("app/uno.txt")))});
      WriteFile(Dir("app/uno.txt"), "primera");
      journal.Append({TInstallJournal::File(Dir("app/tres.txt"), "")});
      WriteFile(Dir("app/tres.txt"), "nuevo");
      // The same path again, as a run records it once it forgot it: its
      // copy holds the run's first write.
      journal.Append({TInstallJournal::File(Dir("app/uno.txt"), journal.KeepCopy(Dir("app/uno.txt")))});
      WriteFile(Dir("app/uno.txt"), "segunda");
      journal.Append({TInstallJournal::File(folder, journal.KeepCopy(folder))});
      // What cannot be put back: a folder stands in its place.
      fs::remove(folder);
      fs::create_directories(folder + "/dentro");

      int refused = 0;
      TJournalDisk noRoom;
      noRoom.Write = [&](int AFd, const void* AData, size_t ASize) -> ssize_t {
        if (std::string_view(static_cast<const char*>(AData), ASize).find("\"undone\"") == std::string_view::npos ||
            refused++ >= c.refused)
          return ::write(AFd, AData, ASize);
        errno = ENOSPC;
        return -1;
      };
      TScopedJournalDisk disk(noRoom);
      const std::vector<std::string> left = journal.Undo();
      ASSERT_EQ(left.size(), 2u);
      EXPECT_EQ(left[0], "el archivo \"" + folder + "\" (no se pudo poner de nuevo en su lugar: en su lugar hay una carpeta)");
      EXPECT_EQ(left[1].rfind("la anotación en su registro de lo que se deshizo desde el archivo \"" + folder +
                                  "\" (No hay espacio en el disco de la carpeta",
                              0),
                0u)
          << left[1];
      EXPECT_NE(left[1].find("): se revisará de nuevo"), std::string::npos) << left[1];
      EXPECT_EQ(ReadFile(Dir("app/uno.txt")), "antes");
      EXPECT_FALSE(fs::exists(Dir("app/tres.txt")));
      EXPECT_FALSE(fs::exists(Dir("nueva")));
      EXPECT_TRUE(fs::exists(path)) << "what is left stays for the next start";
    }
    {
      SCOPED_TRACE("the next start, the folder still there");
      const std::vector<TLeftInstallation> found = UndoLeftInstallations();
      ASSERT_EQ(found.size(), 1u);
      ASSERT_EQ(found[0].Left.size(), 1u) << LeftInstallationText(found[0]);
      EXPECT_NE(found[0].Left[0].find("en su lugar hay una carpeta"), std::string::npos);
      EXPECT_EQ(ReadFile(Dir("app/uno.txt")), "antes");
    }
    {
      SCOPED_TRACE("the next start, once the folder is removed");
      fs::remove_all(folder);
      const std::vector<TLeftInstallation> found = UndoLeftInstallations();
      ASSERT_EQ(found.size(), 1u);
      EXPECT_TRUE(FullyUndone(found[0])) << LeftInstallationText(found[0]);
      EXPECT_EQ(ReadFile(Dir("app/uno.txt")), "antes");
      EXPECT_EQ(ReadFile(folder), "antes dos");
      EXPECT_TRUE(fs::is_empty(InstallJournalFolder()));
    }
  }
}

// The same order holds when a change cannot be put back at first: a path
// the run recorded twice whose later change fails (its copy is missing)
// gets its earlier change put back meanwhile, but not noted, so that the
// start that finds the copy again puts both back, the earlier one last.
TEST_F(CopyUndoTargetsTest, WhatFollowsAChangeThatCouldNotGoBackIsPutBackAgainAfterIt) {
  Earlier(Dir("app/uno.txt"), "antes", 0644);
  std::string copies;
  std::string second;
  {
    TInstallJournal journal("de Prueba", "Produccion");
    copies = journal.CopiesFolder();
    journal.Append({TInstallJournal::File(Dir("app/uno.txt"), journal.KeepCopy(Dir("app/uno.txt")))});
    WriteFile(Dir("app/uno.txt"), "primera");
    second = journal.KeepCopy(Dir("app/uno.txt")).Name;
    journal.Append({TInstallJournal::File(Dir("app/uno.txt"), second)});
    WriteFile(Dir("app/uno.txt"), "segunda");
    fs::remove(copies + "/" + second);
    const std::vector<std::string> left = journal.Undo();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind("el archivo \"" + Dir("app/uno.txt") + "\" (falta su copia", 0), 0u) << left[0];
    EXPECT_EQ(ReadFile(Dir("app/uno.txt")), "antes");
  }
  // The copy is put back by hand.
  WriteFile(copies + "/" + second, "primera");
  const std::vector<TLeftInstallation> found = UndoLeftInstallations();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(FullyUndone(found[0])) << LeftInstallationText(found[0]);
  EXPECT_EQ(ReadFile(Dir("app/uno.txt")), "antes");
  EXPECT_TRUE(fs::is_empty(InstallJournalFolder()));
}

// Another user's file that the wizard, run by an ordinary user, replaces:
// that user may not keep it as itself (the system lets it link only files
// it may write) nor give a copy of its bytes to its owner. The undo puts
// its bytes, mode and times back and tells, in the failed run's message,
// that its owner could not be given back.
TEST_F(CopyUndoTargetsTest, AnOwnerAnOrdinaryUserCannotGiveBackIsTold) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's file and to run as an ordinary user";
  if (ReadFile("/proc/sys/fs/protected_hardlinks").rfind('1', 0) != 0)
    GTEST_SKIP() << "the system lets any user link another's file (fs.protected_hardlinks is not 1)";
  constexpr uid_t kUser = 65534;  // nobody
  fs::create_directories(Dir("paquete"));
  WriteFile(Dir("paquete/ajeno.exe"), "nuevo ajeno");
  Earlier(Dir("app/ajeno.exe"), "anterior ajeno", 0644);
  ASSERT_EQ(::lchown(Dir("app/ajeno.exe").c_str(), 4242, 4343), 0);
  SetEarlierTimes(Dir("app/ajeno.exe"));
  for (const std::string& mine : {Root.str(), Dir("app"), Dir("paquete"), Dir("paquete/ajeno.exe")})
    ASSERT_EQ(::chown(mine.c_str(), kUser, kUser), 0);
  fs::remove_all(Dir("ProgramData"));

  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const int signal = RunInChild([&] {
    ::close(pipe[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0) ::_exit(3);
    std::string message = "no error";
    try {
      TInstallRun run("de Prueba", "Produccion", nullptr, false);
      run.Execute({{"Copiando archivos...", [&] { run.CopyDirectory(Dir("paquete"), Dir("app")); }},
                   {"Falla", [] { throw Exception("falla"); }}});
    } catch (const std::exception& e) {
      message = e.what();
    }
    const ssize_t written = ::write(pipe[1], message.data(), message.size());
    ::_exit(written == static_cast<ssize_t>(message.size()) ? 0 : 4);
  }, TChildWork::MayFail);
  ::close(pipe[1]);
  std::string message;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<size_t>(got));
  ::close(pipe[0]);
  ASSERT_EQ(signal, 0);
  EXPECT_EQ(message, "La instalación de Prueba se detuvo en el paso \"Falla\": falla. No se pudo devolver del todo: el "
                     "archivo \"" + Dir("app/ajeno.exe") + "\" (volvió con su contenido, pero no a su dueño (uid 4242, "
                     "grupo 4343): el usuario que ejecuta el instalador no puede darle archivos a otro usuario; "
                     "devuélvaselo como administrador).");
  struct stat st {};
  ASSERT_EQ(::stat(Dir("app/ajeno.exe").c_str(), &st), 0);
  EXPECT_EQ(ReadFile(Dir("app/ajeno.exe")), "anterior ajeno");
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_mtim.tv_sec, kEarlier);
  EXPECT_EQ(st.st_uid, kUser);
  EXPECT_TRUE(fs::is_empty(InstallJournalFolder())) << "nothing of it is tried again";
}

// A start and a run that end leave nothing behind under the system root
// but what the run installed and the journals' own folder, empty: no
// temporary folder.
TEST_F(CopyUndoTargetsTest, AStartAndARunThatEndLeaveNoTemporaryFolder) {
  fs::remove_all(Dir("ProgramData"));
  EXPECT_TRUE(UndoLeftInstallations().empty());
  fs::create_directories(Dir("paquete"));
  WriteFile(Dir("paquete/programa.exe"), "nuevo");
  {
    TInstallRun run("de Prueba", "Produccion", nullptr, false);
    run.Execute({{"Copiando archivos...", [&] { run.CopyDirectory(Dir("paquete"), Dir("app")); }}});
  }
  std::set<std::string> top;
  for (const auto& entry : fs::directory_iterator(Root.path())) top.insert(entry.path().filename().string());
  EXPECT_EQ(top, (std::set<std::string>{"ProgramData", "app", "paquete"}));
  EXPECT_TRUE(fs::is_empty(InstallJournalFolder()));
}

}  // namespace
}  // namespace qen::test
