#include "wizard/installation/LinkInstaller.h"

#include <filesystem>
#include <system_error>

#include "common/BackgroundExecution.h"
#include "core/CloseOnExit.h"
#include "core/Exception.h"
#include "core/SysUtils.h"
#include "platform/win/ServiceTable.h"
#include "proxies/ServerMethodsClient.h"
#include "wizard/installation/AccessToken.h"
#include "wizard/installation/InstallRun.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/installation/LinkChecks.h"
#include "wizard/installation/LinkProgressMonitor.h"
#include "wizard/installation/RemoteConnection.h"

namespace qen {

namespace {

const char* const kProductName = "Enlace QEN - Intelisis";

TLinkNetServiceSetup NetSetup(const TLinkInstallSetup& s) {
  TLinkNetServiceSetup n;
  n.Base = s.Base;
  n.Identifier = s.Identifier;
  n.Config = {kLinkIntelisis, s.Database.Server, s.Database.Database, s.Database.User, s.Database.Password};
  n.UnderscoreDots = false;
  return n;
}

}  // namespace

void RunInBackground(const std::function<void()>& AWork) {
  TBackgroundExecution worker(AWork);
  worker.Start();
  worker.ProccessMessagesUntilFinish();
  if (!worker.Failed()) return;
  try {
    std::rethrow_exception(worker.Error());
  } catch (const EAbort&) {
    throw;
  } catch (...) {
    // Comes back below as a plain error with the worker's message.
  }
  if (!worker.MsgErr().empty()) throw Exception(worker.MsgErr());
  throw Exception("The background operation failed (" + ExceptionClassName(worker.Error()) + ") without a message");
}

TLinkInstaller::TLinkInstaller(TLinkInstallSetup ASetup, TDistFiles& AFiles, TInstallSteps& ASteps,
                               DownloadEvent ADownload)
    : FSetup(std::move(ASetup)),
      FFiles(AFiles),
      FSteps(ASteps),
      FDownload(std::move(ADownload)),
      FNet(NetSetup(FSetup), AFiles, ASteps, FDownload) {}

std::string TLinkInstaller::ServiceFolder() const { return FSetup.Base + "/LinkService/" + FSetup.Identifier; }
std::string TLinkInstaller::ServiceExe() const { return ServiceFolder() + "/" + FFiles.GetFileName("link"); }
std::string TLinkInstaller::IniPath() const { return ServiceFolder() + "/" + IniName; }
std::string TLinkInstaller::LinkServiceName() const { return "QEN_Link_" + FSetup.Identifier; }

TCheckResult TLinkInstaller::CheckSetup(const TLinkInstallSetup& ASetup) {
  if (ASetup.Identifier.empty()) return CheckWarning("El identificador de la instalación es un valor requerido");
  if (TCheckResult failure = CheckLinkParams(ASetup.Database.Database)) return failure;
  if (Trim(ASetup.Company).empty()) return CheckWarning("La empresa es un valor requerido");
  if (Trim(ASetup.Version).empty()) return CheckWarning("La versión es un valor requerido");
  if (TCheckResult failure = CheckAccessToken(ASetup.AccessToken)) return failure;
  return std::nullopt;
}

std::vector<TIniValue> TLinkInstaller::IniValues() const {
  const std::string& id = FSetup.Identifier;
  return {
      {"Config Service", "Name", LinkServiceName()},
      {"Config Service", "DisplayName", "QEN Link " + id},
      {"Config Service", "Description", "Este servicio funciona de enlace entre el sistema Intelisis y QEN"},
      {"Remote Connection", "CommunicationProtocol", "tcp/ip"},
      {"Remote Connection", "HostName", FSetup.RemoteHost},
      {"Remote Connection", "Port", FSetup.RemotePort},
      {"Remote Connection", "BuferKBSize", "64"},
      {"Remote Connection", "ConnectTimeout", "10000"},
      {"Remote Connection", "AccessToken", FSetup.AccessToken},
      {"Trov", "Interval", "5000"},
      {"Trov", "Company", FSetup.Company},
      {"Trov", "IntelisisVersion", FSetup.Version},
      {"Trov", "InactivityAllowedMinutes", "60"},
      {"Trov", "QuerySegmentation", "1000"},
      {"Trov", "DraftModeImport", "False"},
      {"Trov", "RestartService", "True"},
      {"Trov", "RestartServiceTime", FormatDateTime("tt", EncodeTime(2, 0, 0, 0))},
      {"Trov", "LastRestarted", FormatDateTime("ddddd tt", FSetup.Now)},
      {"Trov", "InitialLoad", "False"},
      {"Trov", "TrackingDebug", "False"},
      {"Trov", "SQLDebugTurnOn", "False"},
  };
}

void TLinkInstaller::WriteLinkServiceIni(const std::string& APath) {
  FSteps.WriteIniValues(APath, IniValues());
  const TDatabaseFieldValues& db = FSetup.Database;
  FSteps.WriteIniConnection(APath, {FSetup.Identifier, drMSSQL, db.Server, db.Port, db.User, db.Password, db.Database});
}

void TLinkInstaller::Download(TInstallRun& ARun, const std::string& AID) {
  TDistFile* file = FFiles.GetByID(AID);
  ARun.Detail("Descargando " + file->Name);
  FDownload(*file, false);
  std::error_code ec;
  if (!file->Downloaded || !std::filesystem::is_regular_file(FFiles.GetTempPathFile(AID), ec))
    throw Exception("No se obtuvo el archivo \"" + file->Name + "\" del servidor de distribución.");
}

void TLinkInstaller::RunScript(TDataBaseConnection& ADatabase, const std::string& AID) {
  const std::string path = FFiles.GetTempPathFile(AID);
  RunInBackground([&ADatabase, &path] { ADatabase.ExecuteScript(path); });
}

void TLinkInstaller::RunScripts(TInstallRun& ARun) {
  // One ERP connection for both scripts; it connects on first use and is
  // let go whatever the scripts answer. Each step is judged by its own
  // result only.
  std::unique_ptr<TConnection> connection = CreateDatabaseConnection(FSetup.Database, TDatabaseInConnection::Typed);
  std::unique_ptr<TDataBaseConnection> database = connection->CreateDBConnection();
  database->SetNoUseParamsForExecute(true);
  struct Busy {
    const std::function<void(bool)>& event;
    explicit Busy(const std::function<void(bool)>& e) : event(e) {
      if (event) event(true);
    }
    ~Busy() {
      if (event) event(false);
    }
  } busy{FOnBusy};
  // What the scripts change in the ERP's database stays on undo: they are
  // written to be run again over their own work.
  ARun.Step("Preparando base de datos...", [&] { RunScript(*database, "link.tables"); });
  ARun.Step("Creando desencadenadores...", [&] { RunScript(*database, "link.triggers"); });
}

void TLinkInstaller::StartServices(TInstallRun& ARun) {
  // A service an earlier installation left running counts as started.
  for (const std::string& name : {LinkServiceName(), NetServiceName()})
    ARun.StartService(name, TInstallSteps::TServiceStart::Required);
}

void TLinkInstaller::WatchLinkProgress() {
  std::unique_ptr<TSQLConnection> connection = CreateRemoteConnection(FSetup.RemoteHost, FSetup.RemotePort);
  OpenRemoteConnection(*connection, TRemoteServer::Central);
  TCloseOnExit closer(*connection);
  TQENServerMethodsClient proxy(connection->DBXConnection());
  TLinkProgressMonitor monitor(
      [&proxy](const std::string& sql) { return proxy.GL_OpenQuery(sql); },
      [this](int max, int position, const std::string& process) {
        if (FOnLoadProgress) RunOnMainThread([&] { FOnLoadProgress(max, position, process); });
      },
      FOnCancel);
  RunInBackground([&monitor] { monitor.Run(); });
}

void TLinkInstaller::Run() {
  if (TCheckResult failure = CheckSetup(FSetup)) {
    if (failure->Warning) throw EWarningException(failure->Message);
    throw Exception(failure->Message);
  }
  FPosition = 0;
  TInstallRun run(FSteps, "del " + std::string(kProductName), StepCount, true);
  run.SetOnStep([this](const std::string& text) {
    ++FPosition;
    if (FOnStep) FOnStep(text);
  });
  run.SetOnDetail(FOnDetail);
  run.Execute([&] {
    run.Step("Descargando Binarios", [&] {
      for (const char* id : {"link", "uninstall", "link.tables", "link.triggers"}) Download(run, id);
      FNet.Download([&](const std::string& text) { run.Detail(text); });
    });
    RunScripts(run);
    const std::string folder = ServiceFolder();
    run.Step("Creando estructura de directorios...", [&] {
      run.CreateDirectory(FSetup.Base);
      run.CreateDirectory(FSetup.Base + "/LinkService");
      run.CreateDirectory(folder);
      run.CreateDirectory(folder + "/Log");
      FNet.CreateFolders(run);
    });
    run.Step("Copiando archivos...", [&] {
      run.CopyFile(FFiles.GetTempPathFile("link"), ServiceExe());
      run.CopyFile(FFiles.GetTempPathFile("uninstall"), folder + "/" + FFiles.GetFileName("uninstall"));
      FNet.CopyPackage(run);
    });
    run.Step("Configurando archivo Ini...", [&] {
      run.RecordIniFile(IniPath());
      WriteLinkServiceIni(IniPath());
    });
    run.Step("Configurando archivo Config...", [&] { FNet.Configure(); });
    run.Step("Registrando servicio...", [&] {
      run.RegisterService(ServiceExe(), LinkServiceName());
      FNet.Register(run);
      FNet.SwapTo64Bits(run);
    });
    run.Step("Iniciando servicio...", [&] { StartServices(run); });
    run.Step("Registrando la instalación...",
             [&] { run.RegisterInstalation(LinkServiceName(), "QEN Link " + FSetup.Identifier, ServiceExe()); });
    run.Step("Sincronizando datos...", [this] { WatchLinkProgress(); });
  });
}

}  // namespace qen
