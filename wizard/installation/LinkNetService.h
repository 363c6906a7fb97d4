// The .NET link service, the part every ERP link installs: its package
// ("linkQEN", 32-bit, and on a 64-bit system also 64-bit), its folder under
// "<program files>/QEN/LinkServiceQEN/<identifier>", its edited
// configuration file, its self-registration under the name it derives from
// its API host, and the swap to the 64-bit package under the registered
// service. Shared by the Intelisis installer and the other ERPs' installer.
#pragma once

#include <functional>
#include <string>

#include "wizard/installation/LinkServiceConfig.h"

namespace qen {

class TDistFile;
class TDistFiles;
class TInstallRun;

struct TLinkNetServiceSetup {
  // "<program files>/QEN".
  std::string Base;
  std::string Identifier;
  // The ERP and its database, for the configuration file.
  TLinkServiceConfigValues Config;
  // The other ERPs' service writes its host with "_" for ".".
  bool UnderscoreDots = false;
};

class TLinkNetService {
public:
  // Fetches one distribution file; AUnzipAll unpacks the whole archive.
  using DownloadEvent = std::function<void(TDistFile& AFile, bool AUnzipAll)>;
  using TextEvent = std::function<void(const std::string& AText)>;

  static constexpr const char* ID = "linkQEN";
  static constexpr const char* ConfigName = "LinkService.exe.config";

  // AFiles must outlive the object.
  TLinkNetService(TLinkNetServiceSetup ASetup, TDistFiles& AFiles, DownloadEvent ADownload);

  std::string NetFolder() const;
  // Where the 32-bit package waits while the 64-bit one takes its place:
  // "<Base>/LinkServiceQEN_Tmp/<identifier>", each identifier its own.
  std::string TempFolder() const;
  std::string ExecutablePath() const;
  std::string ConfigPath() const;
  // Where the whole archive of the row is unpacked: the cache folder, the
  // archive's original name, and the package's top folder (its name
  // without ".zip").
  std::string PackageFolder(const TDistFile& ARow) const;

  // The 32-bit package, and on a 64-bit system the 64-bit one too; the
  // detail names the package of this system.
  void Download(const TextEvent& ADetail);
  // Base, Base/LinkServiceQEN, NetFolder and its "logs", each when missing;
  // the changes go into ARun's journal, as do those of the calls below.
  void CreateFolders(TInstallRun& ARun);
  // The 32-bit package into NetFolder.
  void CopyPackage(TInstallRun& ARun);
  // Edits the configuration file; remembers and answers the API host.
  std::string Configure(TInstallRun& ARun);
  // Has the executable register itself, then looks for the service under
  // ServiceName(); a service that does not appear is an error.
  void Register(TInstallRun& ARun);
  // "LinkServiceQEN__" + ERP + "__" + host + "__" + identifier.
  std::string ServiceName() const;
  // On a 64-bit system, puts the 64-bit package in NetFolder under the
  // registered service, the former folder moved aside to TempFolder until
  // the run ends (an undo puts it back whole). Nothing on a 32-bit system.
  void SwapTo64Bits(TInstallRun& ARun);

private:
  TLinkNetServiceSetup FSetup;
  TDistFiles& FFiles;
  DownloadEvent FDownload;
  std::string FHost;
};


}  // namespace qen
