// Every module installed from the real wizard, offscreen, in one run: the
// module page with all five checked, then each module in the order the
// wizard takes them (central engine on the test MariaDB, ERP link against
// the recording SQL Server back-end, store server on SQLite with its initial
// load from the central test server, point of sale, back-office client) up
// to the done page; then everything the run leaves on the machine, and that
// nothing was written outside the system root. The same run again with the
// store server's database on the test MariaDB, loaded from the central test
// server's MySQL scripts. A second run with the same identifier finds what
// the first installed and loses none of it.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "installation/CentralDistribution.h"
#include "LinkFixture.h"
#include "StorePagesFixture.h"
#include "WizardFixture.h"
#include "connections/SchemaFiles.h"
#include "platform/win/Registry.h"
#include "platform/win/ServiceTable.h"
#include "platform/win/SystemFolders.h"
#include "support/MySqlEnv.h"
#include "tests/fixtures/central_server/FixtureFiles.h"
#include "tests/fixtures/store_server/StoreTestServer.h"
#include "wizard/FormLinkValidation.h"
#include "wizard/FormRemoteDataFiles.h"
#include "wizard/Guard.h"
#include "wizard/installation/IniFile.h"
#include "wizard/installation/POSInstaller.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

const std::string kUninstallBase = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Everything below `folder`, relative to it.
std::vector<std::string> EntriesBelow(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(folder)) found.push_back(fs::relative(e.path(), folder).string());
  std::sort(found.begin(), found.end());
  return found;
}

class EndToEndTest : public WizardTest {
protected:
  void SetUp() override {
    Db = db::test::MySqlSettingsFromEnv();
    ASSERT_FALSE(Db.Server.empty() || Db.Port == 0) << "no test MariaDB: run the tests through ./test.sh";
    // One distribution server holds every module's archives: the central
    // engine's distribution, then the store service, the ERP link's and the
    // point of sale's fonts in place of the plain stand-ins.
    Dist = std::make_unique<DistTestServer>(DistTestServer::Options{DistDir.str()});
    CentralDistribution(*Dist).Publish({});
    Dist->AddFile("Production/Trov.QEN.ERP.Local.Service.zip", MakeZip({{"servicio", kStoreServiceScript}}));
    PublishLinkArchives(*Dist, std::string("Intelisis__") + kLinkApiHost);
    TDistFiles table;
    table.AddBuiltIn();
    for (const std::string& id : TPOSInstaller::FileIDs())
      if (table.GetByID(id)->FileType == dftFont)
        Dist->AddFile("Production/" + table.GetByID(id)->Name, MakeZip({{"entrada", "fuente " + id}}));
    TSettings::SetOverride(SettingKeys::CipherKey, Key);
    TSettings::SetOverride(SettingKeys::DistServerUserName, TCryptoServices::Encrypt(Dist->Settings().userName));
    TSettings::SetOverride(SettingKeys::DistServerPassword, TCryptoServices::Encrypt(Dist->Settings().password));
    TSettings::SetOverride("DistServerCAFile", Dist->CAFile());
    TSettings::SetOverride(SettingKeys::DistServerURL, Dist->BaseUrl());
    TSettings::SetOverride(SettingKeys::AccessToken, kLinkToken);
    win::SetIs64BitOSOverride(true);
    SetPrinterSource(std::make_shared<TFixedPrinterSource>(std::vector<std::string>{"Ticket TM-T20", "Oficina"}));
    WizardTest::SetUp();
    Program = std::make_unique<ScopedProgramFolder>(Root + "/programa/");
    fs::create_directories(Root + "/programa");
    DistFiles = new TDistFiles();
    DistFiles->AddBuiltIn();
    // The central server every module talks to: once the central engine is
    // installed, it answers on the engine's port for the engine's service.
    Central = std::make_unique<testing::CentralTestServer>(Root + "/central");
    FillInitialLoad(*Central, {{1, "ExportArt"}, {2, "ExportCte"}});
  }
  void TearDown() override {
    StopStartedServices();
    Store.reset();
    Central.reset();
    delete DistFiles;
    DistFiles = nullptr;
    Program.reset();
    WizardTest::TearDown();
    for (const std::string& name : Databases) DropDatabase(name);
    Dist.reset();
    win::SetIs64BitOSOverride(std::nullopt);
    SetPrinterSource(nullptr);
    TSettings::ClearOverrides();
  }

  std::unique_ptr<TConnection> MySql(const std::string& database = "") const {
    auto c = std::make_unique<TConnection>();
    c->SetDriver("MySQL");
    c->SetServer(Db.Server);
    c->SetPort(Db.Port);
    c->SetUsername(Db.Username);
    c->SetPassword(Db.Password);
    c->SetDatabase(database);
    return c;
  }
  void DropDatabase(const std::string& name) {
    auto params = MySql();
    auto db = params->CreateDBConnection();
    db->Open();
    db::test::DropTestDatabase([&](const std::string& sql) { db->Execute(sql); }, name);
    db->Close();
  }
  static std::string Scalar(TConnection& params, const std::string& query) {
    auto db = params.CreateDBConnection();
    db->Open();
    const Variant v = db->ExecuteScalar(query);
    db->Close();
    return v.IsClear() ? "<null>" : v.ToString();
  }

  static void Type(QLineEdit* edit, const std::string& text) { edit->setText(QString::fromStdString(text)); }
  std::string LastBox() const { return Dialogs->Boxes.empty() ? "" : Dialogs->Boxes.back().Text; }

  // Splash -> licence -> installation type "Otro" named Identifier -> the
  // module page with every module checked.
  void WalkToModulesWithEverything() {
    FormMain->ShowForm(FormSplashScreen);
    Click(FormSplashScreen->btnNext);
    Click(FormLicenseAgreement->btnNext);
    FormInstallationType->RadioGroupInstallationType->SetItemIndex(2);
    FormInstallationType->RadioGroupInstallationTypeClick();
    Type(FormInstallationType->EditOther, Identifier);
    Click(FormInstallationType->btnNext);
    ASSERT_EQ(Current(), FormSelecctionModules);
    auto* m = FormSelecctionModules;
    for (QCheckBox* box : {m->CheckBoxRemote, m->CheckBoxLink, m->CheckBoxLocal, m->CheckBoxPOS,
                           m->CheckBoxZiziZivovuDadiraz})
      box->setChecked(true);
    Click(m->btnNext);
  }

  // The central engine's two pages, on the test MariaDB.
  void InstallCentralEngine() {
    ASSERT_EQ(Current(), FormRemoteParams);
    TFormRemoteParams* p = FormRemoteParams;
    p->ComboBoxDBDriver->setCurrentIndex(1);
    Type(p->EditDBServer, Db.Server);
    Type(p->EditDBPort, std::to_string(Db.Port));
    Type(p->EditDBUser, Db.Username);
    Type(p->EditDBPassword, Db.Password);
    CentralPort = FreeServicePort();
    Type(p->EditServicePort, std::to_string(CentralPort));
    Databases.push_back("QEN_" + Identifier);
    Click(p->btnNext);
    ASSERT_EQ(Current(), FormRemoteDataFiles) << LastBox();
    Click(FormRemoteDataFiles->btnNext);
    ASSERT_EQ(LastErrorMessage, "");
    Central->Start(uint16_t(CentralPort));
  }

  // The ERP link's pages, its SQL Server a recording back-end for as long
  // as they run; past the validation page as after a clean run of its
  // checks.
  void InstallLink() {
    ASSERT_EQ(Current(), FormLinkParams);
    RecordingBackends sql;
    auto* p = FormLinkParams;
    EXPECT_EQ(p->EditRemoteServer->text(), "localhost") << "the engine installed in this run";
    EXPECT_EQ(p->EditRemotePort->text().toStdString(), std::to_string(Central->Port()));
    Type(p->EditDBServer, "sql01");
    Type(p->EditDBPort, "1433");
    Type(p->EditDBUser, "sa");
    Type(p->EditDBPassword, "secreto");
    p->ComboBoxDBDataBase->setEditText("Intelisis_Prod");
    AnswerLinkTestAndCompanies(*sql);
    Click(p->btnNext);
    ASSERT_EQ(Current(), FormLinkValidation) << LastBox();
    ChooseOnLinkValidation("ComboBoxEmpresa", "DEMO01");
    ChooseOnLinkValidation("ComboBoxVersion", "4600");
    GuardedCall([] { FormLinkValidation->ShowInstallPage(); });
    ASSERT_EQ(LastErrorMessage, "");
  }

  // The store server's pages on SQLite, or on the test MariaDB when
  // StoreOnMariaDb: the stores of the engine installed in this run, store
  // 2, a free port; the real initial load.
  void InstallStoreServer() {
    ASSERT_EQ(Current(), FormLocalParams);
    TFormLocalParams* p = FormLocalParams;
    EXPECT_EQ(p->EditRemoteServer->text(), "localhost");
    Click(p->Button1);
    ASSERT_EQ(LastBox(), "¡Conexión al motor de sincronización éxitosa!");
    int store = -1;
    for (int i = 0; i < p->ComboBoxStores->count(); ++i)
      if (p->ComboBoxStores->itemText(i).startsWith("ID: 2 ")) store = i;
    ASSERT_GE(store, 0);
    p->ComboBoxStores->setCurrentIndex(store);
    if (StoreOnMariaDb) {
      p->ComboBoxDBDriver->setCurrentIndex(1);
      Type(p->EditDBServer, Db.Server);
      Type(p->EditDBPort, std::to_string(Db.Port));
      Type(p->EditDBUser, Db.Username);
      Type(p->EditDBPassword, Db.Password);
      EXPECT_EQ(p->EditDBDataBase->text().toStdString(), StoreDatabase());
      Databases.push_back(StoreDatabase());
      Central->AddDumpFolder("MySQL", qen::testing::FixtureFolder() / "central_server" / "mysql_dumps");
    } else {
      p->ComboBoxDBDriver->setCurrentIndex(2);
    }
    StorePort = FreeServicePort();
    Type(p->EditServicePort, std::to_string(StorePort));
    Click(p->btnNext);
    ASSERT_EQ(LastErrorMessage, "");
    // The store service now owns its port: the store test server answers
    // there for it.
    Store = std::make_unique<testing::StoreTestServer>(Root + "/store", 2, "127.0.0.1",
                                                       Central->Port());
    Store->Start(uint16_t(StorePort));
  }

  // The point of sale's pages: the store of the store server installed in
  // this run, its first workstation and printer.
  void InstallPointOfSale() {
    ASSERT_EQ(Current(), FormPOSParams);
    auto* p = FormPOSParams;
    EXPECT_EQ(p->EditLocalServer->text(), "localhost");
    EXPECT_EQ(p->EditLocalPort->text().toStdString(), std::to_string(StorePort));
    Click(p->Button1);
    ASSERT_EQ(LastBox(), "¡Conexión al servidor de la tienda éxitosa!");
    EXPECT_EQ(p->EditStoreID->text(), "2");
    p->ComboBoxWorkstation->setCurrentIndex(0);
    p->ComboBoxPrinters->setCurrentIndex(0);
    Click(p->btnNext);
    ASSERT_EQ(LastErrorMessage, "");
  }

  // The back-office client's pages, from the same store server.
  void InstallBackOffice() {
    ASSERT_EQ(Current(), FormZiziZivovuDadirazParams) << LastBox();
    auto* p = FormZiziZivovuDadirazParams;
    EXPECT_EQ(p->EditLocalServer->text(), "localhost");
    Click(p->Button1);
    ASSERT_EQ(LastBox(), "¡Conexión al servidor de la tienda éxitosa!");
    p->ComboBoxPrinters->setCurrentIndex(1);
    Click(p->btnNext);
    ASSERT_EQ(LastErrorMessage, "");
  }

  // The whole run, from the splash page to the done page.
  void InstallEverything() {
    LastErrorMessage.clear();
    ASSERT_NO_FATAL_FAILURE(WalkToModulesWithEverything());
    ASSERT_NO_FATAL_FAILURE(InstallCentralEngine());
    ASSERT_NO_FATAL_FAILURE(InstallLink());
    ASSERT_NO_FATAL_FAILURE(InstallStoreServer());
    ASSERT_NO_FATAL_FAILURE(InstallPointOfSale());
    ASSERT_NO_FATAL_FAILURE(InstallBackOffice());
    ASSERT_EQ(Current(), FormInstallationDone) << LastBox();
  }

  // A fresh wizard for a second run, over what the first one installed:
  // the services keep running.
  void StartOver() {
    FreeForms();
    CreateForms();
    FormInstallationType->EditDefaultLocalPath->setText(QString::fromStdString(LocalPath));
    FormMain->show();
    Dialogs->Boxes.clear();
    Dialogs->Answers.clear();
    LastErrorMessage.clear();
  }

  // The services of every module: the link's native one and its .NET one.
  std::set<std::string> ExpectedServices() const {
    return {"LinkServiceQEN__Intelisis__" + std::string(kLinkApiHost) + "__" + Identifier, "QEN_Link_" + Identifier,
            "QEN_Local_" + Identifier, "QEN_Packet_" + Identifier, "QEN_Remote_" + Identifier};
  }

  std::string StoreDatabase() const { return "QEN_Local_" + Identifier; }

  // The services of every module registered with the service stand-in and
  // running.
  void ExpectEveryServiceRunning() const {
    std::set<std::string> running;
    for (const win::ServiceRecord& r : win::ServiceTable::System().List())
      if (r.state == win::ServiceState::Running) running.insert(r.name);
    EXPECT_EQ(running, ExpectedServices());
  }

  // An uninstall entry per installed program.
  void ExpectEveryUninstallEntry() const {
    std::vector<std::string> entries = win::RegistryHive::LocalMachine().SubKeyNames(kUninstallBase);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"QEN_DaroDoveziVido_" + Identifier, "QEN_Link_" + Identifier,
                                                 "QEN_Local_" + Identifier, "QEN_POS_" + Identifier,
                                                 "QEN_Packet_" + Identifier, "QEN_Remote_" + Identifier}));
  }

  // Nothing in the home or temporary folders: all of it went below the
  // system root.
  void ExpectNothingOutsideTheSystemRoot() const { EXPECT_EQ(EntriesBelow(Outside.str()), std::vector<std::string>{}); }

  std::string ProgramFiles() const { return TUtilVcl::GetProgramFilesFolderPath() + "/QEN"; }
  std::string Desktop() const { return TUtilVcl::GetSpecialFolderLocation(win::csidl::Desktop); }

  TempDir DistDir{"qen-e2e-dist"};
  // Where the run must write nothing: the home and temporary folders of
  // the process point here for the test.
  TempDir Outside{"qen-e2e-outside"};
  ScopedEnv Home{"HOME", Outside.str() + "/home"};
  ScopedEnv ConfigHome{"XDG_CONFIG_HOME", Outside.str() + "/config"};
  ScopedEnv DataHome{"XDG_DATA_HOME", Outside.str() + "/data"};
  ScopedEnv StateHome{"XDG_STATE_HOME", Outside.str() + "/state"};
  ScopedEnv Tmp{"TMPDIR", Outside.str() + "/tmp"};

  db::MySqlSettings Db;
  std::string Key = RandomHex(16);
  std::string Identifier = "Todo" + RandomHex(3);
  std::unique_ptr<DistTestServer> Dist;
  std::unique_ptr<ScopedProgramFolder> Program;
  std::unique_ptr<testing::CentralTestServer> Central;
  std::unique_ptr<testing::StoreTestServer> Store;
  int CentralPort = 0;
  int StorePort = 0;
  std::vector<std::string> Databases;
  bool StoreOnMariaDb = false;
  ScopedWaits Waits{[] {
    TWaits w = LinkTestWaits();
    w.LoadRetryPause = std::chrono::milliseconds(1);
    return w;
  }()};
};

TEST_F(EndToEndTest, EveryModuleInOneRunLeavesItsFilesServicesLaunchersAndEntries) {
  ASSERT_NO_FATAL_FAILURE(InstallEverything());
  auto* m = FormSelecctionModules;
  for (QCheckBox* box :
       {m->CheckBoxRemote, m->CheckBoxLink, m->CheckBoxLocal, m->CheckBoxPOS, m->CheckBoxZiziZivovuDadiraz})
    EXPECT_FALSE(box->isEnabled()) << box->objectName().toStdString() << " is done";

  const std::string port = std::to_string(Central->Port());
  const std::string storePort = std::to_string(StorePort);
  const std::string remote = ProgramFiles() + "/RemoteService/" + Identifier;
  const std::string packet = ProgramFiles() + "/PacketService/" + Identifier;
  const std::string link = ProgramFiles() + "/LinkService/" + Identifier;
  const std::string local = TFormLocalInstall::ServiceFolder(FormInstallationType->GetIdentifier());
  const std::string pos = TFormPOSInstall::ClientFolder(FormInstallationType->Target());
  const std::string backOffice = TFormZiziZivovuDadirazInstall::ClientFolder(FormInstallationType->Target());

  // Programs and uninstallers.
  for (const std::string& file :
       {remote + "/Trov.QEN.ERP.Remote.Service.exe", remote + "/uninstall.exe", packet + "/Trov.QEN.ERP.Packet.Service.exe",
        packet + "/uninstall.exe", link + "/Trov.QEN.ERP.Link.Service.exe", link + "/uninstall.exe",
        local + "/Trov.QEN.ERP.Local.Service.exe", local + "/uninstall.exe", pos + "/Trov.QEN.ERP.POS.exe",
        pos + "/uninstall.exe", pos + "/calibri.ttf", backOffice + "/Qen.BackOffice.exe", backOffice + "/uninstall.exe"})
    EXPECT_TRUE(fs::is_regular_file(file)) << file;

  // The INI files: each module finds the one installed before it.
  const struct {
    std::string file, section, key, value;
  } values[] = {
      {remote + "/Trov.QEN.ERP.Remote.Service.ini", "Config Service", "Port", port},
      {remote + "/Trov.QEN.ERP.Remote.Service.ini", "Config Service", "AccessToken", kLinkToken},
      {remote + "/Trov.QEN.ERP.Remote.Service.ini", Identifier, "Database", "[blank]QEN_" + Identifier},
      {packet + "/Trov.QEN.ERP.Packet.Service.ini", Identifier, "PacketPath", remote + "/Packets"},
      {local + "/Trov.QEN.ERP.Local.Service.ini", "Local Settings", "StoreID", "2"},
      {local + "/Trov.QEN.ERP.Local.Service.ini", "Config Service", "Port", storePort},
      {local + "/Trov.QEN.ERP.Local.Service.ini", "Remote Connection", "AccessToken", kLinkToken},
      {pos + "/Trov.QEN.ERP.POS.ini", "Connection", "HostName", "localhost"},
      {pos + "/Trov.QEN.ERP.POS.ini", "Connection", "Port", storePort},
      {pos + "/Trov.QEN.ERP.POS.ini", "Local Settings", "StoreID", "2"},
  };
  for (const auto& v : values)
    EXPECT_EQ(TIniFile(v.file).ReadString(v.section, v.key, "<none>"), v.value) << v.file << " [" << v.section << "] " << v.key;
  const std::string linkIni = ReadFile(link + "/Trov.QEN.ERP.Link.Service.ini");
  for (const char* line : {"Company=DEMO01", "HostName=localhost"})
    EXPECT_NE(linkIni.find(line), std::string::npos) << line << " in " << linkIni;
  const std::string backOfficeIni = ReadFile(backOffice + "/Qen.BackOffice.ini");
  for (const std::string& lines : {"HostName=localhost\nPort=" + storePort, std::string("StoreID=2\n"),
                                   std::string("TicketPrinter=Oficina")})
    EXPECT_NE(backOfficeIni.find(lines), std::string::npos) << lines << " in " << backOfficeIni;

  // The central database on MariaDB, and the store database with the
  // tables the central test server could give.
  EXPECT_EQ(Scalar(*MySql("QEN_" + Identifier), "SELECT Name FROM Product WHERE Code='P-002'"), "Refresco de cola 600 ml");
  const std::string storeDb = TStoreServerInstaller::SQLiteDatabaseOf(local, "QEN_Local_" + Identifier);
  ASSERT_TRUE(fs::is_regular_file(storeDb)) << storeDb;
  TConnection sqlite;
  sqlite.SetDriver("SQLite");
  sqlite.SetDatabase(storeDb);
  EXPECT_EQ(Scalar(sqlite, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('Country', 'Store', 'ZipCode')"),
            "3");
  EXPECT_NE(Scalar(sqlite, "SELECT COUNT(*) FROM Store"), "0");

  ExpectEveryServiceRunning();

  // The launchers of both clients, valid for the desktops.
  for (const std::string& launcher : {Desktop() + "/QEN-ERP POS.desktop", Desktop() + "/QEN ZiziZivovu Dadiraz.desktop"}) {
    ASSERT_TRUE(fs::exists(launcher)) << launcher;
    EXPECT_EQ(std::system(("desktop-file-validate '" + launcher + "' >/dev/null 2>&1").c_str()), 0) << ReadFile(launcher);
  }

  ExpectEveryUninstallEntry();
  ExpectNothingOutsideTheSystemRoot();
}

TEST_F(EndToEndTest, EveryModuleWithTheStoreDatabaseOnMariaDbLoadsItFromTheCentralServer) {
  StoreOnMariaDb = true;
  ASSERT_NO_FATAL_FAILURE(InstallEverything());
  const std::string local = TFormLocalInstall::ServiceFolder(FormInstallationType->GetIdentifier());
  const std::string ini = local + "/Trov.QEN.ERP.Local.Service.ini";

  // The store service's INI file: its own settings, and its connection to
  // the store database on MariaDB.
  const std::string blank = "[blank]";
  const struct {
    std::string section, key, value;
  } values[] = {
      {"Config Service", "Name", "QEN_Local_" + Identifier},
      {"Config Service", "Port", std::to_string(StorePort)},
      {"Remote Connection", "HostName", "localhost"},
      {"Remote Connection", "Port", std::to_string(Central->Port())},
      {"Remote Connection", "AccessToken", kLinkToken},
      {"Local Settings", "StoreID", "2"},
      {"Connections", "Default", Identifier},
      {Identifier, "Driver", "MySQL"},
      {Identifier, "Server", blank + Db.Server},
      {Identifier, "Port", std::to_string(Db.Port)},
      {Identifier, "Username", blank + Db.Username},
      {Identifier, "Password", blank + Db.Password},
      {Identifier, "Database", blank + StoreDatabase()},
  };
  for (const auto& v : values)
    EXPECT_EQ(TIniFile(ini).ReadString(v.section, v.key, "<none>"), v.value) << "[" << v.section << "] " << v.key;
  EXPECT_EQ(fs::status(ini).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
      << "the database password is for the service's owner only";
  EXPECT_FALSE(fs::exists(TStoreServerInstaller::SQLiteDatabaseOf(local, StoreDatabase()))) << "no SQLite file";

  // The store database on MariaDB with every table and row of the central
  // server's MySQL scripts, and the store registered with the central server
  // under the service's register.
  auto store = MySql(StoreDatabase());
  const struct {
    const char* table;
    const char* rows;
  } tables[] = {{"Country", "2"}, {"Store", "4"}, {"ZipCode", "400"}};
  for (const auto& t : tables)
    EXPECT_EQ(Scalar(*store, std::string("SELECT COUNT(*) FROM `") + t.table + "`"), t.rows) << t.table;
  EXPECT_EQ(Scalar(*store, "SELECT Name FROM Store WHERE ID = 2"), "Sucursal Norte");
  const std::string reg = TIniFile(ini).ReadString("Local Settings", "Register", "");
  EXPECT_NE(reg, "");
  EXPECT_EQ(Central->Registrations(), (std::vector<std::pair<int, std::string>>{{2, reg}}));

  ExpectEveryServiceRunning();
  ExpectEveryUninstallEntry();
  ExpectNothingOutsideTheSystemRoot();
}

TEST_F(EndToEndTest, TheSameInstallationTwiceUpgradesInPlaceAndLosesNothing) {
  ASSERT_NO_FATAL_FAILURE(InstallEverything());
  const std::string remote = ProgramFiles() + "/RemoteService/" + Identifier;
  const std::string link = ProgramFiles() + "/LinkService/" + Identifier;
  const std::string local = TFormLocalInstall::ServiceFolder(FormInstallationType->GetIdentifier());
  const std::string pos = TFormPOSInstall::ClientFolder(FormInstallationType->Target());
  const std::string backOffice = TFormZiziZivovuDadirazInstall::ClientFolder(FormInstallationType->Target());
  // What the installation's life added: a central row, a key of each INI
  // file, a report of the central engine's.
  {
    auto params = MySql("QEN_" + Identifier);
    auto db = params->CreateDBConnection();
    db->Open();
    db->Execute("INSERT INTO Product (UUID, Code, Name) VALUES ('prod-900', 'P-900', 'Hielo 5 kg')");
    db->Close();
  }
  const std::string inis[] = {remote + "/Trov.QEN.ERP.Remote.Service.ini", link + "/Trov.QEN.ERP.Link.Service.ini",
                              local + "/Trov.QEN.ERP.Local.Service.ini", pos + "/Trov.QEN.ERP.POS.ini",
                              backOffice + "/Qen.BackOffice.ini"};
  for (const std::string& ini : inis) TIniFile(ini).WriteString("Local Settings", "Otro", "se queda");
  WriteFile(remote + "/Reports/Propio.fr3", "reporte propio");
  const std::vector<std::string> entries = win::RegistryHive::LocalMachine().SubKeyNames(kUninstallBase);

  // The second run finds the central engine's and the store server's
  // services and both clients' programs, with their ports; only the link,
  // which it cannot see, is installed again, over the first one.
  StartOver();
  ASSERT_NO_FATAL_FAILURE(WalkToModulesWithEverything());
  auto* m = FormSelecctionModules;
  for (QCheckBox* box : {m->CheckBoxRemote, m->CheckBoxLocal, m->CheckBoxPOS, m->CheckBoxZiziZivovuDadiraz}) {
    EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
    EXPECT_FALSE(box->isEnabled()) << box->objectName().toStdString();
  }
  EXPECT_EQ(FormRemoteParams->EditServicePort->text().toStdString(), std::to_string(CentralPort));
  EXPECT_EQ(FormLocalParams->EditServicePort->text().toStdString(), std::to_string(StorePort));
  ASSERT_NO_FATAL_FAILURE(InstallLink());
  ASSERT_EQ(Current(), FormInstallationDone) << LastBox();

  EXPECT_EQ(Scalar(*MySql("QEN_" + Identifier), "SELECT Name FROM Product WHERE Code='P-900'"), "Hielo 5 kg");
  for (const std::string& ini : inis)
    EXPECT_EQ(TIniFile(ini).ReadString("Local Settings", "Otro", ""), "se queda") << ini;
  EXPECT_EQ(ReadFile(remote + "/Reports/Propio.fr3"), "reporte propio");
  EXPECT_EQ(win::RegistryHive::LocalMachine().SubKeyNames(kUninstallBase), entries) << "the same entries, once each";
  ExpectEveryServiceRunning();
  TConnection sqlite;
  sqlite.SetDriver("SQLite");
  sqlite.SetDatabase(TStoreServerInstaller::SQLiteDatabaseOf(local, "QEN_Local_" + Identifier));
  EXPECT_NE(Scalar(sqlite, "SELECT COUNT(*) FROM Store"), "0") << "the store database loaded again";
  ExpectNothingOutsideTheSystemRoot();
}

}  // namespace
}  // namespace qen::test
