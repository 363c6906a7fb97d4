// The central synchronisation engine's installation on the test MariaDB
// server, with a distribution of our own on the distribution test server
// and the service table stand-in: from the parameters pages to the next
// module, the [Updater] rows holding the archives and versions, a second
// installation that migrates the database it finds, and each step that
// fails stopping with a Spanish message that names it.
#include <QComboBox>
#include <QProgressBar>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <tuple>

#include "installation/CentralDistribution.h"
#include "RemotePagesFixture.h"
#include "common/ServiceHelpers.h"
#include "common/Util.h"
#include "common/ui/UtilVcl.h"
#include "connections/SchemaFiles.h"
#include "platform/win/Registry.h"
#include "platform/win/ServiceTable.h"
#include "support/MySqlEnv.h"
#include "support/TestNames.h"
#include "wizard/installation/ExplainedError.h"
#include "wizard/installation/CentralEngineInstaller.h"
#include "wizard/FormRemoteInstall.h"
#include "wizard/installation/IniFile.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

class CentralInstallTest : public RemotePagesTest {
protected:
  void SetUp() override {
    Db = db::test::MySqlSettingsFromEnv();
    ASSERT_FALSE(Db.Server.empty() || Db.Port == 0) << "no test MariaDB: run the tests through ./test.sh";
    RemotePagesTest::SetUp();
    TSettings::SetOverride(SettingKeys::AccessToken, Token);
    Program = std::make_unique<ScopedProgramFolder>(Root + "/programa/");
    fs::create_directories(Root + "/programa");
    Dist = std::make_unique<CentralDistribution>(*Server);
    Dist->Publish({});
  }
  void TearDown() override {
    StopServices();
    for (const std::string& name : Databases)
      db::test::DropTestDatabase([&](const std::string& sql) { Execute(sql); }, name);
    Program.reset();
    RemotePagesTest::TearDown();
  }

  // The started services' processes end with the test.
  static void StopServices() {
    for (const win::ServiceRecord& r : win::ServiceTable::System().List())
      if (r.pid > 0) ::kill(r.pid, SIGTERM);
  }

  std::unique_ptr<TConnection> Connection() const {
    auto c = std::make_unique<TConnection>();
    c->SetDriver("MySQL");
    c->SetServer(Db.Server);
    c->SetPort(Db.Port);
    c->SetUsername(Db.Username);
    c->SetPassword(Db.Password);
    return c;
  }
  void Execute(const std::string& statement) {
    auto params = Connection();
    auto db = params->CreateDBConnection();
    db->Open();
    db->Execute(statement);
    db->Close();
  }
  std::string Text(const std::string& database, const std::string& query) {
    auto params = Connection();
    params->SetDatabase(database);
    auto db = params->CreateDBConnection();
    db->Open();
    const Variant v = db->ExecuteScalar(query);
    db->Close();
    return v.IsClear() ? "<null>" : v.ToString();
  }

  TCentralEngineSetup Setup(const std::string& identifier, bool create = true) {
    TCentralEngineSetup setup;
    setup.ProgramFilesFolder = TUtilVcl::GetProgramFilesFolderPath();
    setup.ProgramFolder = Root + "/programa";
    setup.Identifier = identifier;
    setup.ServicePort = std::to_string(FreeServicePort());
    setup.Database = {drMySQL, Db.Server, std::to_string(Db.Port), Db.Username, Db.Password, "QEN_" + identifier};
    setup.AccessToken = Token;
    setup.CreateDatabase = create;
    Databases.push_back("QEN_" + identifier);
    return setup;
  }

  // The installer as the page builds it, fetching every file afresh.
  std::vector<std::string> RunInstaller(const TCentralEngineSetup& setup) {
    TDistDownloader downloader;
    downloader.LoadSettings();
    TDistFiles files;
    files.AddBuiltIn();
    for (const auto& [name, file, type] : {std::tuple{"Actualizador", "Data/Actualizador.zip", dftData},
                                           std::tuple{"Datos básicos", "Data/Basicos.zip", dftData},
                                           std::tuple{"Tiendas", "Data/Tiendas.zip", dftData},
                                           std::tuple{"Ventas por día", "Reports/Ventas.zip", dftReport}})
      files.AddListedFile(name, file, type);
    TCentralEngineInstaller installer(
        setup, files, nullptr,
        [&](TDistFile& f) { downloader.DownloadAndUnzip(f, TDistSource{Server->BaseUrl(), "Production"}, false, true); });
    std::vector<std::string> shown;
    installer.SetOnStep([&](const std::string& text, int, int) { shown.push_back(text); });
    installer.Run();
    return shown;
  }

  // Product -> "version hex-of-archive" of the [Updater] rows.
  std::string UpdaterRow(const std::string& database, const std::string& product) {
    return Text(database, "SELECT CONCAT(COALESCE(Version, '<null>'), ' ', COALESCE(HEX(FileBinary), '<null>')) "
                          "FROM Updater WHERE Product = '" + product + "'");
  }
  std::string Expected(const std::string& version, const std::string& archive) const {
    const std::string bytes = Dist->Archive(archive);
    return version + " " + BytesToHexString(bytes.data(), bytes.size());
  }

  db::MySqlSettings Db;
  std::string Token = "A1B2C3D4E5F60718";
  std::string Identifier = "Central" + RandomHex(3);
  std::unique_ptr<ScopedProgramFolder> Program;
  std::unique_ptr<CentralDistribution> Dist;
  std::vector<std::string> Databases;
};

TEST_F(CentralInstallTest, FromTheParametersPagesToTheNextModule) {
  WalkToRemoteParams(Identifier);
  FormSelecctionModules->CheckBoxPOS->setChecked(true);  // the module after this one
  TFormRemoteParams* p = FormRemoteParams;
  p->ComboBoxDBDriver->setCurrentIndex(1);
  p->EditDBServer->setText(QString::fromStdString(Db.Server));
  p->EditDBPort->setText(QString::number(Db.Port));
  p->EditDBUser->setText(QString::fromStdString(Db.Username));
  p->EditDBPassword->setText(QString::fromStdString(Db.Password));
  const std::string port = std::to_string(ClosedPort());
  p->EditServicePort->setText(QString::fromStdString(port));
  const std::string database = "QEN_" + Identifier;
  Databases.push_back(database);
  Click(p->btnNext);
  ASSERT_EQ(Current(), FormRemoteDataFiles);
  LastErrorMessage.clear();
  Click(FormRemoteDataFiles->btnNext);
  ASSERT_EQ(LastErrorMessage, "");
  EXPECT_EQ(Current(), FormPOSParams);
  EXPECT_FALSE(FormSelecctionModules->CheckBoxRemote->isEnabled());
  // The bar counts the run's steps: ten with the database's creation.
  EXPECT_EQ(FormRemoteInstall->ProgressBarMain->value(), 10);
  EXPECT_EQ(FormRemoteInstall->ProgressBarMain->maximum(), 10);
  EXPECT_EQ(FormRemoteInstall->LabelMain->text(), QString::fromUtf8("Registrando la instalación..."));

  // Every archive of this platform was fetched once, also those installed
  // elsewhere; the other platform's and the fonts never.
  {
    TDistFiles table;
    table.AddBuiltIn();
    for (int i = 0; i < table.Count(); ++i) {
      const TDistFile* f = table.Items(i);
      const bool wanted = f->FileType != dftFont && table.GetByID(f->ID)->Name == f->Name;
      EXPECT_EQ(Server->Requests("Production/" + f->Name), wanted ? 1 : 0) << f->Name;
    }
    for (const char* listed : {"Data/Actualizador.zip", "Data/Basicos.zip", "Data/Tiendas.zip", "Reports/Ventas.zip"})
      EXPECT_EQ(Server->Requests(std::string("Production/") + listed), 1) << listed;
  }

  // The database from the schema and the chosen data files.
  EXPECT_EQ(Text(database, "SELECT Name FROM Product WHERE Code='P-002'"), "Refresco de cola 600 ml");
  EXPECT_EQ(Text(database, "SELECT COUNT(*) FROM Action"), "2");
  // The [Updater] rows: every product's version and archive, others alone.
  const struct {
    const char* product;
    const char* version;
    std::string archive;
  } rows[] = {
      {"Link Service", "1.2.3.4", "Trov.QEN.ERP.Link.Service.64.zip"},
      {"Local Service", "2.0.0.1", "Trov.QEN.ERP.Local.Service.zip"},
      {"Packet Service", "", "Trov.QEN.ERP.Packet.Service.64.zip"},
      {"Remote Service", "", "Trov.QEN.ERP.Remote.Service.64.zip"},
      {"POS", "3.1.0.7", "Trov.QEN.ERP.POS.zip"},
      {"Updater", "4.0.0.9", "Trov.QEN.ERP.Updater.zip"},
  };
  ASSERT_TRUE(DistFiles->Is64BitsOS()) << "the rows below name the 64-bit archives";
  for (const auto& r : rows) EXPECT_EQ(UpdaterRow(database, r.product), Expected(r.version, r.archive)) << r.product;
  EXPECT_EQ(UpdaterRow(database, "Otro"), "0.0.0.1 <null>");

  // The program folder keeps the schema file, not the imported data files.
  EXPECT_TRUE(fs::exists(Root + "/programa/Trov.QEN.ERP.Schema.xml"));
  EXPECT_TRUE(fs::is_directory(Root + "/programa/Data"));
  EXPECT_TRUE(fs::is_empty(Root + "/programa/Data"));

  // Folders and copies.
  const std::string root = TUtilVcl::GetProgramFilesFolderPath() + "/QEN";
  const std::string remote = root + "/RemoteService/" + Identifier;
  const std::string packet = root + "/PacketService/" + Identifier;
  for (const std::string& folder : {remote + "/Log", remote + "/Packets", remote + "/Reports", packet + "/Log"})
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
  const CentralDistribution::Contents contents;
  EXPECT_EQ(ReadFile(remote + "/Trov.QEN.ERP.Remote.Service.exe"), contents.RemoteProgram);
  EXPECT_EQ(ReadFile(packet + "/Trov.QEN.ERP.Packet.Service.exe"), contents.PacketProgram);
  EXPECT_EQ(ReadFile(remote + "/Tools/Trov.QEN.ERP.SupportTools.exe"), CentralDistribution::Content("tools", contents));
  EXPECT_TRUE(fs::exists(remote + "/uninstall.exe"));
  EXPECT_TRUE(fs::exists(packet + "/uninstall.exe"));
  EXPECT_EQ(ReadFile(remote + "/Reports/Ventas.fr3"), "reporte de ventas");

  // The INI files name the page's values, the packet folder of both, and
  // are the owner's only.
  TIniFile remoteIni(remote + "/Trov.QEN.ERP.Remote.Service.ini");
  EXPECT_EQ(remoteIni.ReadString("Config Service", "Port", ""), port);
  EXPECT_EQ(remoteIni.ReadString("Config Service", "AccessToken", ""), Token);
  EXPECT_EQ(remoteIni.ReadString("Local Settings", "PacketPath", ""), remote + "/Packets");
  EXPECT_EQ(remoteIni.ReadString(Identifier, "Driver", ""), "MySQL");
  EXPECT_EQ(remoteIni.ReadString(Identifier, "Database", ""), "[blank]" + database);
  TIniFile packetIni(packet + "/Trov.QEN.ERP.Packet.Service.ini");
  EXPECT_EQ(packetIni.ReadString(Identifier, "PacketPath", ""), remote + "/Packets");
  for (const std::string& ini : {remote + "/Trov.QEN.ERP.Remote.Service.ini", packet + "/Trov.QEN.ERP.Packet.Service.ini",
                                 remote + "/Tools/Trov.QEN.ERP.SupportTools.ini"}) {
    struct stat st {};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0) << ini;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << ini;
  }

  // Both services registered themselves and run.
  for (const std::string& name : {"QEN_Remote_" + Identifier, "QEN_Packet_" + Identifier}) {
    const auto service = win::ServiceTable::System().Find(name);
    ASSERT_TRUE(service) << name;
    EXPECT_EQ(service->state, win::ServiceState::Running) << name;
  }
  // Both uninstall entries.
  const win::RegistryHive hive = win::RegistryHive::LocalMachine();
  const std::string base = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  EXPECT_EQ(hive.ReadValue(base + "QEN_Remote_" + Identifier, "DisplayName")->text, "QEN Remote " + Identifier);
  EXPECT_EQ(hive.ReadValue(base + "QEN_Packet_" + Identifier, "DisplayName")->text, "QEN Packet " + Identifier);
}

TEST_F(CentralInstallTest, ASecondInstallationMigratesTheDatabaseItFindsAndKeepsItsData) {
  const std::vector<std::string> steps = RunInstaller(Setup(Identifier));
  const std::vector<std::string> expected = {"Descargando Binarios",
                                             "Creando Base de Datos",
                                             "Configurando los valores del updater...",
                                             "Creando estructura de directorios...",
                                             "Copiando archivos...",
                                             "Configurando archivo Ini...",
                                             "Registrando servicios...",
                                             "Iniciando servicio remoto...",
                                             "Iniciando servicio de generación de packetes...",
                                             "Registrando la instalación..."};
  EXPECT_EQ(steps, expected);
  const std::string database = "QEN_" + Identifier;
  // Data of the first installation's life, and a product without a row.
  Execute("INSERT INTO `" + database + "`.Product (UUID, Code, Name) VALUES ('prod-900', 'P-900', 'Hielo 5 kg')");
  Execute("DELETE FROM `" + database + "`.Updater WHERE Product = 'POS'");

  // A newer schema and point of sale; the services run already.
  CentralDistribution::Contents newer;
  newer.Schema = "v2";
  newer.PosVersion = "3.2.0.0";
  Dist->Publish(newer);
  EXPECT_EQ(RunInstaller(Setup(Identifier)), expected);
  EXPECT_EQ(Text(database, "SELECT Name FROM Product WHERE Code='P-900'"), "Hielo 5 kg");
  EXPECT_EQ(Text(database, "SELECT Barcode FROM Product WHERE Code='P-900'"), "750P-900");
  EXPECT_EQ(Text(database, "SELECT COUNT(*) FROM Promotion"), "0");
  EXPECT_EQ(Text(database, "SELECT `Schema` FROM Version ORDER BY ID DESC LIMIT 1"), "1.1");
  EXPECT_EQ(Text(database, "SELECT COUNT(*) FROM Updater WHERE Product = 'POS'"), "0");
  EXPECT_EQ(UpdaterRow(database, "Link Service"), Expected("1.2.3.4", "Trov.QEN.ERP.Link.Service.64.zip"));

  // The existing database chosen on the page: no creation, nothing copied
  // beside the program, the rows updated all the same.
  fs::remove_all(Root + "/programa");
  Execute("UPDATE `" + database + "`.Updater SET Version = 'viejo'");
  std::vector<std::string> existing = expected;
  existing.erase(existing.begin() + 1);
  EXPECT_EQ(RunInstaller(Setup(Identifier, false)), existing);
  EXPECT_FALSE(fs::exists(Root + "/programa/Trov.QEN.ERP.Schema.xml"));
  EXPECT_EQ(UpdaterRow(database, "Updater"), Expected("4.0.0.9", "Trov.QEN.ERP.Updater.zip"));
}

// The failures below, each a case of its own so that they run side by side.
constexpr const char* kFailingSteps[] = {"a download the server refuses",
                                         "a login the database server refuses",
                                         "a schema file that is not XML",
                                         "an existing database without [Updater]",
                                         "a file where the folders go",
                                         "a read-only program where the remote service goes",
                                         "a folder where an INI file goes",
                                         "a service executable that does not register",
                                         "a service that ends as it starts"};

class CentralFailingStepTest : public CentralInstallTest, public ::testing::WithParamInterface<int> {};

TEST_P(CentralFailingStepTest, EachFailingStepStopsWithASpanishMessageNamingIt) {
  // No pause after a registration; a failed run is undone, whatever the
  // step. The dying service ends a moment into its start: the default
  // deadline for a start leaves room for a busy machine.
  ScopedWaits quick{TWaits{.ServiceRegistration = std::chrono::milliseconds(0)}};
  const std::string root = TUtilVcl::GetProgramFilesFolderPath() + "/QEN";
  const struct Case {
    const char* name;
    std::function<void(const std::string& id, TCentralEngineSetup& setup)> arrange;
    const char* step;     // the step named; empty: the message below stands alone
    std::string message;  // part of the message
  } cases[] = {
      {"a download the server refuses",
       [&](const std::string&, TCentralEngineSetup&) {
         Server->SetFault("Production/Trov.QEN.ERP.Updater.zip", DistTestServer::Fault::ServerError);
       },
       "", "Trov.QEN.ERP.Updater.zip"},
      {"a login the database server refuses",
       [](const std::string&, TCentralEngineSetup& setup) { setup.Database.Password += "-mal"; },
       "Conectando con la base de datos central",
       "No se pudo conectar con la base de datos MySQL en \"" + Db.Server + ":" + std::to_string(Db.Port) +
           "\" con el usuario \"" + Db.Username + "\": el servidor rechazó el usuario o la contraseña."},
      {"a schema file that is not XML",
       [&](const std::string&, TCentralEngineSetup&) {
         Server->AddFile("Production/Trov.QEN.ERP.Schema.zip", MakeZip({{"entrada", "<schema"}}));
       },
       "Creando Base de Datos", ""},
      {"an existing database without [Updater]",
       [&](const std::string& id, TCentralEngineSetup& setup) {
         Execute("CREATE DATABASE `QEN_" + id + "`");
         setup.CreateDatabase = false;
       },
       "Configurando los valores del updater...", "doesn't exist"},
      {"a file where the folders go",
       [&](const std::string&, TCentralEngineSetup&) {
         fs::remove_all(root);
         WriteFile(root, "no es carpeta");
       },
       "Creando estructura de directorios...", root},
      {"a read-only program where the remote service goes",
       [&](const std::string& id, TCentralEngineSetup&) {
         const std::string exe = root + "/RemoteService/" + id + "/Trov.QEN.ERP.Remote.Service.exe";
         fs::create_directories(fs::path(exe).parent_path());
         WriteFile(exe, "protegido");
         fs::permissions(exe, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       "Copiando archivos...", "Trov.QEN.ERP.Remote.Service.exe"},
      {"a folder where an INI file goes",
       [&](const std::string& id, TCentralEngineSetup&) {
         fs::create_directories(root + "/PacketService/" + id + "/Trov.QEN.ERP.Packet.Service.ini");
       },
       "Configurando archivo Ini...", "Trov.QEN.ERP.Packet.Service.ini"},
      {"a service executable that does not register",
       [&](const std::string&, TCentralEngineSetup&) {
         CentralDistribution::Contents windows;
         windows.RemoteProgram = PeWithVersion(5, 0, 0, 2);
         Dist->Publish(windows);
       },
       "Registrando servicios...", "Trov.QEN.ERP.Remote.Service.exe /install /silent\" terminó sin registrarlo"},
      {"a service that ends as it starts",
       [&](const std::string&, TCentralEngineSetup&) {
         CentralDistribution::Contents dying;
         dying.PacketProgram = ServiceScript("Trov.QEN.ERP.Packet.Service.ini", true);
         Dist->Publish(dying);
       },
       "Iniciando servicio de generación de packetes...", "se detuvo mientras se iniciaba"},
  };
  ASSERT_EQ(std::size(cases), std::size(kFailingSteps));
  {
    const int n = GetParam() + 1;
    const Case& c = cases[GetParam()];
    ASSERT_EQ(std::string(c.name), kFailingSteps[GetParam()]);
    SCOPED_TRACE(c.name);
    const std::string id = "Falla" + std::to_string(n) + RandomHex(2);
    if (fs::is_regular_file(root)) fs::remove(root);
    Dist->Publish({});
    TCentralEngineSetup setup = Setup(id);
    c.arrange(id, setup);
    try {
      TDistDownloader downloader;
      downloader.LoadSettings();
      TDistFiles files;
      files.AddBuiltIn();
      files.AddListedFile("Datos básicos", "Data/Basicos.zip", dftData);
      TCentralEngineInstaller installer(
          setup, files, nullptr,
          [&](TDistFile& f) {
            downloader.DownloadAndUnzip(f, TDistSource{Server->BaseUrl(), "Production"}, false, true);
          });
      installer.Run();
      ADD_FAILURE() << "no error";
    } catch (const EDistDownloadError& e) {
      EXPECT_EQ(std::string(c.step), "") << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    } catch (const Exception& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.rfind("La instalación del Motor de Sincronización se detuvo en el paso \"" + std::string(c.step) +
                               "\": ",
                           0),
                0u)
          << text;
      // What is expected may be in the details (the engine's own words).
      const auto* explained = dynamic_cast<const EExplainedError*>(&e);
      const std::string whole = text + (explained ? "\n" + explained->Details() : std::string());
      EXPECT_NE(whole.find(c.message), std::string::npos) << whole;
      // Everything the run did went back, its database included.
      EXPECT_EQ(text.find("No se pudo deshacer"), std::string::npos) << text;
    }
    Server->SetFault("Production/Trov.QEN.ERP.Updater.zip", DistTestServer::Fault::None);
    // The run is undone: no entry, no service, none of its folders, and
    // the database only when it was there before the run.
    EXPECT_FALSE(win::RegistryHive::LocalMachine().KeyExists(
        "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QEN_Remote_" + id));
    EXPECT_FALSE(ServiceExists("127.0.0.1", "QEN_Remote_" + id));
    EXPECT_FALSE(ServiceExists("127.0.0.1", "QEN_Packet_" + id));
    EXPECT_FALSE(fs::exists(root + "/RemoteService/" + id + "/Trov.QEN.ERP.Remote.Service.ini"));
    EXPECT_FALSE(fs::exists(root + "/PacketService/" + id + "/Trov.QEN.ERP.Packet.Service.exe"));
    // A database left behind says how far its drop came: all its tables
    // (never dropped) or some (a drop stopped half-way).
    EXPECT_EQ(Text("information_schema",
                   "SELECT COUNT(*) FROM SCHEMATA WHERE SCHEMA_NAME = 'QEN_" + id + "'"),
              setup.CreateDatabase ? "0" : "1")
        << "tables left in it: "
        << Text("information_schema", "SELECT COUNT(*) FROM TABLES WHERE TABLE_SCHEMA = 'QEN_" + id + "'");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CentralFailingStepTest, ::testing::Range(0, static_cast<int>(std::size(kFailingSteps))),
                         [](const ::testing::TestParamInfo<int>& AInfo) { return TestNameOf(kFailingSteps[AInfo.param]); });

}  // namespace
}  // namespace qen::test
