// A journal whose last line was cut off: the power lost, or the disk full,
// in the middle of one of its writes. The run is killed with its n-th write
// cut off after one byte, half its bytes or all but its newline (every kind
// of line a run writes: each kind of change, the undo's notes, its end or
// "undo-left"), and the next two starts are killed again in the middle of
// their own writes; the start after them undoes the run whole. A write of a
// run that fails part-way, without a kill, leaves no part of a line behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "MachineState.h"
#include "core/Exception.h"
#include "core/Waits.h"
#include "platform/win/Registry.h"
#include "support/RecordingBackend.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"
#include "wizard/installation/ExplainedError.h"
#include "wizard/installation/InstallJournal.h"
#include "wizard/installation/InstallRun.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

const std::string kEarlierKey = "\\SOFTWARE\\QEN\\Prueba";

// What a write cut off keeps of its bytes.
struct Cut {
  const char* name;
  std::function<size_t(size_t ASize)> keep;
};
const Cut kCuts[] = {
    {"one byte", [](size_t) { return size_t{1}; }},
    {"half", [](size_t ASize) { return ASize / 2; }},
    {"all but its newline", [](size_t ASize) { return ASize - 1; }},
};

// Runs AWork in a child process whose journal write number AWrite is cut
// off after ACut's bytes, the child then killed as a power cut stops it;
// answers whether it was killed there (false: it ended before).
bool KilledAtWrite(int AWrite, const Cut& ACut, const std::function<void()>& AWork) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int writes = 0;
    TJournalDisk cutOff;
    cutOff.Write = [&](int AFd, const void* AData, size_t ASize) -> ssize_t {
      if (++writes < AWrite) return ::write(AFd, AData, ASize);
      if (::write(AFd, AData, ACut.keep(ASize)) < 0) ::_exit(3);
      ::raise(SIGKILL);
      return -1;
    };
    TScopedJournalDisk disk(cutOff);
    try {
      AWork();
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";
  return false;
}

// A machine with an earlier installation, under a system root of its own.
class Machine {
public:
  Machine() {
    fs::create_directories(InstallJournalFolder());
    fs::create_directories(Dir("app/Produccion"));
    WriteFile(Dir("app/Produccion/LinkService.exe"), "anterior");
    WriteFile(Dir("app/config.ini"), "anterior");
    win::RegistryHive::LocalMachine().WriteValue(kEarlierKey, "DisplayName", {win::RegistryValueType::String, "anterior"});
    Recording->SetDatabaseNames({"qen_prueba"});
  }
  std::string Dir(const std::string& APath) const { return Root.str() + "/" + APath; }
  std::string State() const { return MachineState(Root.str()); }

  // A run that makes one change of every kind, each once its line is
  // written, then fails and undoes them. With ADropRefused the server
  // refuses to drop its database, so the undo ends with "undo-left" instead
  // of its end.
  void RunAndFail(bool ADropRefused) {
    TInstallJournal journal("del Enlace ERP", "Produccion");
    const auto change = [&](const TInstallJournal::TEntry& AEntry, const std::function<void()>& AMake) {
      journal.Append({AEntry});
      AMake();
    };
    change(TInstallJournal::Folder(Dir("nuevo")), [&] {
      fs::create_directories(Dir("nuevo/sub"));
      WriteFile(Dir("nuevo/sub/a.txt"), "nuevo");
    });
    change(TInstallJournal::File(Dir("app/nuevo.txt"), ""), [&] { WriteFile(Dir("app/nuevo.txt"), "nuevo"); });
    change(TInstallJournal::File(Dir("app/config.ini"), journal.KeepCopy(Dir("app/config.ini"))),
           [&] { WriteFile(Dir("app/config.ini"), "nueva"); });
    change(TInstallJournal::ServiceRegistered("QEN_Ninguno"), [] {});
    change(TInstallJournal::ServiceStarted("QEN_Ninguno"), [] {});
    change(TInstallJournal::UninstallEntry("QEN_Prueba", kEarlierKey, true,
                                           {{"DisplayName", {win::RegistryValueType::String, "anterior"}}}),
           [&] {
             win::RegistryHive::LocalMachine().WriteValue(kEarlierKey, "DisplayName",
                                                          {win::RegistryValueType::String, "nuevo"});
           });
    change(TInstallJournal::Database({drMySQL, "127.0.0.1", 3306, "qen", "clave", "QEN_Prueba"}), [] {});
    change(TInstallJournal::DatabaseLoad({drMySQL, "127.0.0.1", 3306, "qen", "clave", "QEN_Tienda"}), [] {});
    // Two lines in one write, as a run moves a folder aside.
    journal.Append({TInstallJournal::Folder(Dir("_Tmp")), TInstallJournal::MovedFolder(Dir("app/Produccion"), Dir("_Tmp/Produccion"))});
    fs::create_directories(Dir("_Tmp"));
    fs::rename(Dir("app/Produccion"), Dir("_Tmp/Produccion"));
    if (ADropRefused)
      for (int i = 0; i < kDatabaseDropTries; ++i) Recording->FailOn("DROP DATABASE", "MySQL error 1205: Lock wait");
    journal.Undo();
  }

  // In memory where the system has such a folder: a hundred runs and their
  // starts flush the journal a few thousand times.
  TempDir Root{"qen-journal-torn", fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()};
  ScopedEnv SystemRoot{"QEN_SYSTEM_ROOT", Root.str()};
  RecordingBackends Recording;
};

TEST(JournalTornTest, ALastLineCutOffIsUndoneWholeByTheNextStarts) {
  ScopedWaits quick{TWaits{.DatabaseDropRetryPause = std::chrono::milliseconds(0)}};
  for (const bool dropRefused : {false, true}) {
    bool killed = true;
    for (int write = 1; killed; ++write) {
      for (const Cut& cut : kCuts) {
        SCOPED_TRACE(std::string(dropRefused ? "an undo that leaves its database" : "an undo that ends") +
                     ", the run's write " + std::to_string(write) + " cut off after " + cut.name);
        Machine machine;
        const std::string before = machine.State();
        killed = KilledAtWrite(write, cut, [&] { machine.RunAndFail(dropRefused); });
        if (!killed) break;
        // The next starts are killed in the middle of their own first and
        // second writes.
        for (int start = 1; start <= 2; ++start) KilledAtWrite(start, kCuts[1], [] { UndoLeftInstallations(); });
        const std::vector<TLeftInstallation> found = UndoLeftInstallations();
        ASSERT_LE(found.size(), 1u);
        for (const TLeftInstallation& left : found) {
          EXPECT_EQ(left.Fate, TLeftInstallation::TFate::Undone) << LeftInstallationText(left);
          EXPECT_TRUE(FullyUndone(left)) << LeftInstallationText(left);
        }
        EXPECT_EQ(machine.State(), before);
        EXPECT_TRUE(fs::is_empty(InstallJournalFolder()));
        if (HasFailure()) return;
      }
      ASSERT_LT(write, 100) << "never got through";
    }
  }
}

// Whether the text is whole lines of JSON, the last one ended.
::testing::AssertionResult WholeLines(const std::string& AText) {
  if (AText.empty() || AText.back() != '\n') return ::testing::AssertionFailure() << "ends in part of a line: " << AText;
  for (size_t start = 0, end; (end = AText.find('\n', start)) != std::string::npos; start = end + 1)
    if (nlohmann::json::parse(AText.substr(start, end - start), nullptr, false).is_discarded())
      return ::testing::AssertionFailure() << "a damaged line: " << AText.substr(start, end - start);
  return ::testing::AssertionSuccess();
}

std::string JournalText() {
  for (const auto& entry : fs::directory_iterator(InstallJournalFolder()))
    if (entry.path().extension() == ".journal") return ReadFile(entry.path());
  return "";
}

// Whether every "undone" note among ALines names a change that AJournal
// holds: a note of a change the journal no longer has makes the next start
// set the whole journal aside.
::testing::AssertionResult NotesNameChangesItHolds(const std::string& AJournal, std::string_view ALines) {
  size_t changes = 0;
  std::istringstream journal(AJournal);
  for (std::string line; std::getline(journal, line);) {
    const std::string op = nlohmann::json::parse(line, nullptr, false).value("op", "");
    if (op != "run" && op != "undone" && op != "undo-left" && op != "end") ++changes;
  }
  std::istringstream notes{std::string(ALines)};
  for (std::string line; std::getline(notes, line);) {
    const nlohmann::json note = nlohmann::json::parse(line, nullptr, false);
    if (note.value("op", "") == "undone" && note.value("entry", size_t{0}) >= changes)
      return ::testing::AssertionFailure() << line << " names a change past the journal's " << changes;
  }
  return ::testing::AssertionSuccess();
}

// A run whose batch of lines (the files a copy replaces) cannot be written
// whole: the disk fills part-way, its flush fails, or even the cut back to
// the lines before it fails. The run stops saying why in Spanish, every
// later write (the undo's notes) starts after whole lines, and the machine
// is left as it was.
TEST(JournalTornTest, ARunsWriteThatFailsPartWayLeavesNoPartOfALine) {
  const std::string fullDisk = "para el registro de la instalación: el disco está lleno";
  const std::string failed = "No se pudo escribir el registro de la instalación en la carpeta";
  const std::string cutFailed = "no se pudo quitar del registro de la instalación";
  struct Case {
    const char* name;
    bool writeShort;  // the run's second write gets some of its bytes on the disk, then no room
    bool syncFails;   // its flush fails
    bool cutFails;    // the first cut back to whole lines fails
    std::string says;
  };
  const Case cases[] = {
      {"the disk full part-way", true, false, false, fullDisk},
      {"its flush failing", false, true, false, failed},
      {"the cut back failing too", true, false, true, cutFailed},
  };
  const Case* current = nullptr;
  int writes = 0;
  int syncs = 0;
  int truncates = 0;
  size_t keep = 0;   // the bytes of the short write that reach the disk
  size_t batch = 0;  // the length of the write cut short
  // Every write, the undo's notes included, starts after whole lines.
  TJournalDisk failing;
  failing.Write = [&](int AFd, const void* AData, size_t ASize) -> ssize_t {
    ++writes;
    if (current->writeShort && writes == 2) {
      batch = ASize;
      return ::write(AFd, AData, std::min(keep, ASize));
    }
    if (current->writeShort && writes == 3) {
      errno = ENOSPC;
      return -1;
    }
    const std::string journal = JournalText();
    EXPECT_TRUE(WholeLines(journal)) << "before write " << writes;
    EXPECT_TRUE(NotesNameChangesItHolds(journal, std::string_view(static_cast<const char*>(AData), ASize)));
    return ::write(AFd, AData, ASize);
  };
  failing.DataSync = [&](int AFd) {
    if (current->syncFails && ++syncs == 2) {
      errno = EIO;
      return -1;
    }
    return ::fdatasync(AFd);
  };
  failing.Truncate = [&](int AFd, off_t ASize) {
    if (current->cutFails && ++truncates == 1) {
      errno = EIO;
      return -1;
    }
    return ::ftruncate(AFd, ASize);
  };
  // A short write is cut at each of its bytes in turn.
  for (const Case& c : cases)
    for (keep = 1; keep == 1 || (c.writeShort && keep < batch); ++keep) {
      SCOPED_TRACE(std::string(c.name) + (c.writeShort ? ", cut after " + std::to_string(keep) + " bytes" : ""));
      Machine machine;
      fs::create_directories(machine.Dir("paquete"));
      for (const char* name : {"config.ini", "uno.txt", "dos.txt"}) WriteFile(machine.Dir("paquete/") + name, "nuevo");
      const std::string before = machine.State();
      current = &c;
      writes = syncs = truncates = 0;
      TScopedJournalDisk disk(failing);
      TInstallRun run("de Prueba", "Produccion", nullptr, false);
      std::vector<std::string> undone;
      run.SetOnUndo([&](const std::string& AWhat) { undone.push_back(AWhat); });
      std::string message;
      try {
        run.Execute({{"Creando estructura de directorios...", [&] { run.CreateDirectory(machine.Dir("nuevo/a")); }},
                     {"Copiando archivos...", [&] { run.CopyDirectory(machine.Dir("paquete"), machine.Dir("app")); }}});
        ADD_FAILURE() << "no error";
      } catch (const EExplainedError& e) {
        message = e.what();
      }
      EXPECT_EQ(message.rfind("La instalación de Prueba se detuvo en el paso \"Copiando archivos...\": ", 0), 0u) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
      // The folder made before the copy, and nothing of the batch that did
      // not go whole into the journal: the copy changed nothing of it.
      ASSERT_EQ(undone.size(), 1u) << undone.front();
      EXPECT_NE(undone.front().find("nuevo"), std::string::npos) << undone.front();
      EXPECT_EQ(machine.State(), before);
      EXPECT_TRUE(fs::is_empty(InstallJournalFolder()));
    }
}

// The same on a disk that really fills: the kernel writes the lines up to
// the end of the disk's last free block and then answers that there is no
// room. Nothing of the batch stays, and the journal goes on with whole lines.
TEST(JournalTornTest, AJournalOnADiskThatFillsPartWayKeepsWholeLines) {
  SmallDisk disk("size=64k");
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a small disk needs root";
  ScopedEnv root{"QEN_SYSTEM_ROOT", disk.path().string()};
  TempDir elsewhere{"qen-journal-full"};
  TInstallJournal journal("del Punto de Venta", "Produccion");
  const std::string header = ReadFile(journal.Path());
  {
    std::ofstream filler(disk.path() / "relleno", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) {
    }
  }
  // More lines than the journal's block has room for.
  std::vector<TInstallJournal::TEntry> lines;
  for (int i = 0; i < 100; ++i) lines.push_back(TInstallJournal::File(elsewhere.str() + "/" + std::to_string(i), ""));
  try {
    journal.Append(lines);
    ADD_FAILURE() << "written on a full disk";
  } catch (const EExplainedError& e) {
    EXPECT_NE(std::string(e.what()).find("el disco está lleno"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadFile(journal.Path()), header);
  fs::remove(disk.path() / "relleno");
  journal.Append({TInstallJournal::Folder(elsewhere.str() + "/nuevo")});
  EXPECT_TRUE(WholeLines(ReadFile(journal.Path())));
  EXPECT_TRUE(journal.Undo().empty());
}

}  // namespace
}  // namespace qen::test
