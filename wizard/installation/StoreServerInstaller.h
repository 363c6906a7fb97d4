// The store server's installation apart from its page: the registration
// UUID, the downloads, the service's folders and copies, the service's INI
// file, the store database's initial load, the service's registration and
// start and the uninstall entry, in their fixed order. The page creates it,
// runs the load on a worker, shows the steps and moves on; tests run it
// without any form and give it a load of their own.
//
// The steps run in a TInstallRun: a step that fails stops the run with a
// Spanish message that names the step (a download failure keeps its own
// Spanish text, which names the file, and the silent abort stays silent),
// and what the run made is undone: folders, copies, the INI file, the
// service, the uninstall entry. A server store database the load filled is
// kept, so that the next run's load goes on from it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "wizard/installation/DatabaseConnectionCheck.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/installation/ModuleInstaller.h"
#include "wizard/installation/StoreDatabaseLoad.h"

namespace qen {

struct TStoreServerInstallParams {
  // Program Files; the installation goes under <ProgramFiles>/QEN.
  std::string ProgramFiles;
  std::string Identifier;
  // The store service: "QEN_Local_" + identifier, and its TCP port as typed.
  std::string ServiceName;
  std::string ServicePort;
  // The central server.
  std::string CentralHost;
  std::string CentralPort;
  TStoreID StoreID = 0;
  // The store database as typed; Database is its name.
  TDatabaseFieldValues Database;
  // One drive letter or empty (SQL Server's data files).
  std::string DeviceLetter;
  // Where "libeay32.dll" goes; empty when this machine has no Windows
  // system folder, and then it is not copied.
  std::string SystemFolder;
  // The services' access token (setting AccessToken).
  std::string AccessToken;
  // Where the load writes and unpacks fetched scripts.
  std::string ProgramFolder;
};

class TStoreServerInstaller : public TModuleInstaller {
public:
  using DownloadEvent = std::function<void(TDistFile& AFile)>;
  // The initial load: runs it with these values, showing its progress on
  // the view; every failure is an exception.
  using LoadEvent = std::function<void(const TStoreDatabaseLoadParams& AParams, TStoreDatabaseLoadView& AView)>;
  // Runs the work (the load) and waits for it; a failure comes back as an
  // exception. The page runs it on a worker.
  using RunEvent = std::function<void(const std::function<void()>& AWork)>;

  static constexpr const char* IniName = "Trov.QEN.ERP.Local.Service.ini";
  static constexpr const char* LibeayName = "libeay32.dll";

  // AFiles, ACancel (may be null) and AView must outlive the object.
  // ADownload fetches and unpacks one file (its first entry) into AFiles'
  // cache.
  TStoreServerInstaller(TStoreServerInstallParams AParams, TDistFiles& AFiles, const std::atomic<bool>* ACancel,
                        DownloadEvent ADownload, TStoreDatabaseLoadView& AView);

  void SetLoad(LoadEvent ALoad) { FLoad = std::move(ALoad); }
  void SetLoadRunner(RunEvent ARunner) { FLoadRunner = std::move(ARunner); }

  // The installation; the values are checked first, before anything is
  // fetched or written. Every failure is an exception.
  void Run();

  // The registration UUID of the last run (36 upper-case characters).
  const std::string& Register() const { return FRegister; }

  // <ProgramFiles>/QEN/LocalService/<identifier>.
  static std::string ServiceFolderOf(const std::string& AProgramFiles, const std::string& AIdentifier);
  // The SQLite store database: <service folder>/<database name>.db3.
  static std::string SQLiteDatabaseOf(const std::string& AServiceFolder, const std::string& ADatabase);
  std::string RootFolder() const;
  std::string ServiceFolder() const;
  std::string ExecutablePath() const;
  std::string IniPath() const;
  // "QEN Local " + identifier: the service's and the uninstall entry's
  // display name.
  std::string DisplayName() const;

  // Writes the service's INI file key by key into AIniFileName (created
  // when missing, other keys kept). For SQLite an earlier store database in
  // AFolder is deleted on the way, so the load starts from a new file.
  void WriteLocalServiceIni(TInstallRun& ARun, const std::string& AIniFileName, const std::string& AFolder,
                            TDriverOption ADriver);
  // What the load gets.
  TStoreDatabaseLoadParams LoadParams() const;

  // The load of the program: TStoreDatabaseLoad.
  static void DefaultLoad(const TStoreDatabaseLoadParams& AParams, TStoreDatabaseLoadView& AView);
  // The distribution files the service needs, in download order.
  static const std::vector<std::string>& FileIDs();

private:
  void Check() const;

  TStoreServerInstallParams FParams;
  TDistFiles& FFiles;
  DownloadEvent FDownload;
  TStoreDatabaseLoadView& FView;
  LoadEvent FLoad = DefaultLoad;
  RunEvent FLoadRunner = [](const std::function<void()>& AWork) { AWork(); };
  std::string FRegister;
};

}  // namespace qen
