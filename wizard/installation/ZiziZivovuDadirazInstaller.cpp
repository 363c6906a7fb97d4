#include "wizard/installation/ZiziZivovuDadirazInstaller.h"

#include <filesystem>
#include <system_error>

#include "core/Exception.h"
#include "platform/win/ShellLink.h"
#include "wizard/installation/ClientPaths.h"
#include "wizard/installation/InstallRun.h"
#include "wizard/installation/DistFiles.h"

namespace qen {

namespace {
const char* const kProductName = "ZiziZivovu Dadiraz";
const char* const kClientID = "bod";
const char* const kUninstallID = "uninstall";
const char* const kShortcutName = "QEN ZiziZivovu Dadiraz.lnk";
const char* const kIniName = "Qen.BackOffice.ini";

}  // namespace

TZiziZivovuDadirazInstaller::TZiziZivovuDadirazInstaller(TZiziZivovuDadirazSetup ASetup, TDistFiles& AFiles,
                                                         const std::atomic<bool>* ACancel, DownloadEvent ADownload)
    : TModuleInstaller(ACancel), FSetup(std::move(ASetup)), FFiles(AFiles), FDownload(std::move(ADownload)) {}

std::string TZiziZivovuDadirazInstaller::ClientFolder() const {
  return qen::ClientFolder(FSetup.LocalPath, FSetup.Identifier, "DaroDoveziVido");
}

std::string TZiziZivovuDadirazInstaller::ExecutablePath() const {
  return ClientFolder() + "/" + FFiles.GetFileName(kClientID);
}

std::string TZiziZivovuDadirazInstaller::IniPath() const { return ClientFolder() + "/" + kIniName; }

std::string TZiziZivovuDadirazInstaller::ShortcutPath() const { return FSetup.DesktopFolder + "/" + kShortcutName; }

std::string TZiziZivovuDadirazInstaller::LauncherPath() const { return win::LauncherPathFor(ShortcutPath()); }

std::string TZiziZivovuDadirazInstaller::DisplayName() const {
  return std::string("QEN ") + kProductName + " " + FSetup.Identifier;
}

void TZiziZivovuDadirazInstaller::Run() {
  // Nothing is downloaded or written with values the client cannot read.
  RequireCheck(CheckZiziZivovuDadirazParams(FSetup.Values));
  if (FSetup.Identifier.empty()) throw EWarningException("El identificador de la instalación es un valor requerido");
  RunSteps("de " + std::string(kProductName), FSetup.Identifier, true, [this](TInstallRun& run) {
    const std::string folder = ClientFolder();
    return std::vector<TInstallStep>{
        {"Descargando Binarios", [] {}},
        {"Descargando " + FFiles.GetByID(kClientID)->Name,
         [this, &run] {
           Download(kClientID);
           run.Detail("Descargando " + FFiles.GetByID(kUninstallID)->Name);
           Download(kUninstallID);
         }},
        {"Creando estructura de directorios...",
         [this, &run, folder] {
           run.CreateDirectory(FSetup.LocalPath + "/QEN");
           run.CreateDirectory(FSetup.LocalPath + "/QEN/DaroDoveziVido");
           run.CreateDirectory(folder);
         }},
        {"Copiando archivos...",
         [this, &run, folder] {
           // One copy of both, so that the room on the disk is looked at for
           // both before either is written.
           std::vector<TFileCopy> files;
           for (const char* id : {kClientID, kUninstallID})
             files.push_back({FFiles.GetTempPathFile(id), folder + "/" + FFiles.GetFileName(id)});
           run.CopyFiles(files);
         }},
        {"Configurando archivo Ini...",
         [this, &run] { run.WriteIniValues(IniPath(), BackOfficeIniValues(FSetup.InstallationName, FSetup.Values)); }},
        {"Creando accesos directos...",
         [this, &run] {
           run.CreateShortCut(ExecutablePath(), ShortcutPath());
           CheckShortcut();
         }},
        {"Registrando la instalación...",
         [this, &run] { run.RegisterInstalation(FSetup.InstallationName, DisplayName(), ExecutablePath()); }},
    };
  });
}

std::vector<TIniValue> TZiziZivovuDadirazInstaller::BackOfficeIniValues(const std::string& AInstallationName,
                                                                        const TZiziZivovuDadirazValues& AValues) {
  return {
      {"Connection", "HostName", AValues.LocalServer},
      {"Connection", "Port", AValues.LocalPort},
      {"Settings", "Name", AInstallationName},
      // The store ID as every other store ID is written: the decimal text of
      // the number the box holds (the values were checked before).
      {"Settings", "StoreID", std::to_string(StoreIDFromText(AValues.StoreID).value_or(0))},
      {"Settings", "Machine", "A"},
      {"Settings", "TicketPrinter", AValues.Printer},
      {"RemoteConnection", "HostName", AValues.RemoteServer},
      {"RemoteConnection", "Port", AValues.RemotePort},
  };
}

void TZiziZivovuDadirazInstaller::Download(const std::string& AID) {
  TDistFile* file = FFiles.GetByID(AID);
  FDownload(*file);
  std::error_code ec;
  if (!file->Downloaded || !std::filesystem::is_regular_file(FFiles.GetTempPathFile(AID), ec))
    throw Exception("No se obtuvo el archivo \"" + file->Name + "\" del servidor de distribución.");
}

void TZiziZivovuDadirazInstaller::CheckShortcut() const {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(LauncherPath(), ec))
    throw Exception("No se pudo crear el acceso directo \"" + LauncherPath() + "\".");
}

}  // namespace qen
