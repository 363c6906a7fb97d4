#include "wizard/installation/POSInstaller.h"

#include <filesystem>

#include "core/Exception.h"
#include "wizard/installation/DistDownloadError.h"
#include "wizard/installation/POSChecks.h"

namespace qen {

namespace {
const std::vector<std::string> Fonts = {"calibri", "calibrib", "calibrii", "calibril", "calibrili", "calibriz"};
}  // namespace

TPOSInstaller::TPOSInstaller(TPOSInstallParams AParams, TDistFiles& AFiles, TInstallSteps& ASteps,
                             DownloadEvent ADownload)
    : FParams(std::move(AParams)), FFiles(AFiles), FSteps(ASteps), FDownload(std::move(ADownload)) {}

const std::vector<std::string>& TPOSInstaller::FileIDs() {
  static const std::vector<std::string> ids = {"pos",      "skin",     "uninstall", "calibri",  "calibrib",
                                               "calibrii", "calibril", "calibrili", "calibriz"};
  return ids;
}

std::string TPOSInstaller::ClientFolder() const {
  return FParams.LocalPath + "/QEN/POS/" + FParams.Identifier;
}
std::string TPOSInstaller::ExecutablePath() const { return ClientFolder() + "/" + FFiles.GetFileName("pos"); }
std::string TPOSInstaller::IniPath() const { return ClientFolder() + "/" + IniName; }
std::string TPOSInstaller::LinkPath() const { return FParams.DesktopFolder + "/" + LinkName; }
std::string TPOSInstaller::InstallationName() const { return "QEN_POS_" + FParams.Identifier; }

std::vector<TIniValue> TPOSInstaller::IniValues() const {
  return {
      {"Connection", "CommunicationProtocol", "tcp/ip"},
      {"Connection", "HostName", FParams.HostName},
      {"Connection", "Port", FParams.Port},
      {"Connection", "BuferKBSize", "64"},
      {"Connection", "ConnectTimeout", "15000"},
      {"Local Settings", "Name", InstallationName()},
      {"Local Settings", "StoreID", FParams.StoreID},
      {"Local Settings", "Machine", FParams.Workstation},
      {"Local Settings", "TicketPrinter", FParams.TicketPrinter},
  };
}

void TPOSInstaller::Detail(const std::string& AText) {
  if (FOnDetail) FOnDetail(AText);
}

void TPOSInstaller::Download(const std::string& AID) { FDownload(*FFiles.GetByID(AID)); }

void TPOSInstaller::Step(const std::string& AText, const std::function<void()>& AWork) {
  if (FOnStep) FOnStep(AText);
  RunInstallationStep("del Punto de Venta", AText, "", AWork);
}

void TPOSInstaller::Run() {
  // Checked before anything is fetched or written.
  const TCheckResult check = CheckPOSParams({FParams.StoreID, FParams.Workstation});
  if (check) throw EWarningException(check->Message);

  Step("Descargando Binarios", [] {});
  Step("Descargando " + FFiles.GetByID("pos")->Name, [this] { Download("pos"); });
  Step("Descargando " + FFiles.GetByID("skin")->Name, [this] {
    Download("skin");
    Detail("Descargando " + FFiles.GetByID("uninstall")->Name);
    Download("uninstall");
  });
  for (const std::string& font : Fonts)
    Step("Descargando " + FFiles.GetByID(font)->Name, [this, &font] { Download(font); });
  const std::string folder = ClientFolder();
  Step("Creando estructura de directorios...", [&] {
    FSteps.CreateDirectory(FParams.LocalPath + "/QEN");
    FSteps.CreateDirectory(FParams.LocalPath + "/QEN/POS");
    FSteps.CreateDirectory(folder);
  });
  const std::string exe = ExecutablePath();
  std::error_code ec;
  const bool hadExecutable = std::filesystem::exists(exe, ec);
  try {
    Step("Copiando archivos...", [&] {
      for (const std::string& id : FileIDs())
        FSteps.CopyFile(FFiles.GetTempPathFile(id), folder + "/" + FFiles.GetFileName(id));
    });
    Step("Configurando archivo Ini...", [this] { FSteps.WriteIniValues(IniPath(), IniValues()); });
    Step("Creando accesos directos...", [&] { FSteps.CreateShortCut(exe, LinkPath()); });
    Step("Registrando la instalación...",
         [&] { FSteps.RegisterInstalation(InstallationName(), "QEN POS " + FParams.Identifier, exe); });
  } catch (...) {
    if (!hadExecutable) std::filesystem::remove(exe, ec);
    throw;
  }
}

}  // namespace qen
