/*
 * Installs one store's local service. Run first checks the values and draws a new registration
 * UUID. It then hands TInstallRun an ordered list of named steps: download the distribution files,
 * create the QEN folders, copy the binaries, write the INI file, load the store database, register
 * and start the service, and record the uninstall entry. The path helpers build every location
 * from ProgramFiles and the identifier, so the copies, the INI and the load all use one service
 * folder. FRegister goes into both the INI file and the load's values, and the load runs as FLoad
 * inside FLoadRunner, both replaceable.
 */
#include "wizard/installation/StoreServerInstaller.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/Globals.h"
#include "common/Logger.h"
#include "common/ServiceHelpers.h"
#include "common/Util.h"
#include "core/Exception.h"
#include "core/SysUtils.h"
#include "core/Waits.h"
#include "wizard/installation/AccessToken.h"
#include "wizard/installation/InstallRun.h"
#include "wizard/installation/LocalParamsChecks.h"
#include "wizard/installation/PortCheck.h"

namespace fs = std::filesystem;

namespace qen {

namespace {
constexpr const char* kServiceDescription = "Este servicio procesa las peticiones locales y remotas del sistema Trov QEN";
}  // namespace

// The cancel flag is kept by TModuleInstaller; LoadParams hands it to the load through CancelFlag.
TStoreServerInstaller::TStoreServerInstaller(TStoreServerInstallParams AParams, TDistFiles& AFiles,
                                             const std::atomic<bool>* ACancel, DownloadEvent ADownload,
                                             TStoreDatabaseLoadView& AView)
    : TModuleInstaller(ACancel),
      FParams(std::move(AParams)),
      FFiles(AFiles),
      FDownload(std::move(ADownload)),
      FView(AView) {}

const std::vector<std::string>& TStoreServerInstaller::FileIDs() {
  // Run downloads these in this order; "local" and "uninstall" are copied into the service folder
  // and "libeay" into the system folder.
  static const std::vector<std::string> ids = {"local", "uninstall", "libeay"};
  return ids;
}

std::string TStoreServerInstaller::ServiceFolderOf(const std::string& AProgramFiles, const std::string& AIdentifier) {
  return AProgramFiles + "/QEN/LocalService/" + AIdentifier;
}

std::string TStoreServerInstaller::SQLiteDatabaseOf(const std::string& AServiceFolder, const std::string& ADatabase) {
  return AServiceFolder + "/" + ADatabase + ".db3";
}

std::string TStoreServerInstaller::RootFolder() const { return FParams.ProgramFiles + "/QEN"; }
std::string TStoreServerInstaller::ServiceFolder() const {
  return ServiceFolderOf(FParams.ProgramFiles, FParams.Identifier);
}
std::string TStoreServerInstaller::ExecutablePath() const {
  // The executable keeps the file name FFiles gives for "local", so this path depends on the
  // distribution.
  return ServiceFolder() + "/" + FFiles.GetFileName("local");
}
std::string TStoreServerInstaller::IniPath() const { return ServiceFolder() + "/" + IniName; }
std::string TStoreServerInstaller::DisplayName() const { return "QEN Local " + FParams.Identifier; }

void TStoreServerInstaller::Check() const {
  // A failing check stops Run before the UUID is drawn or any step runs, so bad values leave
  // nothing fetched or written.
  RequireAccessToken(FParams.AccessToken);
  RequireCheck(CheckLocalStore(FParams.StoreID));
  RequireCheck(CheckLocalServicePortGiven(FParams.ServicePort));
  RequirePort(FParams.CentralPort, PortBoxes::CentralServer);
  RequirePort(FParams.Database.Port, PortBoxes::Database);
}

namespace {

// The service's own settings, before its database connection.
std::vector<TIniValue> ConfigValues(const TStoreServerInstallParams& p, const std::string& displayName,
                                    const std::string& reg) {
  // Ports stay as typed text; StoreID is the only value converted here, and Register carries the
  // run's new UUID.
  return {
      {"Config Service", "Name", p.ServiceName},
      {"Config Service", "DisplayName", displayName},
      {"Config Service", "Description", kServiceDescription},
      {"Config Service", "Port", p.ServicePort},
      {"Config Service", "BufferKBSize", "64"},
      {"Remote Connection", "CommunicationProtocol", "tcp/ip"},
      {"Remote Connection", "HostName", p.CentralHost},
      {"Remote Connection", "Port", p.CentralPort},
      // The services read this key with a single f.
      {"Remote Connection", "BuferKBSize", "64"},
      {"Remote Connection", "ConnectTimeout", "10000"},
      {"Remote Connection", "CommunicationTimeout", "600000"},
      {"Remote Connection", "AccessToken", p.AccessToken},
      {"Local Settings", "IntervalTrov", "5000"},
      {"Local Settings", "StoreID", std::to_string(p.StoreID)},
      {"Local Settings", "Register", reg},
      {"Local Settings", "RecordsToBatchInsert", "100"},
      {"Local Settings", "SQLDebug", "False"},
  };
}

}  // namespace

void TStoreServerInstaller::WriteLocalServiceIni(TInstallRun& ARun, const std::string& AIniFileName,
                                                 const std::string& AFolder, TDriverOption ADriver) {
  // The service settings go in first, then the connection written below.
  ARun.WriteIniValues(AIniFileName, ConfigValues(FParams, DisplayName(), FRegister));
  std::string database = FParams.Database.Database;
  if (ADriver == drSQLite) {
    // An earlier SQLite store database comes back on undo; the one the load
    // creates goes.
    database = SQLiteDatabaseOf(AFolder, FParams.Database.Database);
    ARun.DeleteFile(database);
  }
  // Server engines keep the bare database name here, while SQLite gets the full file path, for
  // example "<folder>/store.db3".
  ARun.WriteIniConnection(AIniFileName, {FParams.Identifier, ADriver, FParams.Database.Server, FParams.Database.Port,
                                         FParams.Database.User, FParams.Database.Password, database});
}

TStoreDatabaseLoadParams TStoreServerInstaller::LoadParams() const {
  TStoreDatabaseLoadParams p;
  p.Driver = FParams.Database.Driver;
  p.Server = FParams.Database.Server;
  // A port text that does not parse reaches the load as 0, for example an empty field.
  p.Port = PortFromText(FParams.Database.Port).value_or(0);
  p.Username = FParams.Database.User;
  p.Password = FParams.Database.Password;
  p.DatabaseName = FParams.Database.Database;
  p.StoreID = FParams.StoreID;
  p.CentralHost = FParams.CentralHost;
  p.CentralPort = FParams.CentralPort;
  p.ServiceFolder = ServiceFolder();
  p.DeviceLetter = FParams.DeviceLetter;
  p.Register = FRegister;
  p.ProgramFolder = FParams.ProgramFolder;
  p.Cancel = CancelFlag();
  return p;
}

void TStoreServerInstaller::DefaultLoad(const TStoreDatabaseLoadParams& AParams, TStoreDatabaseLoadView& AView) {
  // Runs the whole load on the calling thread; its exceptions reach the step that called it.
  TStoreDatabaseLoad(AParams, AView).Run();
}

void TStoreServerInstaller::Run() {
  Check();
  // A new UUID on each run, drawn before the steps because the INI step and LoadParams both read
  // FRegister.
  FRegister = TUtil::NewUUID();

  RunSteps("del Servidor Tienda", FParams.Identifier, false, [this](TInstallRun& run) {
    // Worked out once and captured by value, so every step uses the same folder and executable
    // path.
    const std::string folder = ServiceFolder();
    const std::string exe = ExecutablePath();
    return std::vector<TInstallStep>{
        {"Descargando Binarios",
         [this, &run] {
           for (const std::string& id : FileIDs()) {
             TDistFile* file = FFiles.GetByID(id);
             // The file's name shows as the step's detail before FDownload fetches it into FFiles'
             // cache.
             run.Detail("Descargando " + file->Name);
             FDownload(*file);
           }
         }},
        {"Creando estructura de directorios...",
         [this, &run, folder] {
           // Parents before children (QEN, LocalService, the service folder, then Log), so each
           // folder's parent already exists when it is created.
           run.CreateDirectory(RootFolder());
           run.CreateDirectory(RootFolder() + "/LocalService");
           run.CreateDirectory(folder);
           run.CreateDirectory(folder + "/Log");
         }},
        {"Copiando archivos...",
         [this, &run, folder, exe] {
           // One copy of them all, so that the room on each disk is looked at
           // for all of them before any is written.
           std::vector<TFileCopy> files = {
               {FFiles.GetTempPathFile("local"), exe},
               {FFiles.GetTempPathFile("uninstall"), folder + "/" + FFiles.GetFileName("uninstall")}};
           // An installed libeay stays; there may be no Windows system folder
           // here at all.
           const std::string libeay = FParams.SystemFolder + "/" + LibeayName;
           // With the error code fs::exists does not throw; an error counts as absent, and libeay
           // is then copied.
           std::error_code ec;
           if (!FParams.SystemFolder.empty() && !fs::exists(libeay, ec))
             files.push_back({FFiles.GetTempPathFile("libeay"), libeay});
           run.CopyFiles(files);
         }},
        {"Configurando archivo Ini...",
         [this, &run, folder] { WriteLocalServiceIni(run, IniPath(), folder, FParams.Database.Driver); }},
        // A server database the load fills is kept on undo: the next run's
        // load goes on from the tables it holds, and the undo says so.
        {"Instalando base de datos local...",
         [this, &run] {
           const TStoreDatabaseLoadParams params = LoadParams();
           // FLoad runs inside FLoadRunner: on the page's worker, or inline by default.
           const auto load = [&] { FLoadRunner([&] { FLoad(params, FView); }); };
           // Only MySQL and SQL Server go through run.LoadDatabase, which gets the engine, server,
           // port and database name with an empty user and password; other engines load directly.
           if (params.Driver != drMySQL && params.Driver != drMSSQL) return load();
           run.LoadDatabase({params.Driver, params.Server, params.Port, "", "", params.DatabaseName}, load);
         }},
        {"Registrando servicio...", [this, &run, exe] { run.RegisterService(exe, FParams.ServiceName); }},
        {"Iniciando servicio...",
         [this, &run] {
           // A service that does not reach the running state still lets the
           // installation finish; the log says so.
           if (!run.StartService(FParams.ServiceName) && Logger)
             Logger->Log("El servicio \"" + FParams.ServiceName + "\" no llegó a iniciarse", llWarning);
         }},
        {"Registrando la instalación...",
         [this, &run, exe] { run.RegisterInstalation(FParams.ServiceName, DisplayName(), exe); }},
    };
  });
}

}  // namespace qen
