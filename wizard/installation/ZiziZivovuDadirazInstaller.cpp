#include "wizard/installation/ZiziZivovuDadirazInstaller.h"

#include <filesystem>
#include <system_error>

#include "core/Exception.h"
#include "platform/win/Registry.h"
#include "platform/win/ShellLink.h"
#include "wizard/installation/DistDownloadError.h"
#include "wizard/installation/DistFiles.h"

namespace qen {

namespace {
const char* const kProductName = "ZiziZivovu Dadiraz";
const char* const kClientID = "bod";
const char* const kUninstallID = "uninstall";
const char* const kShortcutName = "QEN ZiziZivovu Dadiraz.lnk";
const char* const kIniName = "Qen.BackOffice.ini";

std::string UninstallKey(const std::string& ABase, const std::string& AName) {
  return "\\SOFTWARE\\" + ABase + "Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + AName;
}
}  // namespace

TZiziZivovuDadirazInstaller::TZiziZivovuDadirazInstaller(TZiziZivovuDadirazSetup ASetup, TDistFiles& AFiles,
                                                         TInstallSteps& ASteps, DownloadEvent ADownload)
    : FSetup(std::move(ASetup)), FFiles(AFiles), FSteps(ASteps), FDownload(std::move(ADownload)) {}

std::string TZiziZivovuDadirazInstaller::ClientFolder() const {
  return FSetup.LocalPath + "/QEN/DaroDoveziVido/" + FSetup.Identifier;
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
  if (TCheckResult failure = CheckZiziZivovuDadirazParams(FSetup.Values)) throw EWarningException(failure->Message);
  if (FSetup.Identifier.empty()) throw EWarningException("El identificador de la instalación es un valor requerido");
  FPosition = 0;
  const std::string folder = ClientFolder();
  Step("Descargando Binarios", [] {});
  Step("Descargando " + FFiles.GetByID(kClientID)->Name, [this] {
    Download(kClientID);
    Detail("Descargando " + FFiles.GetByID(kUninstallID)->Name);
    Download(kUninstallID);
  });
  Step("Creando estructura de directorios...", [this, &folder] {
    FSteps.CreateDirectory(FSetup.LocalPath + "/QEN");
    FSteps.CreateDirectory(FSetup.LocalPath + "/QEN/DaroDoveziVido");
    FSteps.CreateDirectory(folder);
  });
  Step("Copiando archivos...", [this, &folder] {
    for (const char* id : {kClientID, kUninstallID})
      FSteps.CopyFile(FFiles.GetTempPathFile(id), folder + "/" + FFiles.GetFileName(id));
  });
  Step("Configurando archivo Ini...",
       [this] { WriteBackOfficeIni(FSteps, IniPath(), FSetup.InstallationName, FSetup.Values); });
  Step("Creando accesos directos...", [this] {
    FSteps.CreateShortCut(ExecutablePath(), ShortcutPath());
    CheckShortcut();
  });
  Step("Registrando la instalación...", [this] {
    FSteps.RegisterInstalation(FSetup.InstallationName, DisplayName(), ExecutablePath());
    CheckUninstallEntry();
  });
}

void TZiziZivovuDadirazInstaller::WriteBackOfficeIni(TInstallSteps& ASteps, const std::string& APath,
                                                     const std::string& AInstallationName,
                                                     const TZiziZivovuDadirazValues& AValues) {
  ASteps.WriteIniValues(APath, {
                                   {"Connection", "HostName", AValues.LocalServer},
                                   {"Connection", "Port", AValues.LocalPort},
                                   {"Settings", "Name", AInstallationName},
                                   {"Settings", "StoreID", AValues.StoreID},
                                   {"Settings", "Machine", "A"},
                                   {"Settings", "TicketPrinter", AValues.Printer},
                                   {"RemoteConnection", "HostName", AValues.RemoteServer},
                                   {"RemoteConnection", "Port", AValues.RemotePort},
                               });
}

void TZiziZivovuDadirazInstaller::Step(const std::string& AText, const std::function<void()>& AWork) {
  ++FPosition;
  if (FOnStep) FOnStep(AText);
  RunInstallationStep("de " + std::string(kProductName), AText, " (" + std::to_string(FPosition) + " de " + std::to_string(StepCount) + ")", AWork);
}

void TZiziZivovuDadirazInstaller::Detail(const std::string& AText) {
  if (FOnDetail) FOnDetail(AText);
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

void TZiziZivovuDadirazInstaller::CheckUninstallEntry() const {
  const win::RegistryHive hive = win::RegistryHive::LocalMachine();
  for (const char* base : {"Wow6432Node\\", ""}) {
    const std::string key = UninstallKey(base, FSetup.InstallationName);
    if (!hive.KeyExists(key)) continue;
    const auto name = hive.ReadValue(key, "DisplayName");
    if (name && name->text == DisplayName()) return;
  }
  throw Exception("No se pudo escribir la entrada de desinstalación \"" + FSetup.InstallationName +
                  "\" en el registro.");
}

}  // namespace qen
