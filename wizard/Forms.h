// The wizard's forms: created once at start, in a fixed order, each held in
// a global named after its form, and alive until the program ends. Pages
// show each other through these globals; a page hands another plain values
// (SetParams, Values, Target) and never reads another page's controls.
#pragma once

namespace qen {

class TFormMain;
class TFormBase;
class TFormSplashScreen;
class TFormLicenseAgreement;
class TFormInstallationType;
class TFormSelecctionModules;
class TFormInstallationDone;
class TFormRemoteParams;
class TFormRemoteDataFiles;
class TFormRemoteInstall;
class TFormLocalParams;
class TFormLocalInstall;
class TFormPOSParams;
class TFormPOSInstall;
class TFormZiziZivovuDadirazInstall;
class TFormZiziZivovuDadirazParams;
class TFormLinkValidation;
class TFormLinkParams;
class TFormLinkInstall;
class TFormLinkQENParams;
class TFormLinkQENValidation;
class TFormLinkQENInstall;

extern TFormMain* FormMain;
extern TFormSplashScreen* FormSplashScreen;
extern TFormLicenseAgreement* FormLicenseAgreement;
extern TFormInstallationType* FormInstallationType;
extern TFormSelecctionModules* FormSelecctionModules;
extern TFormRemoteParams* FormRemoteParams;
extern TFormRemoteInstall* FormRemoteInstall;
extern TFormInstallationDone* FormInstallationDone;
extern TFormLinkParams* FormLinkParams;
extern TFormLinkValidation* FormLinkValidation;
extern TFormLinkInstall* FormLinkInstall;
extern TFormLinkQENParams* FormLinkQENParams;
extern TFormLinkQENValidation* FormLinkQENValidation;
extern TFormLinkQENInstall* FormLinkQENInstall;
extern TFormLocalInstall* FormLocalInstall;
extern TFormLocalParams* FormLocalParams;
extern TFormPOSInstall* FormPOSInstall;
extern TFormPOSParams* FormPOSParams;
extern TFormRemoteDataFiles* FormRemoteDataFiles;
extern TFormZiziZivovuDadirazParams* FormZiziZivovuDadirazParams;
extern TFormZiziZivovuDadirazInstall* FormZiziZivovuDadirazInstall;

// Creates the 21 forms in their order (the main window first) and installs
// the main window's exception handler.
void CreateForms();
// The wizard's start: CreateForms, once the settings every page depends on
// hold. A system root (QEN_SYSTEM_ROOT) that is not an absolute path is
// said in an error box, in Spanish with the system's words as its details,
// and nothing is created: the answer is false and the program ends.
bool StartForms();
// Destroys them (the pages are children of the main window).
void FreeForms();

}  // namespace qen
