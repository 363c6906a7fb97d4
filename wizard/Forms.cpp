#include "wizard/Forms.h"

#include <cstdlib>

#include "common/Globals.h"
#include "common/Logger.h"
#include "common/ui/UtilVcl.h"
#include "platform/win/SystemFolders.h"

#include "wizard/FormBase.h"
#include "wizard/FormInstallationDone.h"
#include "wizard/FormInstallationType.h"
#include "wizard/FormLicenseAgreement.h"
#include "wizard/FormLinkInstall.h"
#include "wizard/FormLinkParams.h"
#include "wizard/FormLinkQENInstall.h"
#include "wizard/FormLinkQENParams.h"
#include "wizard/FormLinkQENValidation.h"
#include "wizard/FormLinkValidation.h"
#include "wizard/FormLocalInstall.h"
#include "wizard/FormLocalParams.h"
#include "wizard/FormMain.h"
#include "wizard/FormPOSInstall.h"
#include "wizard/FormPOSParams.h"
#include "wizard/FormRemoteDataFiles.h"
#include "wizard/FormRemoteInstall.h"
#include "wizard/FormRemoteParams.h"
#include "wizard/FormSelecctionModules.h"
#include "wizard/FormSplashScreen.h"
#include "wizard/FormZiziZivovuDadirazInstall.h"
#include "wizard/FormZiziZivovuDadirazParams.h"
#include "wizard/installation/DatabaseConnectionCheck.h"
#include "wizard/Guard.h"

// The pictures and texts compiled into the wizard's static library must be
// registered by name before first use.
static void InitWizardResources() { Q_INIT_RESOURCE(wizard); }

namespace qen {

TFormMain* FormMain = nullptr;
TFormSplashScreen* FormSplashScreen = nullptr;
TFormLicenseAgreement* FormLicenseAgreement = nullptr;
TFormInstallationType* FormInstallationType = nullptr;
TFormSelecctionModules* FormSelecctionModules = nullptr;
TFormRemoteParams* FormRemoteParams = nullptr;
TFormRemoteInstall* FormRemoteInstall = nullptr;
TFormInstallationDone* FormInstallationDone = nullptr;
TFormLinkParams* FormLinkParams = nullptr;
TFormLinkValidation* FormLinkValidation = nullptr;
TFormLinkInstall* FormLinkInstall = nullptr;
TFormLinkQENParams* FormLinkQENParams = nullptr;
TFormLinkQENValidation* FormLinkQENValidation = nullptr;
TFormLinkQENInstall* FormLinkQENInstall = nullptr;
TFormLocalInstall* FormLocalInstall = nullptr;
TFormLocalParams* FormLocalParams = nullptr;
TFormPOSInstall* FormPOSInstall = nullptr;
TFormPOSParams* FormPOSParams = nullptr;
TFormRemoteDataFiles* FormRemoteDataFiles = nullptr;
TFormZiziZivovuDadirazParams* FormZiziZivovuDadirazParams = nullptr;
TFormZiziZivovuDadirazInstall* FormZiziZivovuDadirazInstall = nullptr;

namespace {

template <typename T>
T* Page() {
  auto* page = new T(FormMain);
  page->hide();
  return page;
}

}  // namespace

void CreateForms() {
  InitWizardResources();
  FormMain = new TFormMain();
  SetApplicationExceptionHandler([](std::exception_ptr e) {
    if (FormMain) FormMain->ApplicationEvents1Exception(e);
  });
  FormSplashScreen = Page<TFormSplashScreen>();
  FormLicenseAgreement = Page<TFormLicenseAgreement>();
  FormInstallationType = Page<TFormInstallationType>();
  FormSelecctionModules = Page<TFormSelecctionModules>();
  FormRemoteParams = Page<TFormRemoteParams>();
  FormRemoteInstall = Page<TFormRemoteInstall>();
  FormInstallationDone = Page<TFormInstallationDone>();
  FormLinkParams = Page<TFormLinkParams>();
  FormLinkValidation = Page<TFormLinkValidation>();
  FormLinkInstall = Page<TFormLinkInstall>();
  FormLinkQENParams = Page<TFormLinkQENParams>();
  FormLinkQENValidation = Page<TFormLinkQENValidation>();
  FormLinkQENInstall = Page<TFormLinkQENInstall>();
  FormLocalInstall = Page<TFormLocalInstall>();
  FormLocalParams = Page<TFormLocalParams>();
  FormPOSInstall = Page<TFormPOSInstall>();
  FormPOSParams = Page<TFormPOSParams>();
  FormRemoteDataFiles = Page<TFormRemoteDataFiles>();
  FormZiziZivovuDadirazParams = Page<TFormZiziZivovuDadirazParams>();
  FormZiziZivovuDadirazInstall = Page<TFormZiziZivovuDadirazInstall>();
}

bool StartForms() {
  // Every page finds its folders below the system root: a root that cannot
  // be used would stop the first page that looks for one.
  try {
    win::SystemRoot();
  } catch (const std::exception& e) {
    const std::string value = std::getenv("QEN_SYSTEM_ROOT") ? std::getenv("QEN_SYSTEM_ROOT") : "";
    const std::string message =
        "El instalador no puede iniciar: la variable de entorno QEN_SYSTEM_ROOT vale \"" + value +
        "\", una ruta relativa, y debe ser la ruta completa de una carpeta (empezar con /).\r\nCorríjala, o quítela "
        "para usar las carpetas del usuario, y abra de nuevo el instalador.";
    if (Logger) Logger->Log(message + "\r\n" + e.what(), llError);
    TUtilVcl::MsgDetailsDlg(message, e.what(), MB_ICONERROR, "");
    return false;
  }
  CreateForms();
  return true;
}

void FreeForms() {
  SetApplicationExceptionHandler(nullptr);
  delete FormMain;  // the pages are its children
  FormMain = nullptr;
  FormSplashScreen = nullptr;
  FormLicenseAgreement = nullptr;
  FormInstallationType = nullptr;
  FormSelecctionModules = nullptr;
  FormRemoteParams = nullptr;
  FormRemoteInstall = nullptr;
  FormInstallationDone = nullptr;
  FormLinkParams = nullptr;
  FormLinkValidation = nullptr;
  FormLinkInstall = nullptr;
  FormLinkQENParams = nullptr;
  FormLinkQENValidation = nullptr;
  FormLinkQENInstall = nullptr;
  FormLocalInstall = nullptr;
  FormLocalParams = nullptr;
  FormPOSInstall = nullptr;
  FormPOSParams = nullptr;
  FormRemoteDataFiles = nullptr;
  FormZiziZivovuDadirazParams = nullptr;
  FormZiziZivovuDadirazInstall = nullptr;
}

}  // namespace qen
