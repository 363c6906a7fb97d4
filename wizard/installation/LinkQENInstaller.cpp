#include "wizard/installation/LinkQENInstaller.h"

#include "core/Exception.h"
#include "core/SysUtils.h"
#include "wizard/installation/DistDownloadError.h"
#include "wizard/installation/InstallSteps.h"
#include "wizard/installation/LinkChecks.h"

namespace qen {

namespace {
TLinkNetServiceSetup WithDotsReplaced(TLinkNetServiceSetup ASetup) {
  ASetup.UnderscoreDots = true;
  return ASetup;
}
}  // namespace

TLinkQENInstaller::TLinkQENInstaller(TLinkNetServiceSetup ASetup, TDistFiles& AFiles, TInstallSteps& ASteps,
                                     DownloadEvent ADownload)
    : FERPName(ASetup.Config.ERPName),
      FNet(WithDotsReplaced(std::move(ASetup)), AFiles, ASteps, std::move(ADownload)),
      FSteps(ASteps) {}

void TLinkQENInstaller::Step(const std::string& AText, const std::function<void()>& AWork) {
  ++FPosition;
  if (FOnStep) FOnStep(AText);
  RunInstallationStep("del Enlace QEN - " + FERPName, AText, " (" + std::to_string(FPosition) + " de " + std::to_string(StepCount) + ")", AWork);
}

void TLinkQENInstaller::Run() {
  if (Trim(FERPName).empty()) throw EWarningException("El ERP es un valor requerido");
  FPosition = 0;
  Step("Descargando Binarios", [this] { FNet.Download(FOnDetail); });
  Step("Creando estructura de directorios...", [this] { FNet.CreateFolders(); });
  Step("Copiando archivos...", [this] { FNet.CopyPackage(); });
  Step("Configurando archivo Config...", [this] { FNet.Configure(); });
  Step("Registrando servicio...", [this] {
    FNet.Register();
    FNet.SwapTo64Bits();
  });
  Step("Iniciando servicio...", [this] {
    if (!FSteps.StartService(FNet.ServiceName()))
      throw Exception("No se pudo iniciar el servicio \"" + FNet.ServiceName() + "\".");
  });
}

}  // namespace qen
