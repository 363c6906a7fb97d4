// What a start (UndoLeftInstallations) meets in the journals' folder besides
// whole journals of dead runs: a journal left with two names by a start cut
// off while naming it, journals it cannot open to write, and, beside a
// journal it sets aside, a FIFO where it once wrote its temporary file and
// passwords spelled as no text search finds them. And how a long list of
// what could not be put back is told, by a start and by a failed run, and
// when it is tried again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/Globals.h"
#include "common/Logger.h"
#include "core/Codec.h"
#include "core/Exception.h"
#include "support/SilentServer.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"
#include "wizard/installation/InstallJournal.h"
#include "wizard/installation/InstallRun.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

class JournalStartTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(Folder());
    fs::permissions(Folder(), fs::perms(0700));
  }
  std::string Dir(const std::string& APath) const { return Root.str() + "/" + APath; }
  static std::string Folder() { return InstallJournalFolder(); }

  // A journal of a run that made the folder AMade; the run goes on while
  // the object lives, and dies (its lock goes) with it.
  std::unique_ptr<TInstallJournal> Run(const std::string& AMade) {
    auto journal = std::make_unique<TInstallJournal>("de la Tienda", "Produccion");
    journal->Append({TInstallJournal::Folder(Dir(AMade))});
    fs::create_directories(Dir(AMade + "/sub"));
    return journal;
  }
  // A journal of another form (an operation this wizard does not know),
  // which the start sets aside; answers its path.
  std::string LeaveForeignJournal(const std::string& AName, const std::string& ALines) const {
    const std::string path = Folder() + "/" + AName;
    WriteFile(path, "{\"op\":\"run\",\"version\":" + std::to_string(kInstallJournalVersion) +
                        ",\"installation\":\"de la Tienda\",\"identifier\":\"Ajena\",\"pid\":1,\"started\":\"hoy\"}\n"
                        "{\"op\":\"chmod\",\"path\":\"" + Dir("victima") + "\"}\n" + ALines);
    fs::permissions(path, fs::perms(0600));
    return path;
  }
  static std::string NewName(const std::string& AJournal) {
    return AJournal.substr(0, AJournal.size() - std::string(".journal").size()) + ".new";
  }

  TempDir Root{"qen-journal-start"};
  ScopedEnv SystemRoot{"QEN_SYSTEM_ROOT", Root.str()};
};

// A start killed between giving a new journal its name and removing its
// first name (".new") leaves one file with both. A later start removes the
// first name and undoes the journal as any other, once; a journal a running
// wizard is naming is left to it; a first name on another journal's file is
// refused as before.
TEST_F(JournalStartTest, AJournalLeftWithItsFirstNameIsUndoneOnce) {
  const std::string twoNames = "tiene más de un nombre (enlaces duros)";
  {
    SCOPED_TRACE("a start killed between the two names");
    const std::string path = Run("cortada")->Path();
    ASSERT_EQ(::link(path.c_str(), NewName(path).c_str()), 0);
    const std::vector<TLeftInstallation> found = UndoLeftInstallations();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Journal, path);
    EXPECT_TRUE(FullyUndone(found[0])) << LeftInstallationText(found[0]);
    EXPECT_FALSE(fs::exists(Dir("cortada")));
    EXPECT_TRUE(fs::is_empty(Folder()));
    EXPECT_TRUE(UndoLeftInstallations().empty());
  }
  {
    SCOPED_TRACE("a running wizard naming its journal");
    const std::unique_ptr<TInstallJournal> running = Run("en-curso");
    ASSERT_EQ(::link(running->Path().c_str(), NewName(running->Path()).c_str()), 0);
    EXPECT_TRUE(UndoLeftInstallations().empty());
    EXPECT_TRUE(fs::exists(Dir("en-curso")));
    EXPECT_TRUE(fs::exists(running->Path()));
    EXPECT_TRUE(fs::exists(NewName(running->Path())));
    fs::remove(NewName(running->Path()));
    running->Finish();
  }
  {
    SCOPED_TRACE("a first name on another journal's file");
    const std::string path = Run("ajena")->Path();
    const std::string other = Folder() + "/run-Otro01.new";
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    const std::vector<TLeftInstallation> found = UndoLeftInstallations();
    ASSERT_EQ(found.size(), 2u);
    for (const TLeftInstallation& left : found) {
      EXPECT_EQ(left.Fate, TLeftInstallation::TFate::Refused);
      EXPECT_NE(LeftInstallationText(left).find(twoNames), std::string::npos) << LeftInstallationText(left);
    }
    EXPECT_TRUE(fs::exists(Dir("ajena")));
    EXPECT_TRUE(fs::exists(other));
  }
}

// Journals of dead runs that cannot be opened to be written: on a disk
// mounted read-only (EROFS) or, for a user other than root, without the
// permission. Their wizard does not hold them, so each is told, with what to
// check, at every start until it can be written; nothing of them is undone
// meanwhile, and then they are undone.
TEST_F(JournalStartTest, AJournalThatCannotBeWrittenIsToldAtEveryStart) {
  const struct Case {
    const char* name;
    bool needsRoot;  // to mount the disk; without it, permission bits stop the opening
    std::string says;
  } cases[] = {
      {"a disk mounted read-only", true, "el disco de su carpeta está montado como de solo lectura. Revise que el disco"},
      {"no permission to write it", false, "no hay permiso para escribir en él"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot != (::geteuid() == 0)) continue;
    SmallDisk disk("size=1m");
    ASSERT_EQ(disk.Mounted(), c.needsRoot) << "mounting a small disk as root";
    ScopedEnv root{"QEN_SYSTEM_ROOT", c.needsRoot ? disk.path().string() : Dir("otra")};
    const std::vector<std::string> journals = {Run("primera")->Path(), Run("segunda")->Path()};
    const auto mend = [&](bool AMended) {
      if (c.needsRoot) {
        ASSERT_TRUE(disk.SetReadOnly(!AMended));
        return;
      }
      for (const std::string& journal : journals) fs::permissions(journal, fs::perms(AMended ? 0600 : 0400));
    };
    mend(false);
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE("start " + std::to_string(start));
      const std::vector<TLeftInstallation> found = UndoLeftInstallations();
      ASSERT_EQ(found.size(), journals.size());
      for (const TLeftInstallation& left : found) {
        const std::string text = LeftInstallationText(left);
        EXPECT_EQ(left.Fate, TLeftInstallation::TFate::Unopened);
        EXPECT_FALSE(FullyUndone(left));
        EXPECT_EQ(text.rfind("La instalación de la Tienda (identificador \"Produccion\") no terminó", 0), 0u) << text;
        EXPECT_NE(text.find("Todavía no se deshizo lo que había hecho: su registro \"" + left.Journal +
                            "\" no se pudo abrir para escribir en él, porque " + c.says),
                  std::string::npos)
            << text;
      }
      EXPECT_TRUE(fs::exists(Dir("primera")));
      EXPECT_TRUE(fs::exists(Dir("segunda")));
    }
    mend(true);
    const std::vector<TLeftInstallation> found = UndoLeftInstallations();
    ASSERT_EQ(found.size(), journals.size());
    for (const TLeftInstallation& left : found) EXPECT_TRUE(FullyUndone(left)) << LeftInstallationText(left);
    EXPECT_FALSE(fs::exists(Dir("primera")));
    EXPECT_FALSE(fs::exists(Dir("segunda")));
  }
}

// A FIFO stands where a start once wrote the copy of a journal it set aside
// (opening it to write would wait for a reader for ever), beside the
// temporary files of such a write killed earlier: the start writes its copy
// under a name it creates, opens nothing else, removes only its own earlier
// files and returns.
TEST_F(JournalStartTest, AFifoBesideAJournalSetAsideIsNeverOpened) {
  const std::string journal = LeaveForeignJournal("run-Fifo01.journal", "");
  const std::vector<std::string> fifos = {journal + ".damaged.tmp", journal + ".damaged.Zz99Yy.tmp"};
  for (const std::string& fifo : fifos) ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string killedWrite = journal + ".damaged.Ab12Cd.tmp";
  WriteFile(killedWrite, "a medias");
  fs::permissions(killedWrite, fs::perms(0600));

  std::promise<std::vector<TLeftInstallation>> started;
  std::future<std::vector<TLeftInstallation>> done = started.get_future();
  std::thread start([&] { started.set_value(UndoLeftInstallations()); });
  // A start that waits on a FIFO is let go, so that the test ends.
  if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the start waits on a FIFO";
    for (const std::string& fifo : fifos) ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  }
  start.join();
  const std::vector<TLeftInstallation> found = done.get();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Fate, TLeftInstallation::TFate::SetAside);
  EXPECT_EQ(found[0].SetAsideAs, journal + ".damaged") << LeftInstallationText(found[0]);
  EXPECT_NE(ReadFile(journal + ".damaged").find("chmod"), std::string::npos);
  for (const std::string& fifo : fifos) EXPECT_TRUE(fs::is_fifo(fifo)) << fifo;
  EXPECT_FALSE(fs::exists(killedWrite));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names.size(), 3u) << "the copy and the two FIFOs";
}

// The copy of a journal set aside keeps none of its passwords, however the
// key is written: with an escaped letter, in capitals, deep in a value, or
// in a line that cannot be read (whose content goes, since no reading of it
// can tell where a password ends). What else a line that can be read says
// stays.
TEST_F(JournalStartTest, AJournalSetAsideKeepsNoPasswordHoweverItIsWritten) {
  const struct Line {
    const char* name;
    std::string text;
    std::string kept;  // what stays of it; empty when the line goes whole
  } lines[] = {
      {"an escaped letter in the key",
       R"({"op":"database","driver":"MySQL","server":"s","port":1,"user":"u","pass\u0077ord":"secreto1","name":"QEN_Uno"})",
       "QEN_Uno"},
      {"the key in capitals", R"({"op":"database","PASSWORD":"secreto2","name":"QEN_Dos"})", "QEN_Dos"},
      {"deep in a value", R"({"op":"uninstall","values":[{"name":"Clave","conexión":{"Password":"secreto3"}}]})",
       "Clave"},
      {"a line that cannot be read", "{\"op\":\"database\",\"pass\\u0077ord\":\"secreto4\",\x01\"name\":\"QEN_Cuatro\"", ""},
  };
  std::string text;
  for (const Line& line : lines) text += line.text + "\n";
  // The last line cut off, its password too.
  text += R"({"op":"database","name":"QEN_Cinco","pass\u0077ord":"secreto5)";
  const std::string journal = LeaveForeignJournal("run-Claves.journal", text);
  const std::vector<TLeftInstallation> found = UndoLeftInstallations();
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0].SetAsideAs, journal + ".damaged") << LeftInstallationText(found[0]);
  const std::string aside = ReadFile(journal + ".damaged");
  for (const char* secret : {"secreto1", "secreto2", "secreto3", "secreto4", "secreto5"})
    EXPECT_EQ(aside.find(secret), std::string::npos) << secret << " stays in " << aside;
  for (const Line& line : lines) {
    SCOPED_TRACE(line.name);
    if (!line.kept.empty()) {
      EXPECT_NE(aside.find(line.kept), std::string::npos) << aside;
    }
  }
  EXPECT_NE(aside.find(Dir("victima")), std::string::npos) << aside;
  EXPECT_EQ(std::count(aside.begin(), aside.end(), '\n'), std::count(text.begin(), text.end(), '\n') + 2)
      << "a line for each: " << aside;
}

// Sets the process's logger for the object's lifetime.
class ScopedLogger {
public:
  explicit ScopedLogger(TLoggerFile* ALogger) : FPrevious(Logger) { Logger = ALogger; }
  ~ScopedLogger() { Logger = FPrevious; }
  ScopedLogger(const ScopedLogger&) = delete;
  ScopedLogger& operator=(const ScopedLogger&) = delete;

private:
  TLoggerFile* FPrevious;
};

// What a start tells of a journal it could not undo whole says when the
// rest is tried again: on the way back to the module page while the wizard
// stays, at the next start once the technician chose to leave (the wizard
// closes after the boxes and never shows that page again). A journal undone
// whole is told the same either way.
TEST_F(JournalStartTest, WhatIsLeftWaitsForTheModulePageOrForTheNextStartWhenTheWizardCloses) {
  TLeftInstallation undone;
  undone.Journal = Folder() + "/run-abcdef.journal";
  undone.Installation = "de la Tienda";
  undone.Identifier = "Produccion";
  TLeftInstallation partly = undone;
  partly.Left = {"la carpeta \"" + Dir("programa") + "\" (no se pudo borrar: Device or resource busy)"};
  TLeftInstallation unopened = undone;
  unopened.Fate = TLeftInstallation::TFate::Unopened;
  unopened.Reason = "no hay permiso para escribir en él";
  const struct Case {
    const char* name;
    const TLeftInstallation& left;
    std::string staying;  // how the text ends while the wizard stays
    std::string closing;  // in its place once the wizard closes
  } cases[] = {
      {"something left", partly,
       " Revise lo que se indica y vuelva a la selección de módulos (o abra de nuevo el instalador) para intentarlo "
       "otra vez.",
       " Revise lo que se indica. El instalador se cerrará ahora, como pidió; la próxima vez que lo abra, al llegar a "
       "la selección de módulos, intentará de nuevo deshacer lo que falta."},
      {"not opened to be written", unopened,
       ". Se deshará al volver a la selección de módulos o al abrir otra vez el instalador, una vez que se pueda "
       "escribir en él.",
       ". El instalador se cerrará ahora, como pidió; se deshará la próxima vez que lo abra, al llegar a la selección "
       "de módulos, una vez que se pueda escribir en ese registro."},
      {"undone whole", undone, "Se deshizo lo que había hecho; el módulo se puede instalar de nuevo.",
       "Se deshizo lo que había hecho; el módulo se puede instalar de nuevo."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string staying = LeftInstallationText(c.left);
    ASSERT_TRUE(staying.ends_with(c.staying)) << staying;
    const std::string told = staying.substr(0, staying.size() - c.staying.size());
    EXPECT_EQ(LeftInstallationText(c.left, true), told + c.closing);
  }
}

// How a start names a run that did not end, by how it ended and how the
// undos before went: a run cut off (the wizard killed), then the close
// question's Yes cutting short a start's undo of it (a wait on its
// database's server), once or twice; a run that failed and whose own undo
// left its database (a Yes during that wait), then a start cut short the
// same way. Only the run that failed is told as failed.
TEST_F(JournalStartTest, AStartSaysWhetherTheRunFailedOrWasCutOffWithItsUndoNotFinished) {
  enum class TEnd { CutOff, Failed };
  const std::string cutOff = " no terminó: el instalador se cerró antes de acabarla. ";
  const std::string undoCutShort =
      " no terminó: el instalador se cerró antes de acabarla, y la última vez que se abrió no terminó de "
      "deshacerla. ";
  const std::string failed = " había fallado sin poder deshacerse por completo. ";
  const struct Case {
    const char* name;
    TEnd end;
    int startsCutShort;  // the starts before, each cut short by a Yes
    const std::string& says;
  } cases[] = {
      {"a run cut off", TEnd::CutOff, 0, cutOff},
      {"a run cut off, a start's undo of it cut short", TEnd::CutOff, 1, undoCutShort},
      {"a run cut off, two starts' undos of it cut short", TEnd::CutOff, 2, undoCutShort},
      {"a run that failed, its undo left its database", TEnd::Failed, 0, failed},
      {"a run that failed, then a start's undo of it cut short", TEnd::Failed, 1, failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SilentServer silent;  // a server that accepts and never answers
    const TJournalDatabase database{drMySQL, "127.0.0.1", silent.Port(), "qen", "clave", "QEN_Tienda"};
    std::atomic<bool> yes{false};
    if (c.end == TEnd::CutOff) {
      TInstallJournal journal("de la Tienda", "Produccion");
      journal.Append({TInstallJournal::Folder(Dir("programa")), TInstallJournal::Database(database)});
      fs::create_directories(Dir("programa"));
    } else {
      TInstallRun run("de la Tienda", "Produccion", &yes, false);
      run.SetOnUndo([&](const std::string& AWhat) {
        if (AWhat.find("QEN_Tienda") != std::string::npos) yes = true;
      });
      EXPECT_THROW(run.Execute({{"Creando Base de Datos", [&] { run.CreateDatabase(database, [] {}); }},
                                {"Falla", [] { throw Exception("falla"); }}}),
                   Exception);
    }
    // A Yes that came before the start, as one during its wait.
    yes = true;
    TUndoControl cancelled;
    cancelled.Cancel = &yes;
    for (int start = 0; start < c.startsCutShort; ++start) ASSERT_EQ(UndoLeftInstallations(cancelled).size(), 1u);
    const std::vector<TLeftInstallation> found = UndoLeftInstallations(cancelled);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Interrupted, c.end == TEnd::CutOff);
    const std::string text = LeftInstallationText(found[0]);
    EXPECT_EQ(text.rfind("La instalación de la Tienda (identificador \"Produccion\")" + c.says +
                             "Se deshizo lo que había hecho, salvo la base de datos \"QEN_Tienda\" (se canceló la "
                             "espera",
                         0),
              0u)
        << text;
    for (const auto& entry : fs::directory_iterator(Folder())) fs::remove_all(entry.path());
  }
}

// Twenty-five changes that cannot be put back (their paths are too long for
// the system), one of them a million characters long: the start's box and the failed run's
// message name the first kMaxToldChanges, each with its long path shortened
// to its end, and say how many more; the log names them all, whole.
TEST_F(JournalStartTest, WhatCouldNotBePutBackIsToldBoundedAndLoggedWhole) {
  TLoggerFile logger(Dir("Log"));
  ScopedLogger logging(&logger);
  const std::string end = "-fin-de-la-ruta";
  std::vector<std::string> paths;
  for (int i = 0; i < 24; ++i) paths.push_back(Dir("carpeta-" + std::to_string(100 + i) + "-" + std::string(300, 'a')));
  paths.push_back(Dir("la-larga-" + std::string(1'000'000, 'b') + end));
  const size_t most = kMaxToldChanges * (kMaxToldItemChars + 2) + 1000;
  const auto expectBounded = [&](const std::string& AText) {
    EXPECT_LE(Utf8Length(AText), most);
    EXPECT_NE(AText.find("…" + std::string(kMaxToldNameChars - 1 - end.size(), 'b') + end + "\""), std::string::npos);
    EXPECT_EQ(AText.find(std::string(kMaxToldNameChars, 'b')), std::string::npos);
    EXPECT_NE(AText.find("; y 5 más (el registro del instalador, en su carpeta Log, los nombra todos)"), std::string::npos)
        << AText.substr(AText.size() - 300);
  };
  const auto expectLoggedWhole = [&] {
    const std::string log = ReadFile(logger.FileName(llError));
    for (const std::string& path : paths) EXPECT_NE(log.find(path), std::string::npos) << path.substr(0, 60);
  };
  {
    SCOPED_TRACE("the start");
    {
      TInstallJournal journal("de la Tienda", "Produccion");
      for (const std::string& path : paths) journal.Append({TInstallJournal::Folder(path)});
    }
    const std::vector<TLeftInstallation> found = UndoLeftInstallations();
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].Left.size(), paths.size());
    const std::string text = LeftInstallationText(found[0]);
    expectBounded(text);
    EXPECT_NE(text.find("Se deshizo lo que había hecho, salvo la carpeta \"…"), std::string::npos)
        << text.substr(0, 400);
    expectLoggedWhole();
  }
  for (const auto& entry : fs::directory_iterator(Folder())) fs::remove_all(entry.path());
  fs::remove(logger.FileName(llError));
  {
    SCOPED_TRACE("a failed run");
    TInstallRun run("de Prueba", "Produccion", nullptr, false);
    std::string message;
    try {
      run.Execute({{"Copiando archivos...", [&] {
                      for (const std::string& path : paths) run.ChangeFile(path, [] {});
                      throw Exception("falla");
                    }}});
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_EQ(message.rfind("La instalación de Prueba se detuvo en el paso \"Copiando archivos...\": falla. No se pudo "
                            "deshacer: el archivo \"…",
                            0),
              0u)
        << message.substr(0, 400);
    expectBounded(message);
    EXPECT_NE(message.find("Se intentará de nuevo al volver a la selección de módulos"), std::string::npos);
    expectLoggedWhole();
  }
}

}  // namespace
}  // namespace qen::test
