// The central synchronisation engine's installation apart from its page:
// every distribution file of this platform downloaded, the central database
// created (or migrated) from the schema and data files, the current
// binaries stored in its [Updater] table, the folders, the copies, the three
// INI files of the remote service, the packet service and the support
// tools, both services registered and started, and both uninstall entries.
// The page creates it, shows its steps, details and database progress, and
// moves on; tests run it without any form.
//
// The steps run in a TInstallRun: a step that fails stops the run with a
// Spanish message that names the step and what the system answered (a
// download failure keeps its own Spanish text, which names the file, and
// the silent abort stays silent), and what the run made is undone: the
// database when this run created it, the schema and data files, folders,
// copies, INI files, both services and both uninstall entries. The
// [Updater] rows written into a database that was there stay. Services and
// uninstall entries are looked up after they are written, so nothing is
// reported as done that was not.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connections/Connections.h"
#include "core/DateTime.h"
#include "wizard/installation/DatabaseConnectionCheck.h"
#include "wizard/installation/ModuleInstaller.h"

namespace qen {

class TClientDataSet;
class TDistFile;
class TDistFiles;

struct TCentralEngineSetup {
  // The folder that receives "QEN" (the system's program files folder).
  std::string ProgramFilesFolder;
  // The wizard's own folder: the schema file and the folder "Data" go
  // there while the database is created.
  std::string ProgramFolder;
  std::string Identifier;
  // The remote service's TCP port, as typed.
  std::string ServicePort;
  // The central database's server as typed on the parameters page (engine,
  // server, port, user, password) and the name of the database: the
  // installer connects with these values and writes them into the services'
  // INI files.
  TDatabaseFieldValues Database;
  // The services' access token.
  std::string AccessToken;
  // True for a new database (the name box was left disabled): it is
  // created from the schema file and filled with the chosen data files.
  bool CreateDatabase = true;
};

// Shows at most one database creation text a second while a phase reports
// more than 1000 items; every text of a smaller phase is shown.
class TDatabaseProgressThrottle {
public:
  static constexpr int ManyItems = 1000;
  static constexpr std::chrono::milliseconds MinInterval{1000};

  // True when the text of a report with this maximum, arriving at ANow,
  // is to be shown; the time of a shown text is remembered.
  bool Accept(int AMaximum, std::chrono::steady_clock::time_point ANow);

private:
  bool FShownOnce = false;
  std::chrono::steady_clock::time_point FLastShown{};
};

class TCentralEngineInstaller : public TModuleInstaller {
public:
  using DownloadEvent = std::function<void(TDistFile& AFile)>;
  using ClockEvent = std::function<TDateTime()>;

  static constexpr const char* RemoteIniName = "Trov.QEN.ERP.Remote.Service.ini";
  static constexpr const char* PacketIniName = "Trov.QEN.ERP.Packet.Service.ini";
  static constexpr const char* ToolsIniName = "Trov.QEN.ERP.SupportTools.ini";
  // The [Updater] rows this installation fills: product and distribution ID.
  static const std::vector<std::pair<std::string, std::string>>& UpdaterProducts();

  // AFiles and ACancel (may be null) must outlive the object. ADownload
  // fetches and unpacks one file (its first entry) into AFiles' cache.
  TCentralEngineInstaller(TCentralEngineSetup ASetup, TDistFiles& AFiles, const std::atomic<bool>* ACancel,
                          DownloadEvent ADownload);

  // Hears the database creation's progress (maximum, position, text).
  void SetOnDatabaseProgress(TCreateUpdateDataBaseEvent AEvent) { FOnDatabaseProgress = std::move(AEvent); }
  // The time written as the services' last restart (tests fix it).
  void SetClock(ClockEvent AClock) { FClock = std::move(AClock); }

  // Runs every step in order. The values are checked first (the access
  // token, the ports): nothing is downloaded or written with values the
  // services cannot use.
  void Run();

  std::string RootFolder() const;
  std::string RemoteFolder() const;
  std::string PacketFolder() const;
  std::string PacketsFolder() const;
  std::string ToolsFolder() const;
  std::string RemoteExecutablePath() const;
  std::string PacketExecutablePath() const;
  std::string RemoteServiceName() const;
  std::string PacketServiceName() const;

  // The three INI files, key by key in their order.
  void WriteRemoteServiceIni(TInstallRun& ARun, const std::string& AIniFileName, const std::string& APacketPath);
  void WritePacketServiceIni(TInstallRun& ARun, const std::string& AIniFileName, const std::string& APacketPath);
  void WriteSupportToolsIni(TInstallRun& ARun, const std::string& AIniFileName);

  // Fills Version and FileBinary of the [Updater] row of AProduct from the
  // distribution file ADistID and writes it to the database; a product
  // without a row is left alone.
  static void UpdateProductBinary(TDataBaseConnection& ADb, TClientDataSet& AUpdater, const TDistFiles& AFiles,
                                  const std::string& AProduct, const std::string& ADistID);

private:
  void DownloadAll(TInstallRun& ARun);
  static bool DatabaseExists(TDataBaseConnection& ADb, const std::string& AName);
  void CreateDataBase(TInstallRun& ARun, TDataBaseConnection& ADb);
  void UpdateUpdater(TDataBaseConnection& ADb);
  void CopyFiles(TInstallRun& ARun);
  void StartAndCheck(TInstallRun& ARun, const std::string& AServiceName);
  // The connection block of the three INI files.
  TIniConnection Connection() const;

  TCentralEngineSetup FSetup;
  TDistFiles& FFiles;
  DownloadEvent FDownload;
  TCreateUpdateDataBaseEvent FOnDatabaseProgress;
  ClockEvent FClock;
};

}  // namespace qen
