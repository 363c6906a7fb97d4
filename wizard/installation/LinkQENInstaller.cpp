#include "wizard/installation/LinkQENInstaller.h"

#include "core/Exception.h"
#include "core/SysUtils.h"
#include "wizard/installation/InstallRun.h"
#include "wizard/installation/LinkChecks.h"

namespace qen {

namespace {
TLinkNetServiceSetup WithDotsReplaced(TLinkNetServiceSetup ASetup) {
  ASetup.UnderscoreDots = true;
  return ASetup;
}
}  // namespace

TLinkQENInstaller::TLinkQENInstaller(TLinkNetServiceSetup ASetup, TDistFiles& AFiles,
                                     const std::atomic<bool>* ACancel, DownloadEvent ADownload)
    : TModuleInstaller(ACancel),
      FERPName(ASetup.Config.ERPName),
      FIdentifier(ASetup.Identifier),
      FNet(WithDotsReplaced(std::move(ASetup)), AFiles, std::move(ADownload)) {}

void TLinkQENInstaller::Run() {
  if (Trim(FERPName).empty()) throw EWarningException("El ERP es un valor requerido");
  RunSteps("del Enlace QEN - " + FERPName, FIdentifier, true, [this](TInstallRun& run) {
    return std::vector<TInstallStep>{
        {"Descargando Binarios", [this, &run] { FNet.Download([&run](const std::string& text) { run.Detail(text); }); }},
        {"Creando estructura de directorios...", [this, &run] { FNet.CreateFolders(run); }},
        {"Copiando archivos...", [this, &run] { FNet.CopyPackage(run); }},
        {"Configurando archivo Config...", [this, &run] { FNet.Configure(run); }},
        {"Registrando servicio...",
         [this, &run] {
           FNet.Register(run);
           FNet.SwapTo64Bits(run);
         }},
        {"Iniciando servicio...",
         [this, &run] { run.StartService(FNet.ServiceName(), TInstallSteps::TServiceStart::Required); }},
    };
  });
}

}  // namespace qen
