// The installation of the ERP link with Intelisis, apart from its page: the
// downloads, the two scripts in the ERP database, the native link service's
// folder, copies and INI file, the .NET link service (TLinkNetService), both
// services registered and started, the uninstall entry, and the watch over
// the initial load on the central server. A plain object with no window:
// the page runs it and shows its steps; tests run it directly.
//
// The steps run in a TInstallRun: a step that fails stops the run with a
// Spanish message naming the step and what the system answered (a download
// failure keeps its own Spanish text, the silent abort stays silent), and
// what the run made on this machine is undone; what the scripts changed in
// the ERP's database stays. A service that does not appear or does not
// start, a failed swap to the 64-bit package, and a watch over the initial
// load that fails or is cancelled are such failures.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "wizard/installation/DatabaseConnectionCheck.h"
#include "wizard/installation/LinkNetService.h"
#include "wizard/installation/ModuleInstaller.h"

namespace qen {

class TDistFile;
class TDistFiles;

struct TLinkInstallSetup {
  // "<program files>/QEN".
  std::string Base;
  std::string Identifier;
  // The ERP's SQL Server database, as typed on the parameters page.
  TDatabaseFieldValues Database;
  // The central server, as typed on the parameters page.
  std::string RemoteHost;
  std::string RemotePort;
  // The company and the Intelisis version chosen on the validation page.
  std::string Company;
  std::string Version;
  // The access token shared with the central server (the setting
  // AccessToken): 16 upper-case hexadecimal digits.
  std::string AccessToken;
  // The moment written as the service's last restart.
  TDateTime Now = 0;
};

class TLinkInstaller : public TModuleInstaller {
public:
  using DownloadEvent = TLinkNetService::DownloadEvent;
  // The initial load's figures, on the calling thread.
  using LoadProgressEvent = std::function<void(int AMax, int APosition, const std::string& AProcessName)>;

  static constexpr const char* IniName = "Trov.QEN.ERP.Link.Service.ini";

  // AFiles and ACancel (may be null) must outlive the object.
  TLinkInstaller(TLinkInstallSetup ASetup, TDistFiles& AFiles, const std::atomic<bool>* ACancel,
                 DownloadEvent ADownload);

  // Told when each script starts (busy bar) and when it is over.
  void SetOnBusy(std::function<void(bool ABusy)> AEvent) { FOnBusy = std::move(AEvent); }
  void SetOnLoadProgress(LoadProgressEvent AEvent) { FOnLoadProgress = std::move(AEvent); }

  // Checks the values, then runs the steps in order.
  void Run();

  std::string ServiceFolder() const;
  std::string ServiceExe() const;
  std::string IniPath() const;
  // "QEN_Link_" + identifier.
  std::string LinkServiceName() const;
  std::string NetServiceName() const { return FNet.ServiceName(); }
  TLinkNetService& NetService() { return FNet; }
  // The INI file's values, in the order they are written (the connection
  // section comes after them, written by WriteIniConnection).
  std::vector<TIniValue> IniValues() const;
  void WriteLinkServiceIni(TInstallRun& ARun, const std::string& APath);

  // Why the values cannot be installed; nothing when they can.
  static TCheckResult CheckSetup(const TLinkInstallSetup& ASetup);

private:
  void Download(TInstallRun& ARun, const std::string& AID);
  void RunScript(TDataBaseConnection& ADatabase, const std::string& AID);
  void StartServices(TInstallRun& ARun);
  void WatchLinkProgress();

  TLinkInstallSetup FSetup;
  TDistFiles& FFiles;
  DownloadEvent FDownload;
  TLinkNetService FNet;
  std::function<void(bool)> FOnBusy;
  LoadProgressEvent FOnLoadProgress;
};

}  // namespace qen
