#include "platform/win/Registry.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "TempRoot.h"
#include "core/Exception.h"
#include "core/TempFile.h"
#include "support/Children.h"
#include "support/TestFiles.h"

using namespace qen;
using namespace qen::win;

namespace {

const std::string kUninstall = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Runs fn in a child process and returns its exit status.
template <typename Fn>
int InChild(Fn fn) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 0;
    try {
      rc = fn();
    } catch (...) {
      rc = 99;
    }
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

class RegistryTest : public TempRootTest {};

TEST_F(RegistryTest, KeysWrittenByOneProcessAreReadByAnotherWithoutRegardToCase) {
  ASSERT_EQ(InChild([] {
              auto key = RegistryHive::LocalMachine().OpenKey(kUninstall + "QEN-POS-1\\", true);
              if (!key) return 1;
              key->WriteString("DisplayName", "QEN-ERP POS");
              key->WriteInteger("EstimatedSize", 2048);
              key->WriteInteger("NoModify", -1);
              return 0;
            }),
            0);

  const auto hive = RegistryHive::LocalMachine();
  EXPECT_TRUE(hive.KeyExists("software\\MICROSOFT\\windows\\currentversion\\uninstall\\qen-pos-1"));
  auto key = hive.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QEN-POS-1", false);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ReadString("displayname"), "QEN-ERP POS");
  EXPECT_EQ(key->ReadInteger("ESTIMATEDSIZE"), 2048);
  EXPECT_EQ(key->ReadInteger("NoModify"), -1);
  EXPECT_THROW(key->ReadInteger("DisplayName"), EInvalidOperation);
  EXPECT_FALSE(key->ReadString("Missing"));
  // Names keep the case they were created with.
  EXPECT_EQ(hive.SubKeyNames(kUninstall), std::vector<std::string>{"QEN-POS-1"});
  EXPECT_EQ(key->ValueNames(), (std::vector<std::string>{"DisplayName", "EstimatedSize", "NoModify"}));
}

TEST_F(RegistryTest, OverwritingAValueKeepsItsFirstCaseAndOrder) {
  auto key = RegistryHive::LocalMachine().OpenKey("A\\B", true);
  key->WriteString("First", "1");
  key->WriteString("Second", "2");
  key->WriteString("FIRST", "uno");
  EXPECT_EQ(key->ValueNames(), (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(key->ReadString("first"), "uno");
  EXPECT_TRUE(key->DeleteValue("SECOND"));
  EXPECT_FALSE(key->DeleteValue("Second"));
}

TEST_F(RegistryTest, MissingKeysAreNotCreatedByReadsOrOpenWithoutCreate) {
  const auto hive = RegistryHive::LocalMachine();
  EXPECT_FALSE(hive.OpenKey("SOFTWARE\\Wow6432Node", false));
  EXPECT_FALSE(hive.KeyExists("SOFTWARE"));
  EXPECT_FALSE(hive.OpenKey("A\\\\B", true)) << "an empty name inside the path is refused";
  EXPECT_FALSE(std::filesystem::exists(hive.File()));
}

TEST_F(RegistryTest, DeleteKeyRemovesTheSubtree) {
  const auto hive = RegistryHive::LocalMachine();
  hive.OpenKey("A\\B\\C", true)->WriteString("x", "y");
  EXPECT_TRUE(hive.DeleteKey("a\\b"));
  EXPECT_FALSE(hive.KeyExists("A\\B\\C"));
  EXPECT_TRUE(hive.KeyExists("A"));
  EXPECT_FALSE(hive.DeleteKey("A\\B"));
}

// A hive temporary left by a write that was interrupted (it may hold a
// password written as a value) is removed by the next write of that hive;
// other files beside the hive, and temporaries of other files, stay.
TEST_F(RegistryTest, ATemporaryLeftByAnInterruptedWriteGoesAtTheNextWrite) {
  const auto hive = RegistryHive::LocalMachine();
  hive.OpenKey("A", true)->WriteString("User", "qen");
  const std::string file = hive.File();
  const std::string suffix(TempFileSuffix);
  const std::string leftover = file + ".Xy9zQ1" + suffix;
  const std::string others[] = {file + ".backup", file + "x.Xy9zQ1" + suffix, file + ".lock"};
  qen::test::WriteFile(leftover, R"({"A": {"Password": "secreto"}})");
  for (const auto& other : others)
    if (!std::filesystem::exists(other)) qen::test::WriteFile(other, "kept");
  const auto before = qen::test::ReadFile(others[0]);

  EXPECT_TRUE(std::filesystem::exists(leftover)) << "reading leaves the files alone";
  EXPECT_EQ(hive.OpenKey("A", false)->ReadString("User"), "qen");
  EXPECT_TRUE(std::filesystem::exists(leftover)) << "reading leaves the files alone";

  hive.OpenKey("A", true)->WriteString("Other", "x");
  EXPECT_FALSE(std::filesystem::exists(leftover));
  for (const auto& other : others) EXPECT_TRUE(std::filesystem::exists(other)) << other;
  EXPECT_EQ(qen::test::ReadFile(others[0]), before);
  EXPECT_EQ(hive.OpenKey("A", false)->ReadString("User"), "qen");
}

TEST_F(RegistryTest, ConcurrentWritersFromSeveralProcessesLoseNothing) {
  constexpr int kProcesses = 6, kValues = 15;
  EXPECT_TRUE(qen::test::RunInChildren(kProcesses, [](int p) {
    auto key = RegistryHive::LocalMachine().OpenKey("SOFTWARE\\Test", true);
    for (int v = 0; v < kValues; ++v) key->WriteInteger("P" + std::to_string(p) + "V" + std::to_string(v), v);
  }));
  EXPECT_EQ(RegistryHive::LocalMachine().ValueNames("software\\test").size(), size_t{kProcesses * kValues});
}

TEST_F(RegistryTest, ADamagedHiveIsReportedAndLeftAsItWas) {
  const auto hive = RegistryHive::LocalMachine();
  std::filesystem::create_directories(std::filesystem::path(hive.File()).parent_path());
  std::ofstream(hive.File()) << "{not json";
  try {
    hive.OpenKey("A", true);
    FAIL() << "a damaged hive must raise";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find(hive.File()), std::string::npos) << e.what();
  }
  EXPECT_EQ(qen::test::ReadFile(hive.File()), "{not json");
}

// The hive holds UTF-8: text in another encoding (here Windows-1252 "año")
// is refused by the registry layer with the key and value named, and the
// hive stays readable with what it held.
TEST_F(RegistryTest, TextThatIsNotUtf8IsRefusedClearly) {
  const auto hive = RegistryHive::LocalMachine();
  const std::string key = kUninstall + "QEN_POS_Prueba";
  auto k = hive.OpenKey(key, true);
  ASSERT_TRUE(k);
  k->WriteString("DisplayName", "QEN POS Prueba");
  const std::string latin1 = "a\xF1o";
  struct Case {
    const char* what;
    std::function<void()> write;
    std::string named;
  } cases[] = {
      {"a value", [&] { k->WriteString("Comments", latin1); }, "\"Comments\""},
      {"an expandable value", [&] { k->WriteExpandString("Path", latin1); }, "\"Path\""},
      {"a value name", [&] { k->WriteString(latin1, "x"); }, "value name"},
      {"a key", [&] { hive.OpenKey(kUninstall + latin1, true); }, "key"},
  };
  for (const Case& c : cases) {
    try {
      c.write();
      ADD_FAILURE() << "accepted " << c.what;
    } catch (const EInvalidOperation& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("not valid UTF-8"), std::string::npos) << message;
      EXPECT_NE(message.find(c.named), std::string::npos) << message;
    }
  }
  EXPECT_EQ(k->ReadString("DisplayName"), "QEN POS Prueba");
  EXPECT_FALSE(hive.ReadValue(key, "Comments"));
}

TEST_F(RegistryTest, AValueItsTypeCannotHoldIsADamagedHive) {
  const auto hive = RegistryHive::LocalMachine();
  std::filesystem::create_directories(std::filesystem::path(hive.File()).parent_path());
  const auto hiveWith = [](const std::string& value) {
    return R"({"values": [], "keys": [{"name": "A", "keys": [], "values": [)" + value + "]}]}";
  };
  for (const char* data : {"1e300", "-1", "4294967296", "1.5", "\"12\"", "null"}) {
    std::ofstream(hive.File(), std::ios::trunc)
        << hiveWith(std::string(R"({"name": "N", "type": "REG_DWORD", "data": )") + data + "}");
    try {
      hive.ReadValue("A", "N");
      ADD_FAILURE() << data << " must be refused";
    } catch (const EInOutError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("damaged"), std::string::npos) << message;
      EXPECT_NE(message.find(hive.File()), std::string::npos) << message;
    }
  }
  for (const char* value : {R"({"name": "N", "type": "REG_SZ"})", R"({"name": "N", "type": "REG_EXPAND_SZ", "data": 7})"}) {
    std::ofstream(hive.File(), std::ios::trunc) << hiveWith(value);
    EXPECT_THROW(hive.ReadValue("A", "N"), EInOutError) << value;
  }
  std::ofstream(hive.File(), std::ios::trunc)
      << hiveWith(R"({"name": "N", "type": "REG_DWORD", "data": 4294967295})");
  EXPECT_EQ(hive.OpenKey("A", false)->ReadInteger("N"), -1);  // a DWORD read as a signed integer
}
