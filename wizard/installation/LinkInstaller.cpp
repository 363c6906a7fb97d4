#include "wizard/installation/LinkInstaller.h"

#include <filesystem>
#include <system_error>

#include "common/BackgroundExecution.h"
#include "wizard/installation/Background.h"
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
#include "wizard/installation/PortCheck.h"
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

TLinkInstaller::TLinkInstaller(TLinkInstallSetup ASetup, TDistFiles& AFiles, const std::atomic<bool>* ACancel,
                               DownloadEvent ADownload)
    : TModuleInstaller(ACancel),
      FSetup(std::move(ASetup)),
      FFiles(AFiles),
      FDownload(std::move(ADownload)),
      FNet(NetSetup(FSetup), AFiles, FDownload) {}

std::string TLinkInstaller::ServiceFolder() const { return FSetup.Base + "/LinkService/" + FSetup.Identifier; }
std::string TLinkInstaller::ServiceExe() const { return ServiceFolder() + "/" + FFiles.GetFileName("link"); }
std::string TLinkInstaller::IniPath() const { return ServiceFolder() + "/" + IniName; }
std::string TLinkInstaller::LinkServiceName() const { return "QEN_Link_" + FSetup.Identifier; }

TCheckResult TLinkInstaller::CheckSetup(const TLinkInstallSetup& ASetup) {
  if (ASetup.Identifier.empty()) return CheckWarning("El identificador de la instalación es un valor requerido");
  if (TCheckResult failure = CheckLinkParams(ASetup.Database.Database)) return failure;
  if (TCheckResult failure = CheckPort(ASetup.Database.Port, PortBoxes::Database)) return failure;
  if (TCheckResult failure = CheckPort(ASetup.RemotePort, PortBoxes::CentralServer)) return failure;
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

void TLinkInstaller::WriteLinkServiceIni(TInstallRun& ARun, const std::string& APath) {
  ARun.WriteIniValues(APath, IniValues());
  const TDatabaseFieldValues& db = FSetup.Database;
  ARun.WriteIniConnection(APath, {FSetup.Identifier, drMSSQL, db.Server, db.Port, db.User, db.Password, db.Database});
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
  // The busy bar, while the script runs, whatever it answers.
  struct TBusy {
    const std::function<void(bool)>& Event;
    explicit TBusy(const std::function<void(bool)>& AEvent) : Event(AEvent) {
      if (Event) Event(true);
    }
    ~TBusy() {
      if (Event) Event(false);
    }
  } busy(FOnBusy);
  RunInBackground([&ADatabase, &path] { ADatabase.ExecuteScript(path); });
}

void TLinkInstaller::StartServices(TInstallRun& ARun) {
  // A service an earlier installation left running counts as started.
  for (const std::string& name : {LinkServiceName(), NetServiceName()})
    ARun.StartService(name, TInstallSteps::TServiceStart::Required);
}

void TLinkInstaller::WatchLinkProgress() {
  std::unique_ptr<TSQLConnection> connection = CreateRemoteConnection(FSetup.RemoteHost, FSetup.RemotePort);
  connection->Cancel = CancelFlag();
  OpenRemoteConnection(*connection, TRemoteServer::Central);
  TCloseOnExit closer(*connection);
  TQENServerMethodsClient proxy(connection->DBXConnection());
  TLinkProgressMonitor monitor(
      [&](const std::string& sql) {
        Variant rows;
        ExplainRemoteFailures(TRemoteServer::Central, FSetup.RemoteHost, FSetup.RemotePort,
                              [&] { rows = proxy.GL_OpenQuery(sql); });
        return rows;
      },
      [this](int max, int position, const std::string& process) {
        if (FOnLoadProgress) RunOnMainThread([&] { FOnLoadProgress(max, position, process); });
      },
      CancelFlag());
  RunInBackground([&monitor] { monitor.Run(); });
}

void TLinkInstaller::Run() {
  RequireCheck(CheckSetup(FSetup));
  // One ERP connection for both scripts; it connects on first use and is
  // let go whatever the scripts answer. Each script's step is judged by its
  // own result only.
  struct TErpDatabase {
    std::unique_ptr<TConnection> Connection;
    std::unique_ptr<TDataBaseConnection> Database;
  };
  auto erp = std::make_shared<TErpDatabase>();
  RunSteps("del " + std::string(kProductName), FSetup.Identifier, true, [this, erp](TInstallRun& run) {
    const std::string folder = ServiceFolder();
    return std::vector<TInstallStep>{
        {"Descargando Binarios",
         [this, &run] {
           for (const char* id : {"link", "uninstall", "link.tables", "link.triggers"}) Download(run, id);
           FNet.Download([&run](const std::string& text) { run.Detail(text); });
         }},
        // What the scripts change in the ERP's database stays on undo: they
        // are written to be run again over their own work.
        {"Preparando base de datos...",
         [this, erp] {
           erp->Connection = CreateDatabaseConnection(FSetup.Database, TDatabaseInConnection::Typed);
           erp->Database = erp->Connection->CreateDBConnection();
           erp->Database->SetNoUseParamsForExecute(true);
           RunScript(*erp->Database, "link.tables");
         }},
        {"Creando desencadenadores...",
         [this, erp] {
           RunScript(*erp->Database, "link.triggers");
           erp->Database.reset();
         }},
        {"Creando estructura de directorios...",
         [this, &run, folder] {
           run.CreateDirectory(FSetup.Base);
           run.CreateDirectory(FSetup.Base + "/LinkService");
           run.CreateDirectory(folder);
           run.CreateDirectory(folder + "/Log");
           FNet.CreateFolders(run);
         }},
        {"Copiando archivos...",
         [this, &run, folder] {
           run.CopyFile(FFiles.GetTempPathFile("link"), ServiceExe());
           run.CopyFile(FFiles.GetTempPathFile("uninstall"), folder + "/" + FFiles.GetFileName("uninstall"));
           FNet.CopyPackage(run);
         }},
        {"Configurando archivo Ini...", [this, &run] { WriteLinkServiceIni(run, IniPath()); }},
        {"Configurando archivo Config...", [this, &run] { FNet.Configure(run); }},
        {"Registrando servicio...",
         [this, &run] {
           run.RegisterService(ServiceExe(), LinkServiceName());
           FNet.Register(run);
           FNet.SwapTo64Bits(run);
         }},
        {"Iniciando servicio...", [this, &run] { StartServices(run); }},
        {"Registrando la instalación...",
         [this, &run] { run.RegisterInstalation(LinkServiceName(), "QEN Link " + FSetup.Identifier, ServiceExe()); }},
        {"Sincronizando datos...", [this] { WatchLinkProgress(); }},
    };
  });
}

}  // namespace qen
