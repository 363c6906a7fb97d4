#include "wizard/installation/LinkNetService.h"


#include "core/Exception.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/installation/InstallRun.h"
#include "wizard/installation/InstallSteps.h"
#include "wizard/installation/LinkChecks.h"

namespace qen {

TLinkNetService::TLinkNetService(TLinkNetServiceSetup ASetup, TDistFiles& AFiles, DownloadEvent ADownload)
    : FSetup(std::move(ASetup)), FFiles(AFiles), FDownload(std::move(ADownload)) {}

std::string TLinkNetService::NetFolder() const { return FSetup.Base + "/LinkServiceQEN/" + FSetup.Identifier; }

std::string TLinkNetService::TempFolder() const { return FSetup.Base + "/LinkServiceQEN_Tmp/" + FSetup.Identifier; }

std::string TLinkNetService::ExecutablePath() const { return NetFolder() + "/" + FFiles.GetFileName(ID); }

std::string TLinkNetService::ConfigPath() const { return NetFolder() + "/" + ConfigName; }

std::string TLinkNetService::PackageFolder(const TDistFile& ARow) const {
  std::string top = ARow.Name;
  if (top.size() > 4 && top.compare(top.size() - 4, 4, ".zip") == 0) top.resize(top.size() - 4);
  return DistCacheFolder() + ARow.OriginalName + "/" + top;
}

void TLinkNetService::Download(const TextEvent& ADetail) {
  TDistFile* row32 = FFiles.GetByDist(ID, dfp32bits);
  if (ADetail) ADetail("Descargando " + FFiles.GetByID(ID)->Name);
  FDownload(*row32, true);
  if (FFiles.Is64BitsOS()) FDownload(*FFiles.GetByID(ID), true);
}

void TLinkNetService::CreateFolders(TInstallRun& ARun) {
  ARun.CreateDirectory(FSetup.Base);
  ARun.CreateDirectory(FSetup.Base + "/LinkServiceQEN");
  ARun.CreateDirectory(NetFolder());
  ARun.CreateDirectory(NetFolder() + "/logs");
}

void TLinkNetService::CopyPackage(TInstallRun& ARun) {
  ARun.CopyDirectory(PackageFolder(*FFiles.GetByDist(ID, dfp32bits)), NetFolder());
}

std::string TLinkNetService::Configure(TInstallRun& ARun) {
  ARun.ChangeFile(ConfigPath(), [this] { FHost = ConfigureLinkServiceConfig(ConfigPath(), FSetup.Config); });
  return FHost;
}

std::string TLinkNetService::ServiceName() const {
  return LinkNetServiceName(FSetup.Config.ERPName, FHost, FSetup.Identifier, FSetup.UnderscoreDots);
}

void TLinkNetService::Register(TInstallRun& ARun) {
  ARun.RegisterServiceUnix(ExecutablePath(), FSetup.Identifier, ServiceName());
}

void TLinkNetService::SwapTo64Bits(TInstallRun& ARun) {
  if (!FFiles.Is64BitsOS()) return;
  const std::string net = NetFolder();
  try {
    ARun.MoveFolderAside(net, TempFolder());
    ARun.CreateDirectory(net + "/logs");
    ARun.CopyDirectory(PackageFolder(*FFiles.GetByDist(ID, dfp64bits)), net);
    // The registered service now runs the 64-bit program.
    MakeProgramRunnable(ExecutablePath());
    ARun.ChangeFile(ConfigPath(), [this] { ConfigureLinkServiceConfig(ConfigPath(), FSetup.Config); });
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    throw Exception("No se pudo instalar el servicio \"" + ServiceName() +
                    "\": no se pudo cambiar al paquete de 64 bits: " + e.what());
  }
}

}  // namespace qen
