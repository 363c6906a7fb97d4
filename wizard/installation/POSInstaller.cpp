#include "wizard/installation/POSInstaller.h"

#include "core/Exception.h"
#include "wizard/installation/ClientPaths.h"
#include "wizard/installation/InstallRun.h"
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
  return qen::ClientFolder(FParams.LocalPath, FParams.Identifier, "POS");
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
      {"Local Settings", "StoreID", std::to_string(FParams.StoreID)},
      {"Local Settings", "Machine", FParams.Workstation},
      {"Local Settings", "TicketPrinter", FParams.TicketPrinter},
  };
}

void TPOSInstaller::Download(const std::string& AID) {
  FDownload(*FFiles.GetByID(AID));
}

void TPOSInstaller::Run() {
  // Checked before anything is fetched or written.
  const TCheckResult check = CheckPOSParams({std::to_string(FParams.StoreID), FParams.Workstation});
  if (check) throw EWarningException(check->Message);

  TInstallRun run(FSteps, "del Punto de Venta", StepCount, false);
  run.SetOnStep(FOnStep);
  run.SetOnDetail(FOnDetail);
  run.Execute([&] {
    run.Step("Descargando Binarios", [] {});
    run.Step("Descargando " + FFiles.GetByID("pos")->Name, [&] { Download("pos"); });
    run.Step("Descargando " + FFiles.GetByID("skin")->Name, [&] {
      Download("skin");
      run.Detail("Descargando " + FFiles.GetByID("uninstall")->Name);
      Download("uninstall");
    });
    for (const std::string& font : Fonts)
      run.Step("Descargando " + FFiles.GetByID(font)->Name, [&] { Download(font); });
    const std::string folder = ClientFolder();
    run.Step("Creando estructura de directorios...", [&] {
      run.CreateDirectory(FParams.LocalPath + "/QEN");
      run.CreateDirectory(FParams.LocalPath + "/QEN/POS");
      run.CreateDirectory(folder);
    });
    const std::string exe = ExecutablePath();
    run.Step("Copiando archivos...", [&] {
      for (const std::string& id : FileIDs())
        run.CopyFile(FFiles.GetTempPathFile(id), folder + "/" + FFiles.GetFileName(id));
    });
    run.Step("Configurando archivo Ini...", [&] { run.WriteIniValues(IniPath(), IniValues()); });
    run.Step("Creando accesos directos...", [&] { run.CreateShortCut(exe, LinkPath()); });
    run.Step("Registrando la instalación...",
             [&] { run.RegisterInstalation(InstallationName(), "QEN POS " + FParams.Identifier, exe); });
  });
}

}  // namespace qen
