// The store server module: the parameters page's rules from tables, then
// both pages offscreen against the central test server (the free stores)
// and the distribution test server (the service, a script that registers
// itself), with SQLite as the store database and a stand-in initial load;
// SQL Server's checks through the recording back-end; a failed load that
// leaves no service. The installer without any page is in
// tests/wizard/installation/store_server_installer_test.cpp.
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include "StorePagesFixture.h"

#include <QApplication>
#include <QFontMetrics>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include "common/BackgroundExecution.h"
#include "common/ServiceHelpers.h"
#include "core/Exception.h"
#include "core/SysUtils.h"
#include "platform/win/Registry.h"
#include "support/RecordingBackend.h"
#include "wizard/PrinterSource.h"
#include "wizard/installation/PortCheck.h"
#include "wizard/installation/StoreLoadNotes.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

// A store database on the SQL Server "sqlserver.tienda" that is not there
// yet, through the recording back-end (no server), chosen on the
// parameters page with a free port for the service.
void ChooseNewSqlServerDatabase(RecordingBackends& ARecording) {
  ARecording->SetServerVersion("10.50.1600");
  ARecording->SetDatabaseNames({"master"});
  TFormLocalParams* p = FormLocalParams;
  p->ComboBoxDBDriver->setCurrentIndex(0);
  p->EditDBServer->setText("sqlserver.tienda");
  p->EditServicePort->setText(QString::number(FreeServicePort()));
}

TEST(LocalParamsChecks, StoreLinesAndTheStoreIDReadBackFromThem) {
  EXPECT_EQ(FormatStoreLine(Variant(12), Variant(std::string("5")), Variant(std::string("Centro"))),
            "ID: 12 | Número: 5 | Nombre: Centro");
  EXPECT_EQ(FormatStoreLine(Variant(7), Variant(std::string("007")), Variant(std::string("O'Hara"))),
            "ID: 7 | Número: 007 | Nombre: O''Hara");
  struct Case {
    const char* line;
    int id;
  } cases[] = {
      {"ID: 12 | Número: 5 | Nombre: Centro", 12},
      {"", 0},
      {"ID:  | Número: 5", 0},
      {"Número 1 | ID: 3", 1},                           // only what comes before the first bar
      {"A1b2 | Nombre: 9", 12},                           // other characters are skipped
      {"ID: 0007 | x", 7},
      {"ID: 2147483647 | x", 2147483647},
      {"ID: 2147483648 | x", 0},                          // more than the services read
      {"ID: 99999999999999999999999 | x", 0},
      {"ID: 42", 42},                                     // no bar: the whole line
  };
  for (const Case& c : cases) EXPECT_EQ(StoreIDFromLine(c.line), c.id) << c.line;
}

TEST(LocalParamsChecks, NextChecksInTheirOrder) {
  EXPECT_EQ(CheckLocalStore(0), CheckWarning("La tienda es un valor requerido", "ComboBoxStores"));
  EXPECT_EQ(CheckLocalStore(4), std::nullopt);
  for (const char* blank : {"", "   ", "\t"})
    EXPECT_EQ(CheckLocalServicePortGiven(blank),
              CheckWarning("El puerto del servicio local es un valor requerido", "EditServicePort"))
        << '"' << blank << '"';
  EXPECT_EQ(CheckLocalServicePortGiven("216"), std::nullopt);

  const auto freeOnly216 = [](uint32_t port) { return port == 216; };
  EXPECT_EQ(CheckLocalServicePortFree("216", freeOnly216), std::nullopt);
  EXPECT_EQ(CheckLocalServicePortFree("217", freeOnly216),
            CheckWarning("El puerto para el servicio local se encuentra ocupado", "EditServicePort"));

  struct Version {
    TDriverOption driver;
    const char* version;
    bool passes;
  } versions[] = {
      {drMSSQL, "9.00.5000", false}, {drMSSQL, "10.50.1600", true}, {drMSSQL, "15.0.2000.5", true},
      {drMSSQL, "", false},          {drMySQL, "5.5.68-MariaDB", true}, {drMySQL, "9.0", true},
  };
  for (const Version& v : versions) {
    const TCheckResult result = CheckLocalDatabaseVersion(v.driver, v.version);
    EXPECT_EQ(!result, v.passes) << DriverName(v.driver) << " " << v.version;
    if (result) {
      EXPECT_EQ(result->Message, std::string("Version de SQL Server no soportada: ") + v.version);
    }
  }
  const TServerIdentity anyCase{"MySQL uno", false};
  const TServerIdentity byCase{"MySQL dos", true};
  EXPECT_TRUE(LocalDatabaseExists({{"master", "QEN_LOCAL_PRODUCCION"}, "", anyCase}, "QEN_Local_Produccion"));
  EXPECT_FALSE(LocalDatabaseExists({{"master"}, "", anyCase}, "QEN_Local_Produccion"));
  // A server that keeps names apart by case holds another database.
  EXPECT_FALSE(LocalDatabaseExists({{"master", "QEN_LOCAL_PRODUCCION"}, "", byCase}, "QEN_Local_Produccion"));
  EXPECT_TRUE(LocalDatabaseExists({{"master", "QEN_Local_Produccion"}, "", byCase}, "QEN_Local_Produccion"));
}

TEST_F(StorePagesTest, TheParametersPageShowsItsControlsAndListsTheFreeStores) {
  SetLogicalDriveRoots(std::vector<std::string>{"C:\\", "D:\\"});
  FormLocalParams->FormCreate();  // the drives are read when the page is made
  WalkToLocalParams();
  TFormLocalParams* p = FormLocalParams;
  EXPECT_EQ(p->PanelTitle->text(), "Prerrequisitos Servidor Tienda");
  struct Caption {
    const char* object;
    const char* text;
  } captions[] = {
      {"LabelRemoteServer", "URL Servidor"}, {"LabelRemotePort", "Puerto"},   {"LabelStores", "Tienda"},
      {"LabelDBDriver", "Motor"},            {"LabelDBServer", "Servidor"},   {"LabelDBPort", "Puerto"},
      {"LabelDBUser", "Usuario"},            {"LabelDBPassword", "Password"}, {"Label5", "Base de Datos"},
      {"LabelTargetDevice", "Unidad destino"}, {"LabelServiceName", "Nombre"}, {"LabelServicePort", "Puerto"},
  };
  for (const Caption& c : captions) {
    auto* label = p->findChild<QLabel*>(c.object);
    ASSERT_NE(label, nullptr) << c.object;
    EXPECT_EQ(label->text(), QString::fromUtf8(c.text)) << c.object;
    EXPECT_TRUE(label->isVisible()) << c.object;
  }
  EXPECT_EQ(p->GroupRemote->title(), QString::fromUtf8("Conexión motor de sincronización central"));
  EXPECT_EQ(p->GroupDB->title(), QString::fromUtf8("Conexión a base de datos Local"));
  EXPECT_EQ(p->GroupService->title(), "Servicio local");
  EXPECT_EQ(p->Button1->text(), QString::fromUtf8("&Probar Conexión"));
  EXPECT_EQ(p->ComboBoxStores->font().family(), "Courier New");
  ASSERT_EQ(p->ComboBoxDBDriver->count(), 3);
  EXPECT_EQ(p->ComboBoxDBDriver->itemText(2), "SQLite");
  EXPECT_EQ(p->ComboBoxDBDriver->currentIndex(), 0);
  EXPECT_EQ(p->EditDBPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(p->EditDBDataBase->text(), "QEN_Local_Produccion");
  EXPECT_FALSE(p->EditDBDataBase->isEnabled());
  EXPECT_EQ(p->EditServiceName->text(), "QEN_Local_Produccion");
  EXPECT_FALSE(p->EditServiceName->isEnabled());
  // The central engine is not installed here: its host is the technician's.
  EXPECT_TRUE(p->EditRemoteServer->isEnabled());
  EXPECT_EQ(p->EditRemoteServer->text(), "");
  EXPECT_EQ(p->EditRemotePort->text(), FormRemoteParams->EditServicePort->text());

  // The drive belongs to SQL Server only.
  ASSERT_EQ(p->ComboBoxTargetDevice->count(), 2);
  EXPECT_EQ(p->GetDeviceLetter(), "C");
  p->ComboBoxTargetDevice->setCurrentIndex(1);
  EXPECT_EQ(p->GetDeviceLetter(), "D");
  for (int engine : {1, 2, 0}) {
    p->ComboBoxDBDriver->setCurrentIndex(engine);
    EXPECT_EQ(p->ComboBoxTargetDevice->isVisible(), engine == 0) << engine;
    EXPECT_EQ(p->LabelTargetDevice->isVisible(), engine == 0) << engine;
  }

  // No store yet.
  Click(p->btnNext);
  EXPECT_EQ(LastBox(), "La tienda es un valor requerido");
  EXPECT_EQ(p->GetStoreID(), 0);

  // The stores without a store server, in the central server's order.
  ChooseStore();
  EXPECT_EQ(LastBox(), "¡Conexión al motor de sincronización éxitosa!");
  std::vector<std::string> lines;
  for (int i = 0; i < p->ComboBoxStores->count(); ++i) lines.push_back(p->ComboBoxStores->itemText(i).toStdString());
  EXPECT_EQ(lines, (std::vector<std::string>{"ID: 2 | Número: 002 | Nombre: Sucursal Norte",
                                              "ID: 3 | Número: 003 | Nombre: Sucursal Poniente", kStore4}));
  EXPECT_EQ(p->GetStoreID(), 4);

  // A central server that does not answer leaves the list as it was.
  ClearBoxes();
  Central->Stop();
  Click(p->Button1);
  EXPECT_EQ(Dialogs->Boxes.size(), 1u);
  EXPECT_EQ(Dialogs->Boxes.back().Flags, 16);
  EXPECT_EQ(p->ComboBoxStores->count(), 3);
  EXPECT_EQ(p->GetStoreID(), 4);
  // Another central server: its stores are not these.
  p->EditRemotePort->setText("1");
  EXPECT_EQ(p->ComboBoxStores->count(), 0);
  EXPECT_EQ(p->GetStoreID(), 0);
}

TEST_F(StorePagesTest, ThePortChecksAndAnSQLiteDatabaseNeedNoServer) {
  WalkToLocalParams();
  TFormLocalParams* p = FormLocalParams;
  ChooseStore();
  ChooseSQLite();
  RecordingBackends recording;  // any connection made would show here

  p->EditServicePort->setText("   ");
  Click(p->btnNext);
  EXPECT_EQ(LastBox(), "El puerto del servicio local es un valor requerido");

  p->EditServicePort->setText(QString::number(Central->Port()));  // a listener holds it
  Click(p->btnNext);
  EXPECT_EQ(LastBox(), "El puerto para el servicio local se encuentra ocupado");
  EXPECT_EQ(Current(), FormLocalParams);
  EXPECT_TRUE(recording->Texts().empty()) << "SQLite makes no connection on Next";

  // A text that is no port is refused naming the box, not converted.
  p->EditServicePort->setText("puerto");
  Click(p->btnNext);
  EXPECT_EQ(LastBox(), CheckPort("puerto", PortBoxes::LocalService)->Message);
  EXPECT_EQ(Current(), FormLocalParams);
}

TEST_F(StorePagesTest, TheSQLiteTestButtonCreatesThePagesOwnFile) {
  WalkToLocalParams();
  ChooseSQLite();
  const std::string file = TUtilVcl::GetTempFolderPath() + "QEN_Local_Produccion.db3";
  ASSERT_FALSE(fs::exists(file));
  Click(FormLocalParams->ButtonDBTestConnection);
  EXPECT_EQ(LastBox(), "¡Conexión éxitosa!");
  EXPECT_TRUE(fs::exists(file));
  const std::unique_ptr<TConnection> c = FormLocalParams->CreateConnection();
  EXPECT_EQ(c->Driver(), "SQLite");
  EXPECT_EQ(c->Database(), file);
}

TEST_F(StorePagesTest, SqlServerIsAskedAboutAnExistingDatabaseAndItsVersion) {
  WalkToLocalParams();
  TFormLocalParams* p = FormLocalParams;
  ChooseStore();
  p->ComboBoxDBDriver->setCurrentIndex(0);
  p->EditDBServer->setText("sqlserver.tienda");
  p->EditServicePort->setText(QString::number(Central->Port()));  // taken: the last check stops
  RecordingBackends recording;
  recording->SetDatabaseNames({"master", "qen_local_produccion"});
  struct Case {
    const char* version;
    TModalResult answer;
    const char* box;  // the box after the question; empty: none
  } cases[] = {
      {"10.50.1600", mrNo, ""},
      {"9.00.5000", mrYes, "Version de SQL Server no soportada: 9.00.5000"},
      {"10.50.1600", mrYes, "El puerto para el servicio local se encuentra ocupado"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    recording->SetServerVersion(c.version);
    recording->Clear();
    ClearBoxes();
    Answer({c.answer});
    Click(p->btnNext);
    ASSERT_GE(Dialogs->Boxes.size(), 1u);
    EXPECT_EQ(Dialogs->Boxes[0].Text, "La base de datos ya existe ¿Desea continuar con la instalación?");
    EXPECT_EQ(Dialogs->Boxes.size(), std::string(c.box).empty() ? 1u : 2u);
    if (Dialogs->Boxes.size() == 2) {
      EXPECT_EQ(Dialogs->Boxes[1].Text, c.box);
    }
    EXPECT_EQ(Current(), FormLocalParams);
    EXPECT_EQ(recording->Texts().back(), "<disconnect>");
  }
  // A new database is not asked about; its version is still checked.
  recording->SetDatabaseNames({"master"});
  recording->SetServerVersion("9.00.5000");
  ClearBoxes();
  Click(p->btnNext);
  ASSERT_EQ(Dialogs->Boxes.size(), 1u);
  EXPECT_EQ(Dialogs->Boxes[0].Text, "Version de SQL Server no soportada: 9.00.5000");
}

TEST_F(StorePagesTest, TheCentralEngineInstalledInThisRunIsTheStoresCentralServer) {
  FormRemoteParams->EditServicePort->setText("4211");
  FormSelecctionModules->CheckBoxRemote->setEnabled(false);
  FormMain->ShowForm(FormLocalParams);
  EXPECT_EQ(FormLocalParams->EditRemoteServer->text(), "localhost");
  EXPECT_FALSE(FormLocalParams->EditRemoteServer->isEnabled());
  EXPECT_EQ(FormLocalParams->EditRemotePort->text(), "4211");
  EXPECT_FALSE(FormLocalParams->EditRemotePort->isEnabled());
}

TEST_F(StorePagesTest, FromTheParametersPageThroughTheInstallationToTheNextModule) {
  SetPrinterSource(std::make_shared<TFixedPrinterSource>(std::vector<std::string>{"Ticket TM-T20"}));
  WalkToLocalParams({FormSelecctionModules->CheckBoxPOS});
  // The services' token is the one the module page read and checked: the
  // installation takes it from there, not from the settings again.
  TSettings::SetOverride(SettingKeys::AccessToken, "");
  ChooseStore();
  ChooseSQLite();
  const std::string servicePort = FormLocalParams->EditServicePort->text().toStdString();
  // An earlier installation's store database: the same question as the
  // other engines, and only then a new file.
  const std::string folder = ServiceFolder();
  const std::string database = folder + "/QEN_Local_Produccion.db3";
  fs::create_directories(folder);
  WriteFile(database, "base anterior");
  AnswerNext(mrNo);
  Click(FormLocalParams->btnNext);
  EXPECT_EQ(Current(), FormLocalParams);
  EXPECT_EQ(LastBox(), "La base de datos ya existe ¿Desea continuar con la instalación?");
  EXPECT_EQ(ReadFile(database), "base anterior");

  AnswerNext(mrYes);
  LastErrorMessage.clear();
  Click(FormLocalParams->btnNext);
  ASSERT_EQ(LastErrorMessage, "");
  ASSERT_EQ(Current(), FormPOSParams) << "the next module follows";
  EXPECT_FALSE(FormSelecctionModules->CheckBoxLocal->isEnabled());
  EXPECT_EQ(FormPOSParams->EditLocalServer->text(), "localhost");
  EXPECT_EQ(FormPOSParams->EditLocalPort->text().toStdString(), servicePort);

  // The page: the bar counts the run's eight steps; the last step starts
  // with an empty detail bar.
  TFormLocalInstall* page = FormLocalInstall;
  EXPECT_EQ(page->ProgressBarMain->maximum(), 8);
  EXPECT_EQ(page->ProgressBarMain->value(), 8);
  EXPECT_EQ(page->LabelMain->text(), QString::fromUtf8("Registrando la instalación..."));
  EXPECT_EQ(page->ProgressBarDetail->maximum(), 100);
  EXPECT_EQ(page->ProgressBarDetail->value(), 0);
  EXPECT_EQ(page->LabelError->text(), "Entidad: Item. Reintento 1 de 8");
  EXPECT_FALSE(page->btnNext->isVisible());
  EXPECT_FALSE(page->btnBack->isVisible());

  // What the load was given.
  const std::vector<TLoadCall> loads = LoadCalls();
  ASSERT_EQ(loads.size(), 1u);
  const TStoreDatabaseLoadParams& l = loads[0].Params;
  EXPECT_FALSE(loads[0].OnMainThread);
  EXPECT_FALSE(loads[0].SQLiteFileExisted) << "the old store database is deleted before the load";
  EXPECT_EQ(l.Driver, drSQLite);
  EXPECT_EQ(l.DatabaseName, "QEN_Local_Produccion");
  EXPECT_EQ(l.StoreID, 4);
  EXPECT_EQ(l.CentralHost, "127.0.0.1");
  EXPECT_EQ(l.CentralPort, std::to_string(Central->Port()));
  EXPECT_EQ(l.ServiceFolder, folder);
  EXPECT_EQ(l.DeviceLetter, "C");
  EXPECT_EQ(l.Register, page->FRegister);
  EXPECT_EQ(l.Register.size(), 36u);

  // Files, INI file, service and uninstall entry.
  EXPECT_EQ(ReadFile(folder + "/Trov.QEN.ERP.Local.Service.exe"), kStoreServiceScript);
  EXPECT_EQ(ReadFile(folder + "/uninstall.exe"), "desinstalador");
  EXPECT_TRUE(fs::is_directory(folder + "/Log"));
  EXPECT_EQ(ReadFile(Root + "/Windows/SysWOW64/libeay32.dll"), "biblioteca libeay");
  TIniFile ini(IniPath());
  EXPECT_EQ(ini.ReadString("Local Settings", "StoreID", ""), "4");
  EXPECT_EQ(ini.ReadString("Local Settings", "Register", ""), l.Register);
  EXPECT_EQ(ini.ReadString("Remote Connection", "AccessToken", ""), Token);
  EXPECT_EQ(ini.ReadString("Config Service", "Port", ""), servicePort);
  EXPECT_EQ(ini.ReadString("Produccion", "Database", ""), "[blank]" + database);
  EXPECT_TRUE(ServiceExists("127.0.0.1", "QEN_Local_Produccion"));
  const win::RegistryHive hive = win::RegistryHive::LocalMachine();
  auto name = hive.ReadValue(UninstallKey("Produccion"), "DisplayName");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->text, "QEN Local Produccion");
}

TEST_F(StorePagesTest, AFailedLoadIsUndoneAndTheModulePageOffersTheStoreServerAgain) {
  LoadAction = [](const TStoreDatabaseLoadParams&) {
    throw Exception("No se pudo cargar la tabla \"Item\": el servidor central no respondió");
  };
  WalkToLocalParams();
  ChooseStore();
  ChooseSQLite();
  Click(FormLocalParams->btnNext);
  EXPECT_EQ(Current(), FormLocalInstall);
  EXPECT_EQ(LastErrorMessage,
            "La instalación del Servidor Tienda se detuvo en el paso \"Instalando base de datos local...\": "
            "No se pudo cargar la tabla \"Item\": el servidor central no respondió");
  EXPECT_EQ(FormLocalInstall->LabelMain->text(), "Instalando base de datos local...");
  EXPECT_EQ(FormLocalInstall->LabelDetail->text(), QString::fromUtf8("Se deshizo lo que la instalación había hecho."));
  EXPECT_EQ(FormLocalInstall->LabelError->text(), "Entidad: Item. Reintento 1 de 8") << "the load's last texts stay";
  EXPECT_TRUE(FormSelecctionModules->CheckBoxLocal->isEnabled());
  EXPECT_FALSE(ServiceExists("127.0.0.1", "QEN_Local_Produccion"));
  EXPECT_FALSE(win::RegistryHive::LocalMachine().KeyExists(UninstallKey("Produccion")));
  EXPECT_FALSE(fs::exists(IniPath())) << "the work before the failure is undone";
  // Back to the modules, which offer the store server again.
  ASSERT_TRUE(FormLocalInstall->btnBack->isVisible());
  Click(FormLocalInstall->btnBack);
  ASSERT_EQ(Current(), FormSelecctionModules);
  EXPECT_TRUE(FormSelecctionModules->CheckBoxLocal->isChecked());
  EXPECT_TRUE(FormSelecctionModules->CheckBoxLocal->isEnabled());
}

// A load that stops part-way on a server's store database keeps the
// database on purpose: the error box says which, on which server and why,
// and the question before installing over it again says that it holds a
// load that did not finish.
TEST_F(StorePagesTest, AServerDatabaseWhoseLoadDidNotFinishIsToldInTheBoxAndTheQuestion) {
  // A load that notes its start, as the real one does, and fails.
  LoadAction = [](const TStoreDatabaseLoadParams& p) {
    TConnection params;
    params.SetDriver(DriverName(p.Driver));
    params.SetServer(p.Server);
    TStoreLoadNotes(StoreLoadStateFolder(), {p.Driver, params.CreateDBConnection()->GetServerIdentity(), p.DatabaseName})
        .Start();
    throw Exception("No se pudo cargar la tabla \"Item\": el servidor central no respondió");
  };
  RecordingBackends recording;
  WalkToLocalParams();
  TFormLocalParams* p = FormLocalParams;
  ChooseStore();
  ChooseNewSqlServerDatabase(recording);
  Click(p->btnNext);
  EXPECT_EQ(Current(), FormLocalInstall);
  EXPECT_EQ(LastErrorMessage,
            "La instalación del Servidor Tienda se detuvo en el paso \"Instalando base de datos local...\": "
            "No se pudo cargar la tabla \"Item\": el servidor central no respondió. Se conservó a propósito la base "
            "de datos \"QEN_Local_Produccion\" del servidor MSSQL en \"sqlserver.tienda\", con las tablas que la "
            "carga alcanzó a llenar: la próxima instalación sigue la carga desde ellas (si prefiere empezar de cero, "
            "bórrela antes).");
  // The page does not say everything was undone.
  EXPECT_EQ(FormLocalInstall->LabelDetail->text().toStdString(),
            "Se deshizo lo que la instalación había hecho, salvo lo que conservó a propósito: el mensaje dice qué.");
  // Back through the modules to the parameters: the database is there now.
  recording->SetDatabaseNames({"master", "qen_local_produccion"});
  Click(FormLocalInstall->btnBack);
  Click(FormSelecctionModules->btnNext);
  ASSERT_EQ(Current(), FormLocalParams);
  ChooseStore();
  ClearBoxes();
  AnswerNext(mrNo);
  Click(p->btnNext);
  EXPECT_EQ(LastBox(), "La base de datos ya existe ¿Desea continuar con la instalación? Guarda las tablas de una carga "
                       "anterior que no terminó; la instalación seguirá la carga desde ellas.");
  EXPECT_EQ(Current(), FormLocalParams);
}

// The real load against a central server that is down, or that closes the
// connection when asked for a table: while it retries, the page's detail
// line and red area say in Spanish what failed and what to check, each
// fitting its place; the final box says it too, with the transport's
// English words in its details.
TEST_F(StorePagesTest, TheLoadSaysInSpanishWhatFailedWhenTheCentralServerIsDownOrClosesTheConnection) {
  FormLocalInstall->SetLoad(TStoreServerInstaller::DefaultLoad);
  ScopedWaits pauses{
      TWaits{.ServiceRegistration = std::chrono::milliseconds(0), .LoadRetryPause = std::chrono::milliseconds(60)}};
  ScopedMessagePump pump;
  struct Case {
    const char* name;
    std::function<void()> fault;
    const char* step;  // what failed, after "falló"
    // The red area's text, after the address "127.0.0.1:<port>".
    std::function<std::string(const std::string& AAddress)> explanation;
    const char* details;  // in the final box's details
  } cases[] = {
      {"down", [this] { Central->Stop(); }, "al conectar con el servidor central",
       [](const std::string& at) {
         return "No se pudo conectar con el Motor de Sincronización en \"" + at +
                "\": nada acepta conexiones en esa dirección y puerto.\nVerifique el servidor y el puerto, y que el "
                "servicio esté instalado y en marcha.";
       },
       "Connection refused"},
      {"closing the connection",
       [this] {
         Central->Server().InjectFault("TQENServerMethods.GL_GetSchema",
                                       {ServerFault::Kind::DropConnection, "", {}, -1});
       },
       "al consultar la tabla en el servidor central",
       [](const std::string& at) {
         return "El Motor de Sincronización en \"" + at +
                "\" cerró la conexión sin responder.\nVerifique que el servicio siga en marcha y revise su registro.";
       },
       "closed the connection"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string explanation = c.explanation("127.0.0.1:" + std::to_string(Central->Port()));
    WalkToLocalParams();
    ChooseStore();
    ChooseSQLite();
    c.fault();
    // What the page shows while the load retries, read as it goes.
    std::set<QString> details, errors;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
      details.insert(FormLocalInstall->LabelDetail->text());
      if (!FormLocalInstall->LabelError->text().isEmpty()) errors.insert(FormLocalInstall->LabelError->text());
    });
    sampler.start(5);
    ClearBoxes();
    AnswerNext(mrYes);  // an earlier case's store database
    Click(FormLocalParams->btnNext);
    sampler.stop();
    ASSERT_EQ(Current(), FormLocalInstall);

    const QFontMetrics detailFont(FormLocalInstall->LabelDetail->font());
    bool retried = false;
    for (const QString& detail : details) {
      if (!detail.startsWith("Error: Reintentando")) continue;
      retried = true;
      EXPECT_EQ(detail, "Error: Reintentando en 1 segundo. Entidad: Address.");
      EXPECT_LE(detailFont.horizontalAdvance(detail), FormLocalInstall->LabelDetail->width()) << "cut off";
    }
    EXPECT_TRUE(retried);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.begin()->toStdString(), explanation);
    const QLabel* area = FormLocalInstall->LabelError;
    EXPECT_LE(QFontMetrics(area->font())
                  .boundingRect(QRect(0, 0, area->width(), 1000), Qt::TextWordWrap, *errors.begin())
                  .height(),
              area->height())
        << "cut off";

    // The final box: the step, the table, what failed and what to check;
    // the transport's words only in its details.
    ASSERT_FALSE(Dialogs->Boxes.empty());
    const auto& box = Dialogs->Boxes.back();
    const std::string expected = std::string("La instalación del Servidor Tienda se detuvo en el paso "
                                             "\"Instalando base de datos local...\": No se pudo cargar la tabla "
                                             "Address de la base de datos local después de 8 intentos; falló ") +
                                 c.step + ".\r\n" + StringReplace(explanation, "\n", "\r\n");
    EXPECT_EQ(box.Text, expected);
    EXPECT_NE(box.Details.find(c.details), std::string::npos) << box.Details;
    EXPECT_FALSE(ServiceExists("127.0.0.1", "QEN_Local_Produccion"));

    Central = std::make_unique<testing::CentralTestServer>(Root + "/central-" + std::to_string(++n));
    Central->Start();
  }
}

// Yes to the close question while the store database loads: the load stops
// within a moment, and the window stays while the installation undoes what
// it did, then closes. A store database in a file goes with the rest; a
// server's store database stays on purpose (the next installation's load
// goes on from its tables), and since no error box follows a cancel, an
// information box says, before the window closes, that the installation
// was cancelled and which database was kept, on which server and why.
struct TLeavingCase {
  const char* Name;
  bool Server;       // SQL Server; else SQLite
  const char* Kept;  // the box after the close question; empty: none
  const char* Line;  // the page's detail line once the undo is over
};

class LeavingDuringTheLoadTest : public StorePagesTest, public ::testing::WithParamInterface<TLeavingCase> {};

TEST_P(LeavingDuringTheLoadTest, UndoesTheInstallationBeforeTheWindowCloses) {
  const TLeavingCase& c = GetParam();
  // The load goes on until it is told to stop (or for two minutes, which
  // would then end it as if it had loaded everything).
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  // What the page's step line says once the cancel is taken.
  auto cancelling = std::make_shared<std::string>();
  LoadAction = [stopped, cancelling](const TStoreDatabaseLoadParams& p) {
    // The technician closes the window while the load runs.
    QueueOnMainThread([] { FormMain->close(); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!(p.Cancel && p.Cancel->load()) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (p.Cancel && p.Cancel->load()) {
      auto read = std::make_shared<std::atomic<bool>>(false);
      QueueOnMainThread([cancelling, read] {
        *cancelling = FormLocalInstall->LabelMain->text().toStdString();
        *read = true;
      });
      while (!*read && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      *stopped = true;
      Abort();
    }
  };
  RecordingBackends recording;
  ScopedMessagePump pump;
  WalkToLocalParams();
  ChooseStore();
  if (c.Server) ChooseNewSqlServerDatabase(recording);
  else ChooseSQLite();
  ClearBoxes();
  AnswerNext(mrYes);  // to the close question
  LastErrorMessage.clear();
  Click(FormLocalParams->btnNext);
  EXPECT_TRUE(*stopped) << "the load was not told to stop";
  EXPECT_EQ(*cancelling, "Cancelando la instalación...");
  EXPECT_EQ(LastErrorMessage, "") << "a cancel is silent";
  const std::string kept = c.Kept;
  ASSERT_EQ(Dialogs->Boxes.size(), kept.empty() ? 1u : 2u) << LastBox();
  if (!kept.empty()) {
    EXPECT_EQ(Dialogs->Boxes[1].Text, kept);
    EXPECT_NE(Dialogs->Boxes[1].Flags & MB_ICONINFORMATION, 0);
  }
  EXPECT_EQ(Current(), FormLocalInstall);
  EXPECT_EQ(FormLocalInstall->LabelDetail->text().toStdString(), c.Line);
  EXPECT_FALSE(fs::exists(IniPath()));
  EXPECT_FALSE(ServiceExists("127.0.0.1", "QEN_Local_Produccion"));
  // Once the undo is over, the window closes.
  for (int i = 0; i < 10 && FormMain->isVisible(); ++i) QApplication::processEvents();
  EXPECT_FALSE(FormMain->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    StorePages, LeavingDuringTheLoadTest,
    ::testing::Values(
        TLeavingCase{"AStoreDatabaseInAFile", false, "", "Se deshizo lo que la instalación había hecho."},
        TLeavingCase{"AServersStoreDatabase", true,
                     "Se canceló la instalación, como pidió. Se conservó a propósito la base de datos "
                     "\"QEN_Local_Produccion\" del servidor MSSQL en \"sqlserver.tienda\", con las tablas que la "
                     "carga alcanzó a llenar: la próxima instalación sigue la carga desde ellas (si prefiere empezar "
                     "de cero, bórrela antes). El instalador se cerrará ahora.",
                     "Se deshizo lo que la instalación había hecho, salvo lo que conservó a propósito: el mensaje "
                     "dice qué."}),
    [](const ::testing::TestParamInfo<TLeavingCase>& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
}  // namespace qen::test
