// The journal folder as a technician's machine may hold it: journals that
// are not the wizard's own (another owner, open to others, a link, a linked
// folder), journals of a form today's reader does not know (another
// version, an unknown field or operation, a field of the wrong type, a
// damaged line, a kept copy named outside its folder), an undo cut off
// half-way, a second wizard starting, a full disk, the stand-ins' writes
// cut off and a database drop a busy server refuses. Nothing outside a
// run's own entries is touched, each is told, and a genuine journal beside
// a bad one is still undone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/Waits.h"
#include "platform/win/Registry.h"
#include "platform/win/ServiceTable.h"
#include "platform/win/SystemFolders.h"
#include "support/RecordingBackend.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"
#include "wizard/installation/ExplainedError.h"
#include "wizard/installation/InstallJournal.h"
#include "wizard/installation/JournalChanges.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

std::string Header(const std::string& AExtra = "") {
  return "{\"op\":\"run\",\"version\":" + std::to_string(kInstallJournalVersion) +
         ",\"installation\":\"del Punto de Venta\",\"identifier\":\"Ajena\",\"pid\":1,\"started\":\"hoy\"" + AExtra +
         "}\n";
}

class InstallJournalTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(Folder());
    fs::permissions(Folder(), fs::perms(0700));
    fs::create_directories(Dir("victima/carpeta"));
    WriteFile(Dir("victima/archivo.txt"), "de otro");
    WriteFile(Dir("victima/carpeta/dentro.txt"), "de otro");
  }
  std::string Dir(const std::string& APath) const { return Root.str() + "/" + APath; }
  std::string Folder() const { return InstallJournalFolder(); }

  // A journal of a run that died: it made the folder "genuina".
  std::string LeaveGenuineJournal() {
    TInstallJournal journal("de la Tienda", "Produccion");
    journal.Append({TInstallJournal::Folder(Dir("genuina"))});
    fs::create_directories(Dir("genuina/sub"));
    return journal.Path();
  }

  // What a hostile or foreign journal asks: to remove the victims and drop
  // a database, with its password.
  std::string VictimLines() const {
    return "{\"op\":\"file\",\"path\":\"" + Dir("victima/archivo.txt") + "\"}\n" +
           "{\"op\":\"folder\",\"path\":\"" + Dir("victima/carpeta") + "\"}\n" +
           "{\"op\":\"database\",\"driver\":\"MySQL\",\"server\":\"127.0.0.1\",\"port\":1,\"user\":\"u\","
           "\"password\":\"secreto\",\"name\":\"QEN_Ajena\"}\n";
  }

  void ExpectVictimsKept() {
    EXPECT_EQ(ReadFile(Dir("victima/archivo.txt")), "de otro");
    EXPECT_EQ(ReadFile(Dir("victima/carpeta/dentro.txt")), "de otro");
  }

  TempDir Root{"qen-journal"};
  ScopedEnv SystemRoot{"QEN_SYSTEM_ROOT", Root.str()};
};

std::string Mode(const std::string& APath) {
  struct stat st {};
  ::lstat(APath.c_str(), &st);
  return std::to_string(st.st_mode & 07777);
}

TEST_F(InstallJournalTest, OnlyTheWizardsOwnWellFormedJournalsAreObeyed) {
  enum class Fate { Refused, SetAside };
  struct Case {
    const char* name;
    // Puts the bad journal in the folder; answers its path.
    std::function<std::string()> arrange;
    Fate fate;
    std::string reason;
    bool needsRoot = false;
  };
  const auto journal = [&](const std::string& AName, const std::string& AText, unsigned AMode = 0600) {
    const std::string path = Folder() + "/" + AName;
    WriteFile(path, AText);
    fs::permissions(path, fs::perms(AMode));
    return path;
  };
  // A journal whose first change is ALine, then the victims'.
  const auto victimsAfter = [&](const std::string& AName, const std::string& ALine) {
    return journal(AName, Header() + ALine + "\n" + VictimLines());
  };
  const auto change = [](const std::string& AOp, const std::string& APath) {
    return "{\"op\":\"" + AOp + "\",\"path\":\"" + APath + "\"}";
  };
  const std::vector<Case> cases = {
      {"another owner",
       [&] {
         const std::string path = journal("run-ajeno1.journal", Header() + VictimLines());
         EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
         return path;
       },
       Fate::Refused, "pertenece a otro usuario (uid 65534)", true},
      {"open to others", [&] { return journal("run-abiert.journal", Header() + VictimLines(), 0666); }, Fate::Refused,
       "otros usuarios pueden leerlo o escribirlo (permisos 0666)"},
      {"a link to a file elsewhere",
       [&] {
         WriteFile(Dir("fuera.journal"), Header() + VictimLines());
         fs::permissions(Dir("fuera.journal"), fs::perms(0600));
         fs::create_symlink(Dir("fuera.journal"), Folder() + "/run-enlace.journal");
         return Folder() + "/run-enlace.journal";
       },
       Fate::Refused, "es un enlace simbólico"},
      {"a copy named outside its folder",
       [&] {
         return journal("run-copia1.journal",
                        Header() + "{\"op\":\"file\",\"path\":\"" + Dir("victima/archivo.txt") +
                            "\",\"copy\":\"../../../../../../etc/shadow\"}\n" + VictimLines());
       },
       Fate::SetAside, "nombra una copia que no es de su carpeta de copias"},
      {"a copy named \"..\"",
       [&] {
         return journal("run-copia2.journal", Header() + VictimLines() + "{\"op\":\"file\",\"path\":\"" +
                                                  Dir("victima/archivo.txt") + "\",\"copy\":\"..\"}\n");
       },
       Fate::SetAside, "nombra una copia que no es de su carpeta de copias"},
      {"the file itself kept named outside the copies folder",
       [&] {
         return journal("run-mismo1.journal", Header() + "{\"op\":\"file\",\"path\":\"" + Dir("victima/archivo.txt") +
                                                  "\",\"copy\":\"1\",\"inode\":5,\"owner\":0,\"group\":0,"
                                                  "\"itself\":\"../../x\",\"itself-inode\":6}\n" + VictimLines());
       },
       Fate::SetAside, "nombra una copia que no es de su carpeta de copias"},
      {"a kept copy's inode below zero",
       [&] {
         return journal("run-inodo1.journal", Header() + "{\"op\":\"file\",\"path\":\"" + Dir("victima/archivo.txt") +
                                                  "\",\"copy\":\"1\",\"inode\":-5,\"owner\":0,\"group\":0}\n" +
                                                  VictimLines());
       },
       Fate::SetAside, "tiene el campo \"inode\" fuera de su rango"},
      {"another version",
       [&] {
         std::string header = Header();
         header.replace(header.find("\"version\":2"), 11, "\"version\":3");
         return journal("run-versi3.journal", header + VictimLines());
       },
       Fate::SetAside, "es de otra versión de este instalador (versión 3)"},
      {"an earlier version's journal",
       [&] {
         return journal("run-antigu.journal", "{\"op\":\"run\",\"installation\":\"del Punto de Venta\",\"identifier\":"
                                              "\"Ajena\",\"pid\":1,\"started\":\"ayer\"}\n" +
                                                  VictimLines());
       },
       Fate::SetAside, "es de una versión anterior de este instalador"},
      {"an unknown field",
       [&] {
         return journal("run-campo1.journal", Header() + "{\"op\":\"file\",\"path\":\"" + Dir("victima/archivo.txt") +
                                                  "\",\"mode\":\"keep\"}\n" + VictimLines());
       },
       Fate::SetAside, "tiene el campo \"mode\", que este instalador no conoce"},
      {"an unknown field in the first line",
       [&] { return journal("run-campo2.journal", Header(",\"undone\":\"si\"") + VictimLines()); }, Fate::SetAside,
       "tiene el campo \"undone\", que este instalador no conoce"},
      {"an unknown operation",
       [&] {
         return journal("run-operac.journal",
                        Header() + VictimLines() + "{\"op\":\"chmod\",\"path\":\"" + Dir("victima") + "\"}\n");
       },
       Fate::SetAside, "tiene una operación \"chmod\" que este instalador no conoce"},
      {"a number out of every range",
       [&] {
         std::string lines = VictimLines();
         lines.replace(lines.find("\"port\":1"), 8, "\"port\":1e300");
         return journal("run-puerto.journal", Header() + lines);
       },
       Fate::SetAside, "tiene el campo \"port\" que no es un número entero"},
      {"a port out of range",
       [&] {
         std::string lines = VictimLines();
         lines.replace(lines.find("\"port\":1"), 8, "\"port\":70000");
         return journal("run-puert2.journal", Header() + lines);
       },
       Fate::SetAside, "tiene el campo \"port\" fuera de su rango"},
      // A path or link with a control character (written as JSON escapes,
      // but for the DEL): with a NUL the system would act on the victim
      // named before it, while every message named the whole text.
      {"a NUL at the end of a file's path",
       [&] { return victimsAfter("run-nulfin.journal", change("file", Dir("victima/archivo.txt") + "\\u0000")); },
       Fate::SetAside,
       "tiene el campo \"path\" con caracteres de control, que ninguna ruta puede tener: \"" +
           Dir("victima/archivo.txt") + "\\x00\""},
      {"a NUL in the middle of a folder's path",
       [&] { return victimsAfter("run-nulmed.journal", change("folder", Dir("victima/carpeta") + "\\u0000/sub")); },
       Fate::SetAside, "\"" + Dir("victima/carpeta") + "\\x00/sub\""},
      {"a NUL in the folder a move puts back",
       [&] {
         return victimsAfter("run-nulmov.journal", "{\"op\":\"moved\",\"from\":\"" + Dir("victima/carpeta") +
                                                       "\\u0000.vieja\",\"to\":\"" + Dir("victima/archivo.txt") + "\"}");
       },
       Fate::SetAside, "tiene el campo \"from\" con caracteres de control"},
      {"a NUL in the text of the link a file stood behind",
       [&] {
         return victimsAfter("run-nullnk.journal", "{\"op\":\"file\",\"path\":\"" + Dir("victima/archivo.txt") +
                                                       "\",\"copy\":\"1\",\"inode\":5,\"owner\":0,\"group\":0,"
                                                       "\"link\":\"carpeta/dentro.txt\\u0000.bak\"}");
       },
       Fate::SetAside,
       "tiene el campo \"link\" con caracteres de control, que ninguna ruta puede tener: "
       "\"carpeta/dentro.txt\\x00.bak\""},
      {"a tab in a file's path",
       [&] { return victimsAfter("run-tabula.journal", change("file", Dir("victima/archivo.txt") + "\\t")); },
       Fate::SetAside, "\"" + Dir("victima/archivo.txt") + "\\t\""},
      {"a newline in a folder's path",
       [&] { return victimsAfter("run-salto1.journal", change("folder", Dir("victima/car\\npeta"))); },
       Fate::SetAside, "\"" + Dir("victima/car\\npeta") + "\""},
      {"a unit separator (0x1F) in a file's path",
       [&] { return victimsAfter("run-sepa1f.journal", change("file", Dir("victima/archivo\\u001F.txt"))); },
       Fate::SetAside, "\"" + Dir("victima/archivo\\x1F.txt") + "\""},
      {"a DEL (0x7F) in a file's path",
       [&] { return victimsAfter("run-borr7f.journal", change("file", Dir("victima/archivo.txt\x7F"))); },
       Fate::SetAside, "\"" + Dir("victima/archivo.txt\\x7F") + "\""},
      {"a C1 control (U+0085) in a file's path",
       [&] { return victimsAfter("run-c1nel1.journal", change("file", Dir("victima/archivo.txt\\u0085"))); },
       Fate::SetAside, "\"" + Dir("victima/archivo.txt\\u0085") + "\""},
      {"a damaged middle line",
       [&] {
         const std::string lines = VictimLines();
         return journal("run-danada.journal",
                        Header() + lines.substr(0, lines.find('\n') + 1) + "{\"op\":\"fol\x01\n" +
                            lines.substr(lines.find('\n') + 1));
       },
       Fate::SetAside, "la línea 3 está dañada"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;  // giving a file away needs root
    for (const auto& entry : fs::directory_iterator(Folder())) fs::remove_all(entry.path());
    const std::string genuine = LeaveGenuineJournal();
    const std::string bad = c.arrange();
    const std::string before = fs::is_symlink(bad) ? "" : ReadFile(bad);
    const std::string beforeMode = Mode(bad);

    std::vector<TLeftInstallation> found = UndoLeftInstallations();
    ExpectVictimsKept();
    EXPECT_FALSE(fs::exists(Dir("genuina"))) << "the genuine journal beside it is undone";
    EXPECT_FALSE(fs::exists(genuine));
    ASSERT_EQ(found.size(), 2u);
    const TLeftInstallation* told = nullptr;
    for (const TLeftInstallation& left : found) {
      if (left.Journal == genuine) EXPECT_TRUE(FullyUndone(left)) << LeftInstallationText(left);
      else told = &left;
    }
    ASSERT_NE(told, nullptr);
    const std::string text = LeftInstallationText(*told);
    EXPECT_FALSE(FullyUndone(*told));
    EXPECT_NE(text.find(bad), std::string::npos) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    if (c.fate == Fate::Refused) {
      EXPECT_EQ(told->Fate, TLeftInstallation::TFate::Refused) << text;
      // Left as it is, and told again until someone looks at it.
      EXPECT_EQ(fs::is_symlink(bad) ? "" : ReadFile(bad), before);
      EXPECT_EQ(Mode(bad), beforeMode);
      EXPECT_EQ(UndoLeftInstallations().size(), 1u);
    } else {
      EXPECT_EQ(told->Fate, TLeftInstallation::TFate::SetAside) << text;
      EXPECT_NE(text.find("No se deshizo nada de lo que había hecho"), std::string::npos) << text;
      EXPECT_NE(text.find("Revise a mano"), std::string::npos) << text;
      EXPECT_FALSE(fs::exists(bad));
      ASSERT_TRUE(fs::exists(bad + ".damaged")) << text;
      const std::string aside = ReadFile(bad + ".damaged");
      EXPECT_EQ(aside.find("secreto"), std::string::npos) << "no password stays in it: " << aside;
      EXPECT_NE(aside.find(Dir("victima/archivo.txt")), std::string::npos) << aside;
      EXPECT_NE(text.find(bad + ".damaged"), std::string::npos) << text;
      // Told once.
      EXPECT_TRUE(UndoLeftInstallations().empty());
    }
    ExpectVictimsKept();
  }
}

// A link put in place of the journals' folder: nothing in it is obeyed, the
// folder it points to keeps its mode, and no run starts a journal there.
TEST_F(InstallJournalTest, ALinkInPlaceOfTheFolderIsNeitherFollowedNorChanged) {
  fs::remove_all(Folder());
  fs::create_directories(Dir("otra"));
  fs::permissions(Dir("otra"), fs::perms(0755));
  WriteFile(Dir("otra/run-enlace.journal"), Header() + VictimLines());
  fs::permissions(Dir("otra/run-enlace.journal"), fs::perms(0600));
  fs::create_symlink(Dir("otra"), Folder());

  const std::vector<TLeftInstallation> found = UndoLeftInstallations();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].FolderRefused);
  const std::string text = LeftInstallationText(found[0]);
  EXPECT_NE(text.find(Folder()), std::string::npos) << text;
  EXPECT_NE(text.find("es un enlace simbólico"), std::string::npos) << text;
  ExpectVictimsKept();
  EXPECT_TRUE(fs::exists(Dir("otra/run-enlace.journal")));

  try {
    TInstallJournal journal("del Punto de Venta", "Produccion");
    ADD_FAILURE() << "a journal started through the link";
  } catch (const EExplainedError& e) {
    EXPECT_NE(std::string(e.what()).find("es un enlace simbólico"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Mode(Dir("otra")), std::to_string(0755));
  EXPECT_EQ(fs::directory_iterator(Dir("otra"))->path().filename(), "run-enlace.journal");
}

// The undo of a reinstallation (over an earlier folder moved aside) was cut
// off once the earlier folder was back: the next start goes on after the
// last change noted as put back, and never removes the earlier folder the
// undo gave back.
TEST_F(InstallJournalTest, AnUndoCutOffGoesOnWhereItStopped) {
  fs::create_directories(Dir("Produccion"));
  WriteFile(Dir("Produccion/LinkService.exe"), "anterior");
  WriteFile(Dir("config.ini"), "anterior");
  {
    TInstallJournal journal("del Enlace ERP", "Produccion");
    journal.Append({TInstallJournal::File(Dir("config.ini"), journal.KeepCopy(Dir("config.ini")))});
    WriteFile(Dir("config.ini"), "nueva");
    journal.Append({TInstallJournal::MovedFolder(Dir("Produccion"), Dir("_Tmp/Produccion"))});
    fs::create_directories(Dir("_Tmp"));
    fs::rename(Dir("Produccion"), Dir("_Tmp/Produccion"));
    journal.Append({TInstallJournal::Folder(Dir("Produccion"))});
    fs::create_directories(Dir("Produccion"));
    WriteFile(Dir("Produccion/LinkService.exe"), "nueva");
    // Its undo put back the last two changes and was killed there: what
    // the journal holds then.
    const std::string path = journal.Path();
    fs::remove_all(Dir("Produccion"));
    fs::rename(Dir("_Tmp/Produccion"), Dir("Produccion"));
    std::ofstream(path, std::ios::app) << "{\"op\":\"undone\",\"entry\":2}\n{\"op\":\"undone\",\"entry\":1}\n";
  }
  const std::vector<TLeftInstallation> found = UndoLeftInstallations();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(FullyUndone(found[0])) << LeftInstallationText(found[0]);
  EXPECT_EQ(ReadFile(Dir("Produccion/LinkService.exe")), "anterior");
  EXPECT_EQ(ReadFile(Dir("config.ini")), "anterior");
  EXPECT_TRUE(fs::is_empty(Folder()));
}

// A second wizard's start meets a journal being started: it leaves the
// name alone while it is new, and removes what a wizard that died right
// then left once it is old.
TEST_F(InstallJournalTest, AJournalBeingStartedIsLeftToItsWizard) {
  const std::string starting = Folder() + "/run-Ab12Cd.new";
  WriteFile(starting, Header());
  fs::permissions(starting, fs::perms(0600));
  EXPECT_TRUE(UndoLeftInstallations().empty());
  EXPECT_TRUE(fs::exists(starting)) << "another wizard is about to lock and name it";

  const timeval old[2] = {{::time(nullptr) - 2 * kUnfinishedJournalStartAge.count(), 0},
                          {::time(nullptr) - 2 * kUnfinishedJournalStartAge.count(), 0}};
  ASSERT_EQ(::utimes(starting.c_str(), old), 0);
  EXPECT_TRUE(UndoLeftInstallations().empty());
  EXPECT_FALSE(fs::exists(starting));

  // Two wizards at once: one starts and ends runs while the other's starts
  // look for journals left behind; every run starts.
  std::atomic<bool> done{false};
  std::thread other([&] {
    while (!done) UndoLeftInstallations();
  });
  int started = 0;
  for (int i = 0; i < 200; ++i) {
    try {
      TInstallJournal journal("del Punto de Venta", "Produccion");
      journal.Finish();
      ++started;
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
  done = true;
  other.join();
  EXPECT_EQ(started, 200);
}

// A journal that cannot start on a full disk says so in Spanish, naming
// the folder.
// A change whose journal line the undo would refuse (a path holding a
// control character) is refused before it is recorded, and so before it is
// made: the journal stays one the next start obeys, not one it sets aside
// with everything else the run did.
TEST_F(InstallJournalTest, AChangeItsUndoCouldNotReadIsNeverRecorded) {
  fs::create_directories(Dir("buena"));
  {
    TInstallJournal journal("de la Tienda", "Produccion");
    journal.Append({TInstallJournal::Folder(Dir("buena"))});
    for (const std::string& path : {Dir("mala\ncarpeta"), Dir("nula") + std::string(1, '\0') + ".db3"}) {
      SCOPED_TRACE(path);
      try {
        journal.Append({TInstallJournal::File(path, "")});
        ADD_FAILURE() << "recorded";
      } catch (const EExplainedError& e) {
        EXPECT_EQ(e.Message().rfind("La instalación se detuvo antes de hacer un cambio que no podría deshacer: el "
                                    "cambio tiene el campo \"path\" con caracteres de control",
                                    0),
                  0u)
            << e.Message();
        EXPECT_EQ(e.Message().find('\n'), std::string::npos) << "shown escaped";
      }
    }
  }
  const std::vector<TLeftInstallation> found = UndoLeftInstallations();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Fate, TLeftInstallation::TFate::Undone);
  EXPECT_TRUE(FullyUndone(found[0])) << LeftInstallationText(found[0]);
  EXPECT_FALSE(fs::exists(Dir("buena")));
}

TEST_F(InstallJournalTest, AFullDiskIsSaidInSpanish) {
  SmallDisk disk("size=64k");
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a small disk needs root";
  ScopedEnv root{"QEN_SYSTEM_ROOT", disk.path().string()};
  const std::string folder = InstallJournalFolder();
  fs::create_directories(folder);
  {
    std::ofstream filler(disk.path() / "relleno", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) {
    }
  }
  try {
    TInstallJournal journal("del Punto de Venta", "Produccion");
    ADD_FAILURE() << "started on a full disk";
  } catch (const EExplainedError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("No hay espacio en el disco de la carpeta \"" + folder + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("el disco está lleno"), std::string::npos) << text;
    EXPECT_EQ(text.find("No space left"), std::string::npos) << "the system's words go to the details: " << text;
    EXPECT_NE(e.Details().find("No space left"), std::string::npos) << e.Details();
  }
  EXPECT_TRUE(fs::is_empty(folder));
}

// A write of the service table or the registry killed half-way left its
// temporary file: the next start removes it.
TEST_F(InstallJournalTest, WhatCutOffWritesOfTheStandInsLeftIsRemoved) {
  const std::vector<std::string> left = {win::ServiceTable::DefaultPath() + ".Ab12Cd.qen-tmp",
                                         win::RegistryHive::DefaultMachineHivePath() + ".Zz99Yy.qen-tmp"};
  for (const std::string& path : left) {
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, "{\"a medias\"");
  }
  WriteFile(win::ServiceTable::DefaultPath() + ".notas", "de otro");
  EXPECT_TRUE(UndoLeftInstallations().empty());
  for (const std::string& path : left) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(win::ServiceTable::DefaultPath() + ".notas"));
}

// The drop of a run's database refused by a busy server: another session's
// lock (on MySQL any transaction holding rows of InnoDB's statistics tables
// makes a DROP DATABASE wait and then fail with 1205), or a MariaDB 1010
// whose folder the server could not remove for another cause than a file
// it removes later (below). The undo asks again; a refusal that outlasts
// every try is said and left for the next start, which drops the database.
TEST_F(InstallJournalTest, ADropTheServerRefusesIsTriedAgain) {
  ScopedWaits quick{TWaits{.DatabaseDropRetryPause = std::chrono::milliseconds(0)}};
  const std::string tries = std::to_string(kDatabaseDropTries);
  const std::string server = "el servidor MySQL en \"127.0.0.1:3306\"";
  const std::string notEmpty = "MySQL error 1010 running a statement: Error dropping database (can't rmdir "
                               "'./qen_produccion', errno: 13 \"Permission denied\")";
  const struct Refusal {
    const char* name;
    std::function<void(Recording&)> refuse;  // the next DROP is refused
    std::string lastWord;                    // why, after the last try
  } refusals[] = {
      {"another session's lock",
       [](Recording& r) {
         r.FailOn<db::ELockConflict>("DROP DATABASE",
                                     "MySQL error 1205 running a statement: Lock wait timeout exceeded; try "
                                     "restarting transaction");
       },
       "otra conexión con " + server + " tenía bloqueados los datos que su borrado necesita en los " + tries +
           " intentos; revise que ningún otro programa esté creando, cambiando o borrando tablas en ese servidor"},
      {"a folder the server may not remove", [&](Recording& r) { r.FailOn("DROP DATABASE", notEmpty); },
       server + " no la pudo borrar en " + tries + " intentos: " + notEmpty},
  };
  for (const Refusal& refusal : refusals) {
    for (const int times : {1, kDatabaseDropTries - 1, kDatabaseDropTries}) {
      SCOPED_TRACE(std::string(refusal.name) + ", refused " + std::to_string(times) + " times");
      RecordingBackends recording;
      recording->SetDatabaseNames({"qen_produccion"});
      for (int i = 0; i < times; ++i) refusal.refuse(*recording);
      std::vector<std::string> left;
      {
        TInstallJournal journal("del Motor de Sincronización", "Produccion");
        journal.Append({TInstallJournal::Database({drMySQL, "127.0.0.1", 3306, "qen", "clave", "QEN_Produccion"})});
        left = journal.Undo();
      }
      const std::vector<std::string>& texts = recording->Texts();
      const auto drops = [&] { return std::count(texts.begin(), texts.end(), "DROP DATABASE `QEN_Produccion`"); };
      if (times < kDatabaseDropTries) {
        EXPECT_TRUE(left.empty()) << left.front();
        EXPECT_EQ(drops(), times + 1);
        EXPECT_TRUE(fs::is_empty(Folder()));
        continue;
      }
      EXPECT_EQ(drops(), kDatabaseDropTries);
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(left[0], "la base de datos \"QEN_Produccion\" (" + refusal.lastWord + ")");
      // Kept for the next start, which drops it once the server lets it.
      std::vector<TLeftInstallation> found = UndoLeftInstallations();
      ASSERT_EQ(found.size(), 1u);
      EXPECT_TRUE(found[0].Left.empty()) << LeftInstallationText(found[0]);
      EXPECT_EQ(drops(), kDatabaseDropTries + 1);
      EXPECT_TRUE(fs::is_empty(Folder()));
    }
  }
}

// A MySQL server answers a drop with 1010 errno 39 ("Directory not empty")
// while a file it does not drop is still in the database's folder. For a
// database whose tables had no triggers the undo asks again past
// kDatabaseDropTries, telling its listener that it waits, until
// Waits().DatabaseDropFolderDeadline (the server may still be emptying the
// folder); then it names the folder in the server's data folder (its
// @@datadir, the name folded as the server folds it) and what to remove
// there, and leaves the database for the next start. A database that had no
// tables when the undo found it is told so at once: nothing the server
// empties is left in it. A cancel ends the wait at once. A 1010 with errno
// 390 is not that answer.
TEST_F(InstallJournalTest, ADropOfAFolderNotEmptiedYetIsAskedAgainUntilItsDeadline) {
  using std::chrono::milliseconds;
  const std::string server = "el servidor MySQL en \"127.0.0.1:3306\"";
  const auto refusal = [](const std::string& AErrno) {
    return "MySQL error 1010 running a statement on MySQL server 127.0.0.1:3306: Error dropping database (can't "
           "rmdir './qen_produccion', errno: " +
           AErrno + " \"Directory not empty\")";
  };
  const std::string news = "la base de datos \"QEN_Produccion\": el servidor aún no vacía su carpeta; se intenta de nuevo";
  const std::string tries = std::to_string(kDatabaseDropTries);
  const std::string folderLeft =
      server + " borró las tablas de la base de datos pero no su carpeta, \"/var/lib/mysql/qen_produccion\": quedaron "
               "en ella archivos que el servidor no borra por sí mismo (copias de respaldo de disparadores, \"*.TRG-\" "
               "y \"*.TRN-\"); en el equipo del servidor, borre esos archivos de esa carpeta y vuelva a iniciar el "
               "asistente";
  const struct Case {
    const char* name;
    std::string message;
    int refusals;  // how many drops the server refuses before it drops one
    milliseconds deadline;
    milliseconds pause;
    bool cancel;   // the technician cancels at the first news of the wait
    std::string left;  // what is left; empty: the database was dropped
    bool tables = true;  // the database had a table, without triggers, when the undo found it
  } cases[] = {
      {"refused twice the tries", refusal("39"), 2 * kDatabaseDropTries, milliseconds(60000), milliseconds(0), false, ""},
      {"refused past the deadline", refusal("39"), 1000, milliseconds(300), milliseconds(20), false, folderLeft},
      {"a deadline already past", refusal("39"), 1000, milliseconds(0), milliseconds(0), false, folderLeft},
      {"a database without tables", refusal("39"), 1000, milliseconds(60000), milliseconds(0), false, folderLeft,
       false},
      {"cancelled while it waits", refusal("39"), 1000, milliseconds(60000), milliseconds(600000), true,
       "se canceló la espera por " + server},
      {"another errno", refusal("390"), 1000, milliseconds(60000), milliseconds(0), false,
       server + " no la pudo borrar en " + tries + " intentos: " + refusal("390")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedWaits waits{TWaits{.DatabaseDropRetryPause = c.pause, .DatabaseDropFolderDeadline = c.deadline}};
    RecordingBackends recording;
    recording->SetDatabaseNames({"qen_produccion"});
    recording->Respond([&](const std::string& ASql) {
      const auto field = [](const char* AName) {
        db::FieldInfo info;
        info.Name = AName;
        info.Type = db::ft::WideMemo;
        return info;
      };
      db::ResultSet r;
      if (ASql.find("@@datadir") != std::string::npos) {
        r.Fields = {field("datadir"), field("folding")};
        r.Rows.push_back(db::Row{Variant("/var/lib/mysql/"), Variant("1")});
      } else {
        EXPECT_NE(ASql.find("information_schema.TRIGGERS"), std::string::npos) << ASql;
        r.Fields = {field("TABLE_NAME"), field("TRIGGER_NAME")};
        if (c.tables) r.Rows.push_back(db::Row{Variant("pricelist"), Variant::Null()});
      }
      return r;
    });
    for (int i = 0; i < c.refusals; ++i) recording->FailOn("DROP DATABASE", c.message);
    std::atomic<bool> cancel{false};
    std::vector<std::string> heard;
    TUndoControl control;
    control.Cancel = &cancel;
    control.OnUndo = [&](const std::string& AWhat) {
      heard.push_back(AWhat);
      if (c.cancel && AWhat.starts_with(news)) cancel = true;
    };
    std::vector<std::string> left;
    {
      TInstallJournal journal("del Motor de Sincronización", "Produccion");
      journal.Append({TInstallJournal::Database({drMySQL, "127.0.0.1", 3306, "qen", "clave", "QEN_Produccion"})});
      left = journal.Undo(control);
    }
    const std::vector<std::string>& texts = recording->Texts();
    const auto drops = std::count(texts.begin(), texts.end(), "DROP DATABASE `QEN_Produccion`");
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0], "la base de datos \"QEN_Produccion\"");
    if (c.left.empty()) {
      EXPECT_TRUE(left.empty()) << left.front();
      EXPECT_EQ(drops, c.refusals + 1);
      // Each try after the first was told, with its number.
      ASSERT_EQ(heard.size(), static_cast<size_t>(c.refusals) + 1);
      EXPECT_EQ(heard.back(), news + " (intento " + std::to_string(c.refusals + 1) + ")");
      EXPECT_TRUE(fs::is_empty(Folder()));
      continue;
    }
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], "la base de datos \"QEN_Produccion\" (" + c.left + ")");
    if (c.cancel || !c.tables) EXPECT_EQ(drops, 1);
    else if (c.deadline == milliseconds(0) || c.message != refusal("39")) EXPECT_EQ(drops, kDatabaseDropTries);
    else EXPECT_GE(drops, kDatabaseDropTries);
    EXPECT_LT(drops, c.refusals) << "it stopped asking";
    // Kept for the next start, which drops it once the server lets it.
    RecordingBackends answering;
    answering->SetDatabaseNames({"qen_produccion"});
    std::vector<TLeftInstallation> found = UndoLeftInstallations();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].Left.empty()) << LeftInstallationText(found[0]);
    const std::vector<std::string>& next = answering->Texts();
    EXPECT_EQ(std::count(next.begin(), next.end(), "DROP DATABASE `QEN_Produccion`"), 1);
    EXPECT_TRUE(fs::is_empty(Folder()));
  }
}

}  // namespace
}  // namespace qen::test
