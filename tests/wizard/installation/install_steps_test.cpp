// The shared installation steps on their own, without any window: the copy
// through a temporary file and what a target folder that cannot take it
// says, the cancel flag, the step listener and the INI connection shape.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "common/Globals.h"
#include "common/Logger.h"
#include "core/Exception.h"
#include "core/TempFile.h"
#include "core/Waits.h"
#include "platform/win/Process.h"
#include "platform/win/Registry.h"
#include "platform/win/ServiceTable.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"
#include "wizard/installation/ExplainedError.h"
#include "wizard/installation/IniFile.h"
#include "wizard/installation/InstallSteps.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

class InstallStepsTest : public ::testing::Test {
protected:
  std::set<std::string> Names(const fs::path& folder) const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }

  TempDir Root{"qen-steps"};
  ScopedEnv SystemRoot{"QEN_SYSTEM_ROOT", Root.str()};
  ScopedWaits NoWaits{TWaits{.ServiceRegistration = std::chrono::milliseconds(0)}};
  std::atomic<bool> Cancel{false};
  TInstallSteps Steps{&Cancel};
};

TEST_F(InstallStepsTest, CopyGoesThroughATemporaryFileAndLeavesNoneBehind) {
  const std::string src = Root.str() + "/app.exe", dst = Root.str() + "/out/app.exe";
  WriteFile(src, "programa");
  ::chmod(src.c_str(), 0755);
  fs::create_directories(Root.str() + "/out");
  // What an interrupted copy left beside the target goes too.
  WriteFile(dst + ".a1b2c3" + std::string(TempFileSuffix), "mitad");
  Steps.CopyFile(src, dst);
  EXPECT_EQ(ReadFile(dst), "programa");
  struct stat st {};
  ASSERT_EQ(::stat(dst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0111u) << "a new copy of an executable stays executable";
  EXPECT_EQ(Names(Root.str() + "/out"), std::set<std::string>{"app.exe"});

  // Replacing keeps the target's own mode; a failed copy keeps the target.
  ::chmod(dst.c_str(), 0700);
  WriteFile(src, "nuevo");
  Steps.CopyFile(src, dst);
  ASSERT_EQ(::stat(dst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(ReadFile(dst), "nuevo");
  EXPECT_THROW(Steps.CopyFile(Root.str() + "/missing", dst), EInOutError);
  EXPECT_EQ(ReadFile(dst), "nuevo");
  EXPECT_EQ(Names(Root.str() + "/out"), std::set<std::string>{"app.exe"});
}

// Marks a folder immutable (chattr +i): nothing can be created in it, by
// root either, and the system answers "Operation not permitted".
bool MakeImmutable(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags |= FS_IMMUTABLE_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

// A copy into a folder that cannot take it says why in Spanish, naming the
// folder, before anything is written there: a disk without room (with the
// unpacking's words and figures), a read-only disk, a protected folder.
TEST_F(InstallStepsTest, ACopyTheTargetFolderCannotTakeSaysWhyNamingTheFolder) {
  const std::string src = Root.str() + "/Temp/qen-dist-0/Qen.BackOffice.exe";
  fs::create_directories(fs::path(src).parent_path());
  WriteFile(src, std::string(2 << 20, 'x'));
  const struct {
    const char* what;
    const char* options;  // of the small disk
    bool immutable;
    std::vector<std::string> expected;  // "{}" stands for the folder
  } cases[] = {
      {"a full disk", "size=1m", false,
       {"No hay espacio suficiente en el disco para copiar \"Qen.BackOffice.exe\" en \"{}\": se necesitan 2 MB y "
        "hay 1 MB libres.",
        "Libere al menos 1 MB en ese disco e intente de nuevo."}},
      {"a read-only disk", "size=1m,ro", false,
       {"No se puede escribir en la carpeta \"{}\" para copiar \"Qen.BackOffice.exe\": su disco es de solo "
        "lectura."}},
      {"a protected folder", "size=4m", true,
       {"No se puede escribir en la carpeta \"{}\" para copiar \"Qen.BackOffice.exe\": la carpeta está protegida "
        "contra escritura."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SmallDisk disk(c.options);
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a small disk needs root";
    const std::string folder = disk.path().string();
    if (c.immutable) {
      ASSERT_TRUE(MakeImmutable(folder)) << "the file system cannot protect a folder";
    }
    try {
      // As an installer runs it: the step's name goes in front.
      RunInstallationStep("del Back Office", "Copiando archivos...", " (3 de 11)",
                          [&] { Steps.CopyFile(src, folder + "/Qen.BackOffice.exe"); });
      ADD_FAILURE() << "copied";
    } catch (const EExplainedError& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.rfind("La instalación del Back Office se detuvo en el paso \"Copiando archivos...\" (3 de 11): ", 0),
                0u)
          << text;
      for (std::string part : c.expected) {
        if (const size_t at = part.find("{}"); at != std::string::npos) part.replace(at, 2, folder);
        EXPECT_NE(text.find(part), std::string::npos) << text << "\nlacks: " << part;
      }
      EXPECT_EQ(text.find(src), std::string::npos) << "the source is not what failed: " << text;
      EXPECT_NE(e.Details().find(folder), std::string::npos) << e.Details();
    }
    EXPECT_EQ(Names(folder), std::set<std::string>{});
  }
}

// A file the copy may not write (here a link where the file goes, in a
// folder others may write, which is never followed) is said in Spanish,
// naming the file; the system's words are the details.
TEST_F(InstallStepsTest, AFileTheCopyMayNotWriteIsSaidInSpanish) {
  const std::string src = Root.str() + "/paquete/Qen.BackOffice.ini";
  const std::string folder = Root.str() + "/compartida";
  fs::create_directories(fs::path(src).parent_path());
  fs::create_directories(folder);
  WriteFile(src, "nuevo");
  WriteFile(folder + "/otro.ini", "ajeno");
  ::chmod(folder.c_str(), 0777);
  fs::create_symlink("otro.ini", folder + "/Qen.BackOffice.ini");
  try {
    Steps.CopyFile(src, folder + "/Qen.BackOffice.ini");
    ADD_FAILURE() << "copied";
  } catch (const EExplainedError& e) {
    EXPECT_EQ(std::string(e.what()), "No se pudo copiar el archivo \"" + folder +
                                         "/Qen.BackOffice.ini\". Verifique los permisos de su carpeta y que su disco "
                                         "funcione; los detalles dicen qué respondió el sistema.");
    EXPECT_NE(e.Details().find("symbolic link"), std::string::npos) << e.Details();
  }
  EXPECT_EQ(ReadFile(folder + "/otro.ini"), "ajeno");
  EXPECT_EQ(Names(folder), (std::set<std::string>{"Qen.BackOffice.ini", "otro.ini"}));
}

// The disk fills up while the copy writes, after the room was looked at
// (here the source is a pipe, whose size is not known before it is read):
// the message says the disk filled up and nothing is left in the folder.
TEST_F(InstallStepsTest, ADiskThatFillsUpWhileCopyingSaysSoAndKeepsNothing) {
  SmallDisk disk("size=1m");
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a small disk needs root";
  const std::string pipe = Root.str() + "/Qen.BackOffice.exe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The copy stops reading once the disk is full: the feeder's writes then
  // fail instead of ending the process.
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  std::thread feeder([&] {
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    const std::string piece(64 << 10, 'x');
    for (int i = 0; fd >= 0 && i < 32; ++i)
      if (::write(fd, piece.data(), piece.size()) < 0) break;
    if (fd >= 0) ::close(fd);
  });
  const std::string folder = disk.path().string();
  try {
    Steps.CopyFile(pipe, folder + "/Qen.BackOffice.exe");
    ADD_FAILURE() << "copied";
  } catch (const EExplainedError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("No hay espacio suficiente en el disco para copiar \"Qen.BackOffice.exe\" en \"" + folder + "\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("el disco se llenó antes de terminar."), std::string::npos) << text;
    EXPECT_NE(e.Details().find("No space left on device"), std::string::npos) << e.Details();
  }
  feeder.join();
  ::sigaction(SIGPIPE, &before, nullptr);
  EXPECT_EQ(Names(folder), std::set<std::string>{});
}

// An uninstall entry that the registry's file cannot take says in Spanish
// which entry and why, as a copy's refusal says it, naming the registry's
// folder; the system's words ("Operation not permitted", ...) are only in
// the details.
TEST_F(InstallStepsTest, AnUninstallEntryTheRegistryCannotTakeSaysWhyInSpanish) {
  const std::string program = Root.str() + "/Program Files/QEN/POS/Produccion/Trov.QEN.ERP.POS.exe";
  fs::create_directories(fs::path(program).parent_path());
  WriteFile(program, "programa");
  const struct {
    const char* what;
    const char* options;  // of the small disk, the system root
    bool immutable;       // its registry folder protected
    bool full;            // its space all taken
    const char* reason;
    const char* systemWords;
  } cases[] = {
      {"a protected folder", "size=1m", true, false, "la carpeta está protegida contra escritura",
       "Operation not permitted"},
      {"a read-only disk", "size=1m,ro", false, false, "su disco es de solo lectura", "Read-only file system"},
      {"a full disk", "size=1m", false, true, "su disco está lleno", "No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SmallDisk disk(c.options);
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a small disk needs root";
    ScopedEnv root("QEN_SYSTEM_ROOT", disk.path().string());
    const std::string registry = disk.path().string() + "/registry";
    if (c.immutable || c.full) fs::create_directories(registry);
    if (c.immutable) {
      ASSERT_TRUE(MakeImmutable(registry)) << "the file system cannot protect a folder";
    }
    if (c.full) {
      const int fd = ::open((disk.path() / "relleno").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      const std::string piece(64 << 10, 'x');
      while (::write(fd, piece.data(), piece.size()) > 0) {
      }
      ::close(fd);
    }
    try {
      // As an installer runs it: the step's name goes in front.
      RunInstallationStep("del Punto de Venta", "Registrando la instalación...", " (7 de 7)",
                          [&] { Steps.RegisterInstalation("QEN_POS_Produccion", "QEN POS Produccion", program); });
      ADD_FAILURE() << "written";
    } catch (const EExplainedError& e) {
      EXPECT_EQ(std::string(e.what()),
                "La instalación del Punto de Venta se detuvo en el paso \"Registrando la instalación...\" (7 de 7): "
                "No se pudo escribir la entrada de desinstalación \"QEN_POS_Produccion\" en el registro: no se puede "
                "escribir en la carpeta del registro \"" +
                    registry + "\": " + c.reason +
                    ". Verifique los permisos de esa carpeta y el espacio y los permisos de su disco e intente de "
                    "nuevo.");
      EXPECT_NE(e.Details().find(c.systemWords), std::string::npos) << e.Details();
      EXPECT_NE(e.Details().find(registry), std::string::npos) << e.Details();
    }
  }
}

// Every folder and file below folder, with its mode and content, as one
// text to compare.
std::string TreeState(const fs::path& folder) {
  std::set<std::string> lines;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    lines.insert(fs::relative(e.path(), folder).string() + " " + std::to_string(st.st_mode & 07777) + " " +
                 (e.is_regular_file() ? ReadFile(e.path()) : ""));
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A copy of many files over an installed tree writes them all before it
// puts any in place: one that stops half-way, or is refused, leaves every
// target as it was and no temporary file, whatever file it stopped at.
TEST_F(InstallStepsTest, ACopyOfManyFilesThatStopsHalfWayLeavesEveryTargetAsItWas) {
  const struct {
    const char* what;
    const char* readOnly;  // a target made read-only first
    bool listed;           // CopyFiles of the four files in order, else CopyDirectory
    const char* unreadable;  // a source replaced by a folder, which cannot be read as a file
    bool cancelAtSecond;     // the close question's Yes once the second file is told
    int told;                // files told to the listener
  } cases[] = {
      {"cancelled while copying", nullptr, false, nullptr, true, 2},
      {"a read-only target among them", "c.txt", true, nullptr, false, 0},
      {"a read-only target in the tree", "sub/d.txt", false, nullptr, false, 0},
      {"a source that cannot be read among them", nullptr, true, "c.txt", false, 3},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string source = Root.str() + "/" + std::to_string(++n) + "/paquete";
    const std::string target = Root.str() + "/" + std::to_string(n) + "/app";
    const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt", "sub/d.txt"};
    for (const std::string& name : names) {
      fs::create_directories(fs::path(source + "/" + name).parent_path());
      fs::create_directories(fs::path(target + "/" + name).parent_path());
      WriteFile(source + "/" + name, "nuevo " + name);
      WriteFile(target + "/" + name, "viejo " + name);
    }
    ::chmod((target + "/a.txt").c_str(), 0640);
    if (c.readOnly) ::chmod((target + "/" + c.readOnly).c_str(), 0444);
    if (c.unreadable) {
      fs::remove(source + "/" + c.unreadable);
      fs::create_directory(source + "/" + c.unreadable);
    }
    const std::string before = TreeState(target);
    Cancel = false;
    int told = 0;
    Steps.SetOnStep([&](const std::string& step) {
      if (step.rfind("Copiando " + source + "/", 0) == 0 && ++told == 2 && c.cancelAtSecond) Cancel = true;
    });
    try {
      if (c.listed) {
        std::vector<TFileCopy> files;
        for (const std::string& name : names) files.push_back({source + "/" + name, target + "/" + name});
        Steps.CopyFiles(files);
      } else {
        Steps.CopyDirectory(source, target);
      }
      ADD_FAILURE() << "copied";
    } catch (const EAbort&) {
      EXPECT_TRUE(c.cancelAtSecond);
    } catch (const EInOutError& e) {
      const std::string named = c.readOnly ? target + "/" + c.readOnly : source + "/" + c.unreadable;
      EXPECT_NE(e.Message().find(named), std::string::npos) << e.Message();
    }
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(TreeState(target), before);
  }
}

// Over an installed tree: a replaced file keeps its own mode, a new one
// takes its source's, and what an interrupted copy of one of the names
// copied left beside it goes; a temporary file of another name stays.
TEST_F(InstallStepsTest, ACopyOverAnInstalledTreeKeepsTheModesAndRemovesWhatAnEarlierCopyLeft) {
  const std::string source = Root.str() + "/paquete", target = Root.str() + "/app";
  const std::string leftover = "." + std::string("a1b2c3") + std::string(TempFileSuffix);
  fs::create_directories(source + "/sub");
  fs::create_directories(target + "/sub");
  WriteFile(source + "/a.txt", "nuevo a");
  WriteFile(source + "/programa.exe", "programa");
  ::chmod((source + "/programa.exe").c_str(), 0755);
  WriteFile(source + "/sub/d.txt", "nuevo d");
  WriteFile(target + "/a.txt", "viejo a");
  ::chmod((target + "/a.txt").c_str(), 0600);
  WriteFile(target + "/a.txt" + leftover, "mitad");
  WriteFile(target + "/sub/d.txt" + leftover, "mitad");
  WriteFile(target + "/otro.txt" + leftover, "de otra copia");
  Steps.CopyDirectory(source, target);
  const mode_t umask = ::umask(0);
  ::umask(umask);
  const auto mode = [umask](unsigned AMode) { return " " + std::to_string(AMode & ~umask) + " "; };
  EXPECT_EQ(TreeState(target), "a.txt" + mode(0600) + "nuevo a\n" +
                                   "otro.txt" + leftover + mode(0666) + "de otra copia\n" +
                                   "programa.exe" + mode(0755) + "programa\n" +
                                   "sub" + mode(0777) + "\n" +
                                   "sub/d.txt" + mode(0666) + "nuevo d\n");
}

// A tree whose files each fit on the disk but together do not is refused
// before anything is written, naming the folder copied and the disk's.
TEST_F(InstallStepsTest, ATreeLargerThanTheDiskIsRefusedBeforeAnythingIsWritten) {
  SmallDisk disk("size=1m");
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a small disk needs root";
  const std::string source = Root.str() + "/paquete";
  fs::create_directories(source + "/sub");
  for (const char* name : {"a.dat", "b.dat", "sub/c.dat"}) WriteFile(source + "/" + name, std::string(600 << 10, 'x'));
  const std::string folder = disk.path().string();
  try {
    Steps.CopyDirectory(source, folder + "/app");
    ADD_FAILURE() << "copied";
  } catch (const EExplainedError& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("No hay espacio suficiente en el disco para copiar \"paquete\" en \"" + folder +
                             "\": se necesitan 2 MB y hay 1 MB libres.",
                         0),
              0u)
        << text;
    EXPECT_NE(e.Details().find(folder), std::string::npos) << e.Details();
  }
  EXPECT_EQ(Names(folder), std::set<std::string>{});
}

TEST_F(InstallStepsTest, EveryStepTellsTheListenerAndStopsOnceCancelled) {
  std::vector<std::string> heard;
  Steps.SetOnStep([&](const std::string& step) { heard.push_back(step); });
  const std::string folder = Root.str() + "/a/b";
  Steps.CreateDirectory(folder);
  WriteFile(folder + "/f.txt", "x");
  Steps.CopyDirectory(Root.str() + "/a", Root.str() + "/c");
  Steps.WriteIniValues(Root.str() + "/c/x.ini", {{"S", "K", "V"}});
  ASSERT_EQ(heard.size(), 4u);
  EXPECT_EQ(heard[0], "Creando la carpeta " + folder);
  EXPECT_EQ(heard[1].rfind("Copiando la carpeta", 0), 0u);
  EXPECT_EQ(heard[2], "Copiando " + folder + "/f.txt a " + Root.str() + "/c/b/f.txt");
  EXPECT_EQ(heard[3].rfind("Escribiendo la configuración", 0), 0u);

  Cancel = true;
  struct Step {
    const char* name;
    std::function<void()> run;
  } steps[] = {
      {"CreateDirectory", [&] { Steps.CreateDirectory(Root.str() + "/never"); }},
      {"CopyFile", [&] { Steps.CopyFile(folder + "/f.txt", Root.str() + "/never"); }},
      {"CopyDirectory", [&] { Steps.CopyDirectory(folder, Root.str() + "/never"); }},
      {"WriteIniValues", [&] { Steps.WriteIniValues(Root.str() + "/never", {{"S", "K", "V"}}); }},
      {"RegisterService", [&] { Steps.RegisterService(Root.str() + "/never"); }},
      {"StartService", [&] { (void)Steps.StartService("QEN_Nunca"); }},
      {"RegisterInstalation", [&] { Steps.RegisterInstalation("X", "X", folder + "/f.txt"); }},
      {"CreateShortCut", [&] { Steps.CreateShortCut(folder + "/f.txt", Root.str() + "/never.lnk"); }},
  };
  for (const Step& s : steps) EXPECT_THROW(s.run(), EAbort) << s.name;
  EXPECT_EQ(heard.size(), 4u) << "nothing more was told once cancelled";
  EXPECT_FALSE(fs::exists(Root.str() + "/never"));
  EXPECT_TRUE(fs::exists(folder + "/f.txt"));
}

TEST_F(InstallStepsTest, ConnectionIniHasItsFixedShapeAndKeepsOtherKeys) {
  const std::string path = Root.str() + "/Service.ini";
  WriteFile(path, "[Config Service]\r\nPort=212\r\n");
  Steps.WriteIniConnection(path, {"Produccion", drMySQL, "db1", "3306", "qen", "secreto", ""});
  TIniFile ini(path);
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } expected[] = {
      {"Config Service", "Port", "212"},   {"Connections", "Default", "Produccion"},
      {"Connections", "Produccion", ""},   {"Produccion", "Driver", "MySQL"},
      {"Produccion", "Server", "[blank]db1"}, {"Produccion", "Port", "3306"},
      {"Produccion", "Username", "[blank]qen"}, {"Produccion", "Password", "[blank]secreto"},
      {"Produccion", "Database", "[blank]"},
  };
  for (const auto& e : expected) EXPECT_EQ(ini.ReadString(e.section, e.key, "<none>"), e.value) << e.key;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds a password";
}

// Services played by the platform tests' script: "svc-<mode>" registers
// itself and behaves as its mode says (dies writing why, stays pending, ...).
class ServiceStartTest : public InstallStepsTest {
protected:
  void TearDown() override {
    for (const auto& r : win::ServiceTable::System().List())
      if (r.pid > 0) ::kill(r.pid, SIGTERM);
  }

  std::string Install(const std::string& AMode) {
    const std::string exe = Root.str() + "/Program Files/QEN/svc-" + AMode + ".sh";
    fs::create_directories(fs::path(exe).parent_path());
    fs::copy_file(QEN_TEST_DIR "/platform/win/fake-service.sh", exe);
    EXPECT_EQ(win::RunProcess({exe, "/install", "/silent"}), 0);
    return "svc-" + AMode;
  }
};

TEST_F(ServiceStartTest, AServiceThatDoesNotRunIsExplainedWithWhatItWrote) {
  win::ServiceRecord broken;
  broken.name = "svc-broken";
  broken.binaryPathName = "\"" + Root.str() + "/falta.exe\" run";
  win::ServiceTable::System().Create(broken);
  // A short deadline for the service that never runs; the others end the
  // wait themselves, with a deadline a busy machine does not reach first.
  using std::chrono::milliseconds;
  const struct {
    const char* mode;
    milliseconds deadline;
    const char* message;   // what the technician reads
    const char* notSaid;   // what would be untrue
    const char* details;   // what the service or the system said
  } cases[] = {
      {"dies", milliseconds(60000), "El servicio \"svc-dies\" se detuvo mientras se iniciaba.", "no llegó a ejecutarse",
       "Cannot listen on 127.0.0.1:212: Address already in use"},
      {"pending", milliseconds(1000),
       "El servicio \"svc-pending\" no llegó a ejecutarse en 1 segundos; su estado es \"start-pending\".",
       "se detuvo mientras", "waiting for the database"},
      {"broken", milliseconds(60000), "No se pudo iniciar el servicio \"svc-broken\": su programa no se pudo ejecutar;",
       "se detuvo mientras", "falta.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ScopedWaits waits{TWaits{.ServiceRegistration = milliseconds(0), .ServiceStartDeadline = c.deadline}};
    const std::string name = std::string(c.mode) == "broken" ? "svc-broken" : Install(c.mode);
    try {
      // As an installer runs it: the step's name goes in front, the details stay.
      RunInstallationStep("del Servidor Tienda", "Iniciando servicio...", "",
                          [&] { Steps.StartService(name, TInstallSteps::TServiceStart::Required); });
      ADD_FAILURE() << "no error";
    } catch (const EExplainedError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("La instalación del Servidor Tienda se detuvo en el paso \"Iniciando servicio...\": ", 0), 0u)
          << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
      EXPECT_EQ(message.find(c.notSaid), std::string::npos) << message;
      EXPECT_NE(e.Details().find(c.details), std::string::npos) << e.Details();
      const std::string log = win::ServiceTable::System().LogPath(name);
      EXPECT_NE(message.find(log), std::string::npos) << "the message names the service's log";
    }
  }
  // A service that runs, or already ran, is started.
  const std::string ok = Install("ok");
  EXPECT_NO_THROW(Steps.StartService(ok, TInstallSteps::TServiceStart::Required));
  EXPECT_NO_THROW(Steps.StartService(ok, TInstallSteps::TServiceStart::Required));
}

TEST_F(ServiceStartTest, AnOptionalServiceThatStopsIsExplainedInTheLog) {
  TempDir logs{"qen-steps-log"};
  TLoggerFile logger(logs.str());
  Logger = &logger;
  const bool started = Steps.StartService(Install("dies"));
  Logger = nullptr;
  EXPECT_FALSE(started);
  const std::string text = ReadFile(logger.FileName(llWarning));
  EXPECT_NE(text.find("El servicio \"svc-dies\" se detuvo mientras se iniciaba."), std::string::npos) << text;
  EXPECT_NE(text.find("Cannot listen on 127.0.0.1:212: Address already in use"), std::string::npos) << text;
}

}  // namespace
}  // namespace qen::test
