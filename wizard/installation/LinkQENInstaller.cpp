#include "wizard/installation/LinkQENInstaller.h"

#include "core/Exception.h"
#include "core/SysUtils.h"
#include "wizard/installation/InstallRun.h"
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

void TLinkQENInstaller::Run() {
  if (Trim(FERPName).empty()) throw EWarningException("El ERP es un valor requerido");
  FPosition = 0;
  TInstallRun run(FSteps, "del Enlace QEN - " + FERPName, StepCount, true);
  run.SetOnStep([this](const std::string& text) {
    ++FPosition;
    if (FOnStep) FOnStep(text);
  });
  run.SetOnDetail(FOnDetail);
  run.Execute([&] {
    run.Step("Descargando Binarios", [&] { FNet.Download(FOnDetail); });
    run.Step("Creando estructura de directorios...", [&] { FNet.CreateFolders(run); });
    run.Step("Copiando archivos...", [&] { FNet.CopyPackage(run); });
    run.Step("Configurando archivo Config...", [&] { FNet.Configure(); });
    run.Step("Registrando servicio...", [&] {
      FNet.Register(run);
      FNet.SwapTo64Bits(run);
    });
    run.Step("Iniciando servicio...",
             [&] { run.StartService(FNet.ServiceName(), TInstallSteps::TServiceStart::Required); });
  });
}

}  // namespace qen
