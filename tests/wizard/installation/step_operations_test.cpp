// The installation steps the installations share: files, service
// self-registration, the uninstall entry, shortcuts, the port test and the
// INI recipe.
#include <gtest/gtest.h>

#include "support/TestFiles.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <csignal>
#include <fstream>

#include "common/ServiceHelpers.h"
#include "core/Exception.h"
#include "core/Waits.h"
#include "platform/win/Registry.h"
#include "platform/win/ServiceTable.h"
#include "wizard/installation/ExplainedError.h"
#include "wizard/installation/IniFile.h"
#include "wizard/installation/InstallSteps.h"

namespace qen::test {
namespace {

// Members are initialised in the order they are declared. Root reads Dir, and SystemRoot reads
// Root, so moving any of these lines above the one it depends on would read a member that has not
// been built yet.
class StepsTest : public ::testing::Test {
protected:
  TempDir Dir{"qen-steps"};
  std::string Root = Dir.str();
  ScopedEnv SystemRoot{"QEN_SYSTEM_ROOT", Root};
  // The service-registration wait is zero, so RegisterService does not pause. The service tests
  // below poll for the registration themselves.
  ScopedWaits Quick{TWaits{.ServiceRegistration = std::chrono::milliseconds(0)}};
  TInstallSteps Steps;
};

// The source is missing in one case and the target is read-only in the other. Both failures must
// throw EInOutError, and the target must still hold "old" afterwards.
TEST_F(StepsTest, CopyFileReplacesAndKeepsTheOldFileOnFailure) {
  const std::string src = Root + "/a.txt", dst = Root + "/b.txt";
  std::ofstream(src) << "new";
  std::ofstream(dst) << "old";
  Steps.CopyFile(src, dst);
  EXPECT_EQ(ReadFile(dst), "new");
  // No "<dst>.qen-tmp" work file may remain once a copy has succeeded.
  EXPECT_FALSE(std::filesystem::exists(dst + ".qen-tmp"));

  // A source that cannot be read: the target keeps its content.
  std::ofstream(dst, std::ios::trunc) << "old";
  EXPECT_THROW(Steps.CopyFile(Root + "/missing.txt", dst), EInOutError);
  EXPECT_EQ(ReadFile(dst), "old");

  // A read-only target is protected.
  ::chmod(dst.c_str(), 0444);
  // A try/catch is used here rather than EXPECT_THROW so that the message can be checked to name
  // the target path.
  try {
    Steps.CopyFile(src, dst);
    ADD_FAILURE() << "copied onto a read-only file";
  } catch (const EInOutError& e) {
    EXPECT_NE(e.Message().find(dst), std::string::npos);
  }
  EXPECT_EQ(ReadFile(dst), "old");
}

// CopyDirectory merges recursively into an existing tree. Files present in both trees take the
// source's content, and files only in the target stay. CreateDirectory builds every missing level
// of the path.
TEST_F(StepsTest, FolderOperations) {
  const std::string src = Root + "/src";
  std::filesystem::create_directories(src + "/sub");
  std::ofstream(src + "/sub/f.txt") << "x";
  Steps.CopyDirectory(src, Root + "/copy");
  EXPECT_EQ(ReadFile(Root + "/copy/sub/f.txt"), "x");
  // Over what is there: files replaced, others kept.
  std::ofstream(src + "/sub/f.txt") << "y";
  std::ofstream(Root + "/copy/sub/otro.txt") << "z";
  Steps.CopyDirectory(src, Root + "/copy");
  EXPECT_EQ(ReadFile(Root + "/copy/sub/f.txt"), "y");
  EXPECT_EQ(ReadFile(Root + "/copy/sub/otro.txt"), "z");
  Steps.CreateDirectory(Root + "/x/y/z");
  EXPECT_TRUE(std::filesystem::is_directory(Root + "/x/y/z"));
}

// The socket binds with a port of 0, and getsockname then reads back the port the kernel chose.
// That port must be reported as taken while the socket listens and as free once it is closed.
TEST_F(StepsTest, PortAvailable) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // ntohs turns the port from network byte order into the host number that PortAvailable takes.
  const uint32_t taken = ntohs(addr.sin_port);
  EXPECT_FALSE(TInstallSteps::PortAvailable(taken));
  ::close(fd);
  EXPECT_TRUE(TInstallSteps::PortAvailable(taken));
  // This second check passes only if the first PortAvailable call released whatever socket it
  // opened on that port.
  EXPECT_TRUE(TInstallSteps::PortAvailable(taken)) << "the test itself leaves the port free";
  EXPECT_FALSE(TInstallSteps::PortAvailable(0));
  // 0 is refused, and so is 70000, which lies beyond 65535, the largest TCP port.
  EXPECT_FALSE(TInstallSteps::PortAvailable(70000));
}

// In the first pass only the plain Uninstall key is used. In the second, the Wow6432Node Uninstall
// key is created first, and the entry must then appear under it.
TEST_F(StepsTest, RegisterInstalationWritesTheUninstallEntry) {
  const std::string folder = Root + "/app";
  std::filesystem::create_directories(folder);
  const std::string exe = folder + "/Main.exe";
  // With 1500 bytes the expected EstimatedSize is 1, so the size is reported in whole kilobytes.
  std::ofstream(exe) << std::string(1500, 'x');
  const win::RegistryHive hive = win::RegistryHive::LocalMachine();
  for (bool wow : {false, true}) {
    const std::string base = wow ? "\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                 : "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    if (wow) hive.OpenKey(base, true);
    Steps.RegisterInstalation("QEN_POS_Produccion", "QEN POS Produccion", exe);
    const std::string key = base + "qen_pos_produccion";  // keys are case-insensitive
    ASSERT_TRUE(hive.KeyExists(key)) << key;
    // A missing value gives "<missing>" or -1 instead of dereferencing an empty optional, so a
    // failed EXPECT shows a readable value.
    auto text = [&](const char* name) {
      auto v = hive.ReadValue(key, name);
      return v ? v->text : std::string("<missing>");
    };
    auto number = [&](const char* name) {
      auto v = hive.ReadValue(key, name);
      return v ? static_cast<int64_t>(v->number) : int64_t{-1};
    };
    EXPECT_EQ(text("DisplayIcon"), "\"" + exe + "\"");
    EXPECT_EQ(text("DisplayName"), "QEN POS Produccion");
    EXPECT_EQ(text("DisplayVersion"), "") << "no version resource";
    // InstallLocation and InstallSource hold the folder in quotes, with a trailing slash.
    EXPECT_EQ(text("InstallLocation"), "\"" + folder + "/\"");
    EXPECT_EQ(text("InstallSource"), "\"" + folder + "/\"");
    EXPECT_EQ(text("Publisher"), "Grupo Trov");
    EXPECT_EQ(number("VersionMajor"), 0);
    EXPECT_EQ(number("VersionMinor"), 1);
    EXPECT_EQ(text("UninstallString"), "\"" + folder + "/uninstall.exe\" \"/uninstall\"");
    EXPECT_EQ(number("EstimatedSize"), 1);
    EXPECT_EQ(number("NoModify"), 1);
    EXPECT_EQ(number("NoRepair"), 1);
  }
  // A missing executable makes the registration throw.
  EXPECT_THROW(Steps.RegisterInstalation("X", "X", Root + "/missing.exe"), Exception);
}

TEST_F(StepsTest, ServiceRegistersItselfAndStarts) {
  // A script plays a service executable: "/install /silent" registers it
  // under the production name through the service command.
  const std::string exe = Root + "/RemoteService.exe";
  std::ofstream(exe) << "#!/bin/sh\n"
                        "case \"$1\" in\n"
                        "  /install) exec \"$QEN_SC\" create QEN_Remote_Produccion -- \"$0\" run ;;\n"
                        "  run) \"$QEN_SC\" report \"$QEN_SERVICE_NAME\" running; exec sleep 30 ;;\n"
                        "esac\n";
  ::chmod(exe.c_str(), 0755);
  Steps.RegisterService(exe);
  bool found = false;
  // The loop polls up to 100 times, 50 ms apart (about 5 s), because the service may appear only
  // after RegisterService has returned.
  for (int i = 0; i < 100 && !found; ++i) {
    found = ServiceExists("127.0.0.1", "QEN_Remote_Produccion");
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(found);
  // rfind(exe, 0) == 0 checks only that the binary path starts with exe, since the registered
  // command also carries "run".
  EXPECT_EQ(GetServiceBinaryPath("127.0.0.1", "QEN_Remote_Produccion").rfind(exe, 0), 0u);
  EXPECT_TRUE(StartServiceAndWait("127.0.0.1", "QEN_Remote_Produccion"));
  auto record = win::ServiceTable::System().Find("QEN_Remote_Produccion");
  ASSERT_TRUE(record);
  // The registered command ends in "exec sleep 30". Killing the recorded pid keeps that process
  // from outliving the test.
  if (record->pid > 0) ::kill(record->pid, SIGTERM);

  // A missing executable is no error.
  Steps.RegisterService(Root + "/missing.exe");
}

// The file is written with mode 0644 and must end as 0755. RegisterService therefore adds the
// execute bits before it runs the file.
TEST_F(StepsTest, AnUnpackedServiceExecutableWithoutExecutePermissionStillRegistersItself) {
  // Archives unpack their first entry with mode 0644, as the distribution's
  // programs arrive.
  const std::string exe = Root + "/LocalService.exe";
  std::ofstream(exe) << "#!/bin/sh\n"
                        "case \"$1\" in\n"
                        "  /install) exec \"$QEN_SC\" create QEN_Local_Desempacado -- \"$0\" run ;;\n"
                        "esac\n";
  ::chmod(exe.c_str(), 0644);
  Steps.RegisterService(exe);
  bool found = false;
  for (int i = 0; i < 100 && !found; ++i) {
    found = ServiceExists("127.0.0.1", "QEN_Local_Desempacado");
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(found);
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// Given a ".lnk" path, CreateShortCut writes a ".desktop" launcher beside it. Its Path= line is
// the executable's folder with a trailing slash.
TEST_F(StepsTest, ShortcutIsAValidLauncher) {
  const std::string exe = Root + "/app/POS.exe";
  std::filesystem::create_directories(Root + "/app");
  std::ofstream(exe) << "x";
  const std::string link = Root + "/Desktop/QEN-ERP POS.lnk";
  std::filesystem::create_directories(Root + "/Desktop");
  Steps.CreateShortCut(exe, link);
  const std::string launcher = Root + "/Desktop/QEN-ERP POS.desktop";
  ASSERT_TRUE(std::filesystem::exists(launcher));
  const std::string text = ReadFile(launcher);
  EXPECT_NE(text.find("Path=" + Root + "/app/"), std::string::npos) << text;
  const std::string cmd = "desktop-file-validate '" + launcher + "' >/dev/null 2>&1";
  // std::system returns 0 only if desktop-file-validate runs and accepts the file, so a missing
  // tool fails this check too.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << text;
}

// Section and key names match regardless of case. "CONFIG SERVICE"/"port" updates the existing
// Port and leaves Other alone, while new sections and keys are added.
TEST_F(StepsTest, IniRecipeKeepsOtherKeysAndProtectsPasswords) {
  const std::string path = Root + "/Service.ini";
  // The starting file uses CRLF line ends.
  std::ofstream(path) << "[Config Service]\r\nPort=212\r\nOther=keep\r\n[produccion]\r\nDriver=MySQL\r\n";
  TIniFile ini(path);
  ini.WriteString("CONFIG SERVICE", "port", "4000");
  ini.WriteString("Connections", "Default", "Produccion");
  ini.WriteString("Produccion", "Password", "[blank]secreto");
  EXPECT_EQ(ini.ReadString("Config Service", "Port", ""), "4000");
  EXPECT_EQ(ini.ReadString("config service", "OTHER", ""), "keep");
  EXPECT_EQ(ini.ReadString("Produccion", "Driver", ""), "MySQL");
  EXPECT_EQ(ini.ReadString("Connections", "Default", ""), "Produccion");
  EXPECT_EQ(ini.ReadString("Produccion", "Password", ""), "[blank]secreto");
  EXPECT_EQ(ini.ReadString("Nope", "Nope", "def"), "def");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The file is left readable and writable by its owner only, since it now holds a password.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string before = ReadFile(path);
  // A value holding a line break would start a line of its own in the file. It is refused with
  // EWarningException, and the file stays byte for byte as before.
  EXPECT_THROW(ini.WriteString("Produccion", "Server", "a\nInjected=1"), EWarningException);
  EXPECT_EQ(ReadFile(path), before);

  // Accented text is stored in the programs' code page.
  ini.WriteString("Config", "Nombre", "Sucursal Ñuñoa");
  // On disk each accented letter is a single byte rather than UTF-8's two. ReadString turns the
  // bytes back into the text as it was written.
  EXPECT_NE(ReadFile(path).find("Sucursal \xD1u\xF1oa"), std::string::npos);
  EXPECT_EQ(ini.ReadString("Config", "Nombre", ""), "Sucursal Ñuñoa");
}

// For an existing file the size is its byte count. A missing file throws EExplainedError: what()
// is the Spanish message with CRLF between its sentences, and Details() carries the system's own
// text.
TEST_F(StepsTest, FileSizeOfPath) {
  std::ofstream(Root + "/f.bin") << std::string(2048, 'x');
  EXPECT_EQ(FileSizeOfPath(Root + "/f.bin"), 2048);
  // A file that cannot be read is said in Spanish; the system's words are
  // the details.
  try {
    FileSizeOfPath(Root + "/none");
    ADD_FAILURE() << "no error";
  } catch (const EExplainedError& e) {
    EXPECT_EQ(std::string(e.what()), "No se pudo leer el tamaño del archivo \"" + Root +
                                         "/none\": no existe o no se puede abrir.\r\nVerifique que se haya copiado y "
                                         "que se pueda leer.");
    EXPECT_NE(e.Details().find("Cannot open file"), std::string::npos) << e.Details();
  }
}

}  // namespace
}  // namespace qen::test
