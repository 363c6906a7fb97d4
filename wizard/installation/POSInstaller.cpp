/*
 * Installs the point of sale client for one identifier. TPOSInstaller derives every path and INI
 * value from its parameters and the distribution files, and Run checks the parameters again before
 * handing RunSteps the ordered steps. Each step is a title and a lambda; the downloads fill the
 * cache that the copy step then reads by file ID.
 */
#include "wizard/installation/POSInstaller.h"

#include "core/Exception.h"
#include "wizard/installation/ClientPaths.h"
#include "wizard/installation/InstallRun.h"
#include "wizard/installation/POSChecks.h"

namespace qen {

namespace {
// Each of these fonts gets its own download step; FileIDs lists the same six, so the copy step
// takes them along with pos, skin and uninstall.
const std::vector<std::string> Fonts = {"calibri", "calibrib", "calibrii", "calibril", "calibrili", "calibriz"};
}  // namespace

TPOSInstaller::TPOSInstaller(TPOSInstallParams AParams, TDistFiles& AFiles, const std::atomic<bool>* ACancel,
                             DownloadEvent ADownload)
    : TModuleInstaller(ACancel), FParams(std::move(AParams)), FFiles(AFiles), FDownload(std::move(ADownload)) {}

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
// Identifier "T01" gives "QEN_POS_T01", which is also the INI's Name; the registration's title is
// "QEN POS T01".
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
  RequireCheck(CheckPOSParams({std::to_string(FParams.StoreID), FParams.Workstation, FParams.Port}));

  RunSteps("del Punto de Venta", FParams.Identifier, false, [this](TInstallRun& run) {
    std::vector<TInstallStep> steps;
    // Only shows its title; the downloads follow as their own steps.
    steps.push_back({"Descargando Binarios", [] {}});
    steps.push_back({"Descargando " + FFiles.GetByID("pos")->Name, [this] { Download("pos"); }});
    // The uninstall file is fetched within the skin's step and reported through run.Detail instead
    // of a title of its own.
    steps.push_back({"Descargando " + FFiles.GetByID("skin")->Name, [this, &run] {
                       Download("skin");
                       run.Detail("Descargando " + FFiles.GetByID("uninstall")->Name);
                       Download("uninstall");
                     }});
    for (const std::string& font : Fonts)
      steps.push_back({"Descargando " + FFiles.GetByID(font)->Name, [this, font] { Download(font); }});
    // Parents first: LocalPath/QEN, then /QEN/POS, then the identifier's folder.
    steps.push_back({"Creando estructura de directorios...", [this, &run] {
                       run.CreateDirectory(FParams.LocalPath + "/QEN");
                       run.CreateDirectory(FParams.LocalPath + "/QEN/POS");
                       run.CreateDirectory(ClientFolder());
                     }});
    steps.push_back({"Copiando archivos...", [this, &run] {
                       std::vector<TFileCopy> files;
                       for (const std::string& id : FileIDs())
                         files.push_back({FFiles.GetTempPathFile(id), ClientFolder() + "/" + FFiles.GetFileName(id)});
                       run.CopyFiles(files);
                     }});
    steps.push_back({"Configurando archivo Ini...", [this, &run] { run.WriteIniValues(IniPath(), IniValues()); }});
    steps.push_back({"Creando accesos directos...", [this, &run] { run.CreateShortCut(ExecutablePath(), LinkPath()); }});
    // Registration comes last, so the uninstall entry is written only after every earlier step
    // succeeded.
    steps.push_back({"Registrando la instalación...", [this, &run] {
                       run.RegisterInstalation(InstallationName(), "QEN POS " + FParams.Identifier, ExecutablePath());
                     }});
    return steps;
  });
}

}  // namespace qen
