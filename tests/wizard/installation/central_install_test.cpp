// The central engine's installation without a database server: the three
// INI files against golden files, the database progress shown at most once a
// second in large phases, and the refusal to install without the services'
// access token.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/Settings.h"
#include "core/DateTime.h"
#include "connections/SchemaCache.h"
#include "core/Exception.h"
#include "platform/dataset/ClientDataSet.h"
#include "support/PeFile.h"
#include "support/RecordingBackend.h"
#include "support/TestFiles.h"
#include "wizard/installation/AccessToken.h"
#include "wizard/installation/CentralEngineInstaller.h"
#include "wizard/installation/ModuleSelectionChecks.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/installation/IniFile.h"
#include "wizard/installation/InstallRun.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

// Golden files are read from QEN_TEST_DIR, so the comparison works from any build folder.
std::string Golden(const std::string& name) { return ReadFile(std::string(QEN_TEST_DIR) + "/wizard/golden/" + name); }

// Replaces every occurrence of what with with. Searching again from at + with.size() skips the
// text just put in, so a replacement that contains what is not replaced again; for example,
// Replace("/t/x/a", "/t/x", "<root>") gives "<root>/a".
std::string Replace(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// Dir is declared before SystemRoot because SystemRoot's initializer reads Dir.str(), and members
// are built in declaration order.
class CentralEngineIniTest : public ::testing::Test {
protected:
  TCentralEngineSetup Setup() const {
    TCentralEngineSetup setup;
    setup.ProgramFilesFolder = Dir.str() + "/Program Files";
    setup.ProgramFolder = Dir.str() + "/programa";
    setup.Identifier = "Produccion";
    setup.ServicePort = "212";
    setup.Database = {drMySQL, "central.tienda", "3306", "qen", "s3cr;eto", "QEN_Produccion"};
    setup.AccessToken = "0123456789ABCDEF";
    return setup;
  }

  // Each write in a run of its own, as the installation makes it.
  static void InRun(const std::function<void(TInstallRun&)>& AWrite) {
    TInstallRun run("de Prueba", "Produccion", nullptr, false);
    // One step named as the installation names it; AWrite runs inside that step with the run it
    // belongs to.
    run.Execute({{"Configurando archivo Ini...", [&] { AWrite(run); }}});
  }

  TempDir Dir{"qen-central-ini"};
  ScopedEnv SystemRoot{"QEN_SYSTEM_ROOT", Dir.str()};
  TDistFiles Files;
};

TEST_F(CentralEngineIniTest, TheThreeFilesMatchTheGoldenFilesAreOwnerOnlyAndKeepOlderKeys) {
  TCentralEngineInstaller installer(Setup(), Files, nullptr, [](TDistFile&) {});
  // A fixed clock makes any time the writers put in the files the same on every run, so the golden
  // files can hold it.
  installer.SetClock([] { return EncodeDate(2026, 12, 14) + EncodeTime(9, 30, 5, 0); });
  fs::create_directories(installer.ToolsFolder());
  fs::create_directories(installer.PacketFolder());
  // The lambdas read files[0..2].path only when write() is called in the loop below, after the
  // whole array has been built.
  const struct {
    std::string path;
    std::function<void()> write;
    const char* golden;
  } files[] = {
      {installer.RemoteFolder() + "/Trov.QEN.ERP.Remote.Service.ini",
       [&] { InRun([&](TInstallRun& run) { installer.WriteRemoteServiceIni(run, files[0].path, installer.PacketsFolder()); }); },
       "central-remote-service.ini"},
      {installer.PacketFolder() + "/Trov.QEN.ERP.Packet.Service.ini",
       [&] { InRun([&](TInstallRun& run) { installer.WritePacketServiceIni(run, files[1].path, installer.PacketsFolder()); }); },
       "central-packet-service.ini"},
      {installer.ToolsFolder() + "/Trov.QEN.ERP.SupportTools.ini",
       [&] { InRun([&](TInstallRun& run) { installer.WriteSupportToolsIni(run, files[2].path); }); },
       "central-support-tools.ini"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.golden);
    f.write();
    // The temporary folder differs on each run, so it becomes "<root>" before the comparison with
    // the golden file.
    EXPECT_EQ(Replace(ReadFile(f.path), Dir.str(), "<root>"), Golden(f.golden));
    // Each file holds the database password.
    struct stat st {};
    ASSERT_EQ(::stat(f.path.c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits; 0600 means read and write for the owner
    // and nothing for the group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A key an older file holds stays; the written ones are replaced.
    TIniFile(f.path).WriteString("Produccion", "Server", "[blank]otro");
    TIniFile(f.path).WriteString("Produccion", "Extra", "se queda");
    f.write();
    TIniFile after(f.path);
    // Server is back to the setup's host "central.tienda" in its "[blank]" form, so the stale
    // "[blank]otro" was overwritten.
    EXPECT_EQ(after.ReadString("Produccion", "Server", ""), "[blank]central.tienda");
    EXPECT_EQ(after.ReadString("Produccion", "Extra", ""), "se queda");
  }
}

// The cases show the rule: a phase with more than 1000 items shows a text only when at least a
// second has passed since the last text shown; 1000 items or fewer show every text. For example,
// with 5000 items the texts at 0, 1000 and 2100 ms are shown, and those at 300, 999 and 1500 ms
// are not.
TEST(DatabaseProgressThrottle, ShowsLargePhasesOnceASecondAndSmallOnesWhole) {
  using namespace std::chrono;
  struct Report {
    int maximum;
    int atMs;
    bool shown;
  };
  const struct {
    const char* name;
    std::vector<Report> reports;
  } cases[] = {
      {"the first text is always shown", {{5000, 0, true}}},
      {"5000 rows: one text a second",
       {{5000, 0, true}, {5000, 300, false}, {5000, 999, false}, {5000, 1000, true}, {5000, 1500, false},
        {5000, 2100, true}}},
      {"exactly 1000 items are not throttled", {{1000, 0, true}, {1000, 10, true}, {1000, 20, true}}},
      {"20 tables: every one", {{20, 0, true}, {20, 1, true}, {20, 2, true}, {20, 3, true}}},
      {"a small phase after a large one is shown at once", {{5000, 0, true}, {5000, 200, false}, {20, 300, true}}},
  };
  for (const auto& c : cases) {
    TDatabaseProgressThrottle throttle;
    // Every time is start plus a fixed offset, so the outcome does not depend on how fast the test
    // runs.
    const steady_clock::time_point start = steady_clock::now();
    for (size_t i = 0; i < c.reports.size(); ++i) {
      const Report& r = c.reports[i];
      EXPECT_EQ(throttle.Accept(r.maximum, start + milliseconds(r.atMs)), r.shown) << c.name << ", report " << i;
    }
  }
}

// The services' token follows one rule on every module: empty, too short or
// long, or not upper-case hexadecimal, the installation refuses with the one
// message naming the setting before anything is fetched or written. The
// installer takes the token the module page read as a value: it reads no
// settings of its own.
TEST(CentralEngineInstaller, TakesTheAccessTokenAsAValueAndRefusesABadOneBeforeAnythingIsFetched) {
  TempDir dir{"qen-central-token"};
  ScopedEnv systemRoot{"QEN_SYSTEM_ROOT", dir.str()};
  // Both sources are empty: the environment variable and, below, the AccessToken key of the
  // settings file.
  ScopedEnv token{"QEN_ACCESS_TOKEN", ""};
  TSettings::SetFilePath(dir.str() + "/qen-installer.ini");
  WriteFile(dir.str() + "/qen-installer.ini", "[Settings]\nAccessToken=\n");
  ::chmod((dir.str() + "/qen-installer.ini").c_str(), 0600);
  // The message with no token at all is the one a refusal must repeat word for word; it names the
  // key, the variable and the settings file's path.
  const std::string expected = CheckAccessToken(std::nullopt)->Message;
  EXPECT_NE(expected.find("AccessToken"), std::string::npos);
  EXPECT_NE(expected.find("QEN_ACCESS_TOKEN"), std::string::npos);
  EXPECT_NE(expected.find(dir.str() + "/qen-installer.ini"), std::string::npos);
  // Only the last token is valid: 16 upper-case hexadecimal characters. The others are empty, too
  // short, lower-case or 17 long.
  for (const char* given : {"", "abc", "0123456789abcdef", "0123456789ABCDEF0", "0123456789ABCDEF"}) {
    SCOPED_TRACE(given);
    const bool valid = IsAccessToken(given);
    TDistFiles files;
    files.AddBuiltIn();
    int downloads = 0;
    TCentralEngineSetup setup;
    setup.ProgramFilesFolder = dir.str() + "/Program Files";
    setup.Identifier = "Produccion";
    setup.ServicePort = "212";
    setup.Database = {drMySQL, "central", "3306", "qen", "clave", "QEN_Produccion"};
    setup.AccessToken = given;
    // A valid token lets the installation begin; its first download stops it.
    TCentralEngineInstaller installer(setup, files, nullptr, [&](TDistFile&) {
      ++downloads;
      // The throw stops a valid token's run at its first download, so nothing gets installed in
      // either case.
      throw Exception("alto");
    });
    try {
      installer.Run();
      ADD_FAILURE() << "no error";
    } catch (const EWarningException& e) {
      EXPECT_FALSE(valid) << e.what();
      EXPECT_EQ(std::string(e.what()), expected);
    } catch (const Exception& e) {
      EXPECT_TRUE(valid) << e.what();
      EXPECT_NE(std::string(e.what()).find("alto"), std::string::npos) << e.what();
    }
    EXPECT_EQ(downloads, valid ? 1 : 0);
    // Neither a refusal nor a stopped download leaves the program folder behind.
    EXPECT_FALSE(fs::exists(setup.ProgramFilesFolder + "/QEN"));
  }
  // The settings path goes back to its default, so later tests do not read this temporary file.
  TSettings::SetFilePath("");
}

TEST(AccessToken, OneRuleForEveryModule) {
  const struct {
    const char* token;
    bool valid;
  } cases[] = {{"", false},
               {"abc", false},
               {"0123456789abcdef", false},
               {"0123456789ABCDEF0", false},
               {"0123456789ABCDEG", false},
               {" 0123456789ABCDE", false},
               {"0123456789ABCDEF", true},
               {"FFFFFFFFFFFFFFFF", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    // IsAccessToken and CheckAccessToken must agree: CheckAccessToken gives nothing for a valid
    // token and an error for a bad one.
    EXPECT_EQ(IsAccessToken(c.token), c.valid);
    EXPECT_EQ(!CheckAccessToken(std::string(c.token)), c.valid);
  }
  // No token at all is an error.
  EXPECT_TRUE(CheckAccessToken(std::nullopt));
  // The module page asks only when a module with services is to be installed.
  EXPECT_FALSE(CheckModulesAccessToken(false, std::string("abc")));
  // With services to install, a bad token gets the same error as no token at all.
  EXPECT_EQ(CheckModulesAccessToken(true, std::string("abc")), CheckAccessToken(std::nullopt));
  EXPECT_EQ(CheckModulesAccessToken(true, std::nullopt), CheckAccessToken(std::nullopt));
  EXPECT_FALSE(CheckModulesAccessToken(true, std::string("0123456789ABCDEF")));
}

// The [Updater] row's statement on SQL Server and MySQL, as exact text: the
// version written as a literal, the archive's bytes bound as a parameter,
// the row found by its key. A product without a row sends nothing.
TEST(CentralEngineUpdater, TheArchiveIsBoundAsAParameterOnEveryServerEngine) {
  TempDir root{"qen-central-updater"};
  ScopedEnv systemRoot{"QEN_SYSTEM_ROOT", root.str()};
  TDistFiles files;
  files.AddBuiltIn();
  // The archive holds a NUL, a quote and a backslash, any of which would break the statement if
  // the bytes were written as a literal; the checks below require them to reach the server
  // unchanged as the bound value.
  const std::string archive = std::string("PK\x03\x04", 4) + std::string(1, '\0') + "'\\ archivo";
  WriteFile(files.GetTempPathFile("pos"), PeWithVersion(3, 1, 0, 7));
  WriteFile(files.GetTempPathFileZip("pos"), archive);
  const struct {
    const char* driver;
    const char* statement;
  } cases[] = {
      {"MSSQL", "UPDATE [Updater] SET [Product] = 'POS', [Version] = '3.1.0.7', [FileBinary] = ? WHERE [ID] = 5 "},
      {"MySQL", "UPDATE `Updater` SET `Product` = 'POS', `Version` = '3.1.0.7', `FileBinary` = ? WHERE `ID` = 5 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver);
    RecordingBackends recording;
    TConnection params;
    params.SetDriver(c.driver);
    params.SetDatabase(std::string("central_") + c.driver);
    auto db = params.CreateDBConnection();
    db->SetNoUseParamsForExecute(true);
    db->SetParseQueryBeforeRun(true);
    auto table = std::make_shared<TDBTable>("Updater");
    for (const char* column : {"ID", "Product", "Version", "FileBinary"}) {
      TDBColumn col;
      col.SetName(column);
      // ID is marked as the primary key so that the statement can find the row by its key, as in
      // "WHERE [ID] = 5".
      col.SetIsPrimaryKey(std::string(column) == "ID");
      table->Columns().Add(col);
    }
    db->Schema().Tables().SetItem("Updater", table);
    TClientDataSet updater;
    updater.FieldDefs().Add("ID", ftInteger);
    updater.FieldDefs().Add("Product", ftWideString, 50);
    updater.FieldDefs().Add("Version", ftWideString, 20);
    updater.FieldDefs().Add("FileBinary", ftBlob);
    updater.CreateDataSet();
    // POS is row 5, and the expected statements update that row. No row is named "Updater".
    for (const auto& [id, product] : {std::pair{4, "Link Service"}, std::pair{5, "POS"}}) {
      updater.Append();
      updater.FieldByName("ID").SetAsInteger(id);
      updater.FieldByName("Product").SetAsString(product);
      updater.Post();
    }
    db->Open();
    // Clearing the log here means only the statements UpdateProductBinary sends are checked, not
    // those from opening the connection.
    recording->Clear();
    TCentralEngineInstaller::UpdateProductBinary(*db, updater, files, "POS", "pos");
    ASSERT_FALSE(recording->Texts().empty());
    EXPECT_EQ(recording->Texts().back(), c.statement);
    ASSERT_EQ(recording->Values().back().size(), 1u);
    EXPECT_EQ(recording->Values().back()[0].AsBytes(), Bytes(archive.begin(), archive.end()));

    recording->Clear();
    // "Updater" has no row in the data set, so this call must send no statement.
    TCentralEngineInstaller::UpdateProductBinary(*db, updater, files, "Updater", "updater");
    EXPECT_TRUE(recording->Texts().empty());
  }
}

}  // namespace
}  // namespace qen::test
