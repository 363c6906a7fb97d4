#include "wizard/installation/CentralEngineInstaller.h"

#include <filesystem>
#include <system_error>
#include <thread>

#include "common/DataSetUtils.h"
#include "common/Util.h"
#include "connections/SchemaFiles.h"
#include "core/Codec.h"
#include "core/Exception.h"
#include "core/SysUtils.h"
#include "core/Waits.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/win/ServiceTable.h"
#include "wizard/installation/AccessToken.h"
#include "core/CloseOnExit.h"
#include "wizard/installation/InstallRun.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/installation/PortCheck.h"
#include "wizard/installation/RemoteParamsChecks.h"

namespace fs = std::filesystem;

namespace qen {

namespace {

const char* const kProductName = "Motor de Sincronización";
}  // namespace

bool TDatabaseProgressThrottle::Accept(int AMaximum, std::chrono::steady_clock::time_point ANow) {
  if (FShownOnce && AMaximum > ManyItems && ANow - FLastShown < MinInterval) return false;
  FShownOnce = true;
  FLastShown = ANow;
  return true;
}

const std::vector<std::pair<std::string, std::string>>& TCentralEngineInstaller::UpdaterProducts() {
  static const std::vector<std::pair<std::string, std::string>> products = {
      {"Link Service", "link"},     {"Local Service", "local"}, {"Packet Service", "packet"},
      {"Remote Service", "remote"}, {"POS", "pos"},             {"Updater", "updater"},
  };
  return products;
}

TCentralEngineInstaller::TCentralEngineInstaller(TCentralEngineSetup ASetup, TDistFiles& AFiles,
                                                 const std::atomic<bool>* ACancel, DownloadEvent ADownload)
    : TModuleInstaller(ACancel),
      FSetup(std::move(ASetup)),
      FFiles(AFiles),
      FDownload(std::move(ADownload)),
      FClock([] { return Now(); }) {}

std::string TCentralEngineInstaller::RootFolder() const { return FSetup.ProgramFilesFolder + "/QEN"; }
std::string TCentralEngineInstaller::RemoteFolder() const {
  return RootFolder() + "/RemoteService/" + FSetup.Identifier;
}
std::string TCentralEngineInstaller::PacketFolder() const {
  return RootFolder() + "/PacketService/" + FSetup.Identifier;
}
std::string TCentralEngineInstaller::PacketsFolder() const { return RemoteFolder() + "/Packets"; }
std::string TCentralEngineInstaller::ToolsFolder() const { return RemoteFolder() + "/Tools"; }
std::string TCentralEngineInstaller::RemoteExecutablePath() const {
  return RemoteFolder() + "/" + FFiles.GetFileName("remote");
}
std::string TCentralEngineInstaller::PacketExecutablePath() const {
  return PacketFolder() + "/" + FFiles.GetFileName("packet");
}
std::string TCentralEngineInstaller::RemoteServiceName() const { return "QEN_Remote_" + FSetup.Identifier; }
std::string TCentralEngineInstaller::PacketServiceName() const { return "QEN_Packet_" + FSetup.Identifier; }

void TCentralEngineInstaller::Run() {
  // Checked before anything is fetched or written.
  RequireAccessToken(FSetup.AccessToken);
  RequireCheck(CheckRemoteServicePortGiven(FSetup.ServicePort));
  RequirePort(FSetup.Database.Port, PortBoxes::Database);

  // The central database's connection, from the guard that opens it to
  // the step that closes it.
  struct TDatabaseState {
    std::unique_ptr<TConnection> Params;
    std::unique_ptr<TDataBaseConnection> Db;
    bool Existed = false;
  };
  RunSteps("del " + std::string(kProductName), FSetup.Identifier, false, [this](TInstallRun& run) {
    auto state = std::make_shared<TDatabaseState>();
    std::vector<TInstallStep> steps;
    steps.push_back({"Descargando Binarios", [this, &run] { DownloadAll(run); }});
    steps.push_back({"Conectando con la base de datos central",
                     [this, state] {
                       state->Params = CreateDatabaseConnection(FSetup.Database, TDatabaseInConnection::None);
                       // A database that does not exist yet cannot be opened:
                       // the creation opens the server and moves into the
                       // database it made.
                       if (!FSetup.CreateDatabase) state->Params->SetDatabase(FSetup.Database.Database);
                       state->Db = state->Params->CreateDBConnection();
                       state->Db->SetNoUseParamsForExecute(true);
                       state->Db->SetParseQueryBeforeRun(true);
                       state->Db->SetRequiredFields(true);
                       OpenDatabaseConnection(*state->Db, *state->Params);
                       if (FSetup.CreateDatabase) state->Existed = DatabaseExists(*state->Db, FSetup.Database.Database);
                     },
                     true});
    if (FSetup.CreateDatabase)
      steps.push_back({"Creando Base de Datos", [this, &run, state] {
                         // Only a database this run creates is dropped on
                         // undo; the rows this run writes into one that was
                         // there stay.
                         if (state->Existed) return CreateDataBase(run, *state->Db);
                         const TConnection& p = *state->Params;
                         run.CreateDatabase({p.GetDriverOption(), p.Server(), p.Port(), p.Username(), p.Password(),
                                             FSetup.Database.Database},
                                            [&] { CreateDataBase(run, *state->Db); });
                       }});
    steps.push_back({"Configurando los valores del updater...", [this, state] {
                       UpdateUpdater(*state->Db);
                       state->Db->Close();
                     }});
    steps.push_back({"Creando estructura de directorios...", [this, &run] {
                       for (const std::string& folder :
                            {RootFolder(), RootFolder() + "/RemoteService", RemoteFolder(), RemoteFolder() + "/Log",
                             PacketsFolder(), RemoteFolder() + "/Reports", ToolsFolder(),
                             RootFolder() + "/PacketService", PacketFolder(), PacketFolder() + "/Log"})
                         run.CreateDirectory(folder);
                     }});
    steps.push_back({"Copiando archivos...", [this, &run] { CopyFiles(run); }});
    steps.push_back({"Configurando archivo Ini...", [this, &run] {
                       WriteRemoteServiceIni(run, RemoteFolder() + "/" + RemoteIniName, PacketsFolder());
                       WritePacketServiceIni(run, PacketFolder() + "/" + PacketIniName, PacketsFolder());
                       WriteSupportToolsIni(run, ToolsFolder() + "/" + ToolsIniName);
                     }});
    steps.push_back({"Registrando servicios...", [this, &run] {
                       run.RegisterService(RemoteExecutablePath(), RemoteServiceName());
                       run.RegisterService(PacketExecutablePath(), PacketServiceName());
                     }});
    steps.push_back({"Iniciando servicio remoto...", [this, &run] { StartAndCheck(run, RemoteServiceName()); }});
    steps.push_back(
        {"Iniciando servicio de generación de packetes...", [this, &run] { StartAndCheck(run, PacketServiceName()); }});
    steps.push_back({"Registrando la instalación...", [this, &run] {
                       run.RegisterInstalation(RemoteServiceName(), "QEN Remote " + FSetup.Identifier,
                                               RemoteExecutablePath());
                       run.RegisterInstalation(PacketServiceName(), "QEN Packet " + FSetup.Identifier,
                                               PacketExecutablePath());
                     }});
    return steps;
  });
}

bool TCentralEngineInstaller::DatabaseExists(TDataBaseConnection& ADb, const std::string& AName) {
  std::vector<std::string> names;
  ADb.GetDatabaseNames(names);
  for (const std::string& name : names)
    if (SameText(name, AName)) return true;
  return false;
}

void TCentralEngineInstaller::DownloadAll(TInstallRun& ARun) {
  // Every file of this platform, also those installed elsewhere: their
  // archives feed the [Updater] table. Fonts are the clients' business.
  for (int i = 0; i < FFiles.Count(); ++i) {
    TDistFile* file = FFiles.Items(i);
    if (file->FileType == dftFont) continue;
    if (file->FileType == dftBinary && FFiles.GetByID(file->ID) != file) continue;
    ARun.Detail("Descargando " + file->Name);
    FDownload(*file);
    std::error_code ec;
    if (!file->Downloaded || !fs::is_regular_file(DistCacheFolder() + file->GetFileName(), ec))
      throw Exception("No se obtuvo el archivo \"" + file->Name + "\" del servidor de distribución.");
  }
}

void TCentralEngineInstaller::CreateDataBase(TInstallRun& ARun, TDataBaseConnection& ADb) {
  const std::string program = FSetup.ProgramFolder;
  const std::string data = program + "/" + DataFolderName;
  ARun.CreateDirectory(data);
  std::vector<TFileCopy> files{{FFiles.GetTempPathFile("schema"), program + "/" + SchemaFileName}};
  for (int i = 0; i < FFiles.Count(); ++i) {
    const TDistFile* file = FFiles.Items(i);
    if (file->FileType != dftData) continue;
    files.push_back({DistCacheFolder() + file->GetFileName(), data + "/" + file->GetFileName()});
  }
  ARun.CopyFiles(files);
  {
    ScopedProgramFolder folder(program + "/");
    ADb.CreateUpdateDataBase(FSetup.Database.Database, [this](int AMax, int APosition, const std::string& AText) {
      if (FOnDatabaseProgress) FOnDatabaseProgress(AMax, APosition, AText);
    });
  }
  // The imported files are not left behind beside the program.
  for (int i = 0; i < FFiles.Count(); ++i) {
    const TDistFile* file = FFiles.Items(i);
    if (file->FileType != dftData && !SameText(file->ID, "default.intelisis") &&
        !SameText(file->ID, "default.OwnProduct"))
      continue;
    const std::string path = data + "/" + file->GetFileName();
    std::error_code ec;
    if (fs::exists(path, ec)) ARun.DeleteFile(path);
  }
}

void TCentralEngineInstaller::UpdateUpdater(TDataBaseConnection& ADb) {
  TClientDataSet updater;
  updater.SetData(ADb.Select("SELECT * FROM [Updater]"));
  for (const auto& [product, id] : UpdaterProducts()) UpdateProductBinary(ADb, updater, FFiles, product, id);
}

void TCentralEngineInstaller::UpdateProductBinary(TDataBaseConnection& ADb, TClientDataSet& AUpdater,
                                                  const TDistFiles& AFiles, const std::string& AProduct,
                                                  const std::string& ADistID) {
  FilterDataSet(AUpdater, "Product={0:s}", {Variant(AProduct)});
  if (AUpdater.IsEmpty()) return;
  const std::string version = TUtil::GetVersionFromFile(AFiles.GetTempPathFile(ADistID));
  Bytes archive = TUtil::GetBytesFromFile(AFiles.GetTempPathFileZip(ADistID));
  AUpdater.Edit();
  AUpdater.FieldByName("Version").SetAsString(version);
  // The archive's bytes are bound as a parameter, never written as text.
  AUpdater.FieldByName("FileBinary").SetAsBytes(std::move(archive));
  AUpdater.Post();
  ADb.Update("Updater", AUpdater);
}

void TCentralEngineInstaller::CopyFiles(TInstallRun& ARun) {
  const std::string remote = RemoteFolder();
  const std::string packet = PacketFolder();
  const std::vector<TFileCopy> programs{
      {FFiles.GetTempPathFile("remote"), RemoteExecutablePath()},
      {FFiles.GetTempPathFile("uninstall"), remote + "/" + FFiles.GetFileName("uninstall")},
      {FFiles.GetTempPathFile("tools"), ToolsFolder() + "/" + FFiles.GetFileName("tools")},
      {FFiles.GetTempPathFile("packet"), PacketExecutablePath()},
      {FFiles.GetTempPathFile("uninstall"), packet + "/" + FFiles.GetFileName("uninstall")},
  };
  std::vector<TFileCopy> files = programs;
  for (int i = 0; i < FFiles.Count(); ++i) {
    const TDistFile* file = FFiles.Items(i);
    if (file->FileType != dftReport) continue;
    files.push_back({DistCacheFolder() + file->GetFileName(), remote + "/Reports/" + file->GetFileName()});
  }
  ARun.CopyFiles(files);
  for (const TFileCopy& program : programs) MakeProgramRunnable(program.Target);
}

TIniConnection TCentralEngineInstaller::Connection() const {
  const TDatabaseFieldValues& d = FSetup.Database;
  return {FSetup.Identifier, d.Driver, d.Server, d.Port, d.User, d.Password, d.Database};
}

void TCentralEngineInstaller::WriteRemoteServiceIni(TInstallRun& ARun, const std::string& AIniFileName,
                                                    const std::string& APacketPath) {
  const std::string& id = FSetup.Identifier;
  const std::string restartTime = TimeToStr(EncodeTime(2, 0, 0, 0));
  ARun.WriteIniValues(
      AIniFileName,
      {
          {"Config Service", "Name", RemoteServiceName()},
          {"Config Service", "Description", "Este servicio procesa las peticiones locales y remotas del sistema Trov QEN"},
          {"Config Service", "DisplayName", "QEN Remote " + id},
          {"Config Service", "Port", FSetup.ServicePort},
          {"Config Service", "BufferKBSize", "64"},
          {"Config Service", "MaxThreads", "0"},
          {"Config Service", "AccessToken", FSetup.AccessToken},
          {"Config Service", "PoolSize", "0"},
          {"Config Service", "KeepAliveEnablement", "2"},
          {"Config Service", "KeepAliveInterval", "100"},
          {"Config Service", "KeepAliveTime", "1000"},
          {"Local Settings", "IntervalPackets", "5000"},
          {"Local Settings", "PacketPath", APacketPath},
          {"Local Settings", "ClientsConnected", "True"},
          {"Local Settings", "SQLDebug", "False"},
          {"Local Settings", "TrackingDebug", "False"},
          {"Local Settings", "RestartService", "True"},
          {"Local Settings", "RestartServiceTime", restartTime},
          {"Local Settings", "LastRestarted", DateTimeToStr(FClock())},
          {"Local Settings", "BranchIterations", "5"},
          {"Local Settings", "MinutesToKillClientConnection", "60"},
          {"Local Settings", "ErpConnectionName", ""},
          {"Local Settings", "NotifyLinkServiceLog", "True"},
          {"Local Settings", "UpdateOfferInSendItems", "False"},
          {"Local Settings", "NoUseParamsForExecute", "False"},
      });
  ARun.WriteIniConnection(AIniFileName, Connection());
}

void TCentralEngineInstaller::WritePacketServiceIni(TInstallRun& ARun, const std::string& AIniFileName,
                                                    const std::string& APacketPath) {
  const std::string& id = FSetup.Identifier;
  ARun.WriteIniValues(
      AIniFileName,
      {
          {"Config Service", "Name", PacketServiceName()},
          {"Config Service", "DisplayName", "QEN Packet " + id},
          {"Config Service", "Description",
           "Este servicio se encarga de generar paquetes de replicación para el sistema QEN"},
          {"Local Settings", "TrackingDebug", "False"},
          {"Local Settings", "SQLDebug", "False"},
          {"Local Settings", "RestartService", "True"},
          {"Local Settings", "RestartServiceTime", TimeToStr(EncodeTime(2, 0, 0, 0))},
          {"Local Settings", "LastRestarted", DateTimeToStr(FClock())},
      });
  ARun.WriteIniConnection(AIniFileName, Connection());
  ARun.WriteIniValues(AIniFileName, {
                                          {id, "PacketPath", APacketPath},
                                          {id, "IntervalPackets", "10000"},
                                      });
}

void TCentralEngineInstaller::WriteSupportToolsIni(TInstallRun& ARun, const std::string& AIniFileName) {
  ARun.WriteIniValues(AIniFileName, {
                                          {"Local Settings", "Database", ""},
                                          {"Local Settings", "SQLDebug", "False"},
                                      });
  ARun.WriteIniConnection(AIniFileName, Connection());
}

void TCentralEngineInstaller::StartAndCheck(TInstallRun& ARun, const std::string& AServiceName) {
  // A service an earlier installation left running counts as started.
  ARun.StartService(AServiceName, TInstallSteps::TServiceStart::Required);
}

}  // namespace qen
