#include "wizard/FormZiziZivovuDadirazInstall.h"

#include <QApplication>

#include "common/ui/UtilVcl.h"
#include "core/Exception.h"
#include "platform/win/SystemFolders.h"
#include "wizard/installation/ClientPaths.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/FormMain.h"
#include "wizard/FormSelecctionModules.h"
#include "wizard/Forms.h"

namespace qen {

namespace {
const char* const kFolder = "DaroDoveziVido";
const char* const kExecutable = "Qen.BackOffice.exe";
}  // namespace

TFormZiziZivovuDadirazInstall::TFormZiziZivovuDadirazInstall(QWidget* parent)
    : TFormInstallPage("FormZiziZivovuDadirazInstall", TLayout::Spaced, parent) {
  SetTitle(QString::fromUtf8("Instalación de ZiziZivovu Dadiraz"));
  // Next stays disabled; Back is shown but does nothing.
  btnNext->setEnabled(false);
}

void TFormZiziZivovuDadirazInstall::AfterShow() {
  TFormBase::AfterShow();
  RunInstallation([this] { StartInstall(); });
  FormSelecctionModules->CheckBoxZiziZivovuDadiraz->setEnabled(false);
  FormMain->NextModuleToInstall();
}

void TFormZiziZivovuDadirazInstall::SetParams(const TInstallationTarget& ATarget,
                                              const TZiziZivovuDadirazValues& AValues) {
  FParams.Set(ATarget, AValues);
}

TZiziZivovuDadirazSetup TFormZiziZivovuDadirazInstall::Setup() const {
  TZiziZivovuDadirazSetup setup;
  setup.LocalPath = FParams.Target().LocalPath;
  setup.Identifier = FParams.Target().Identifier;
  setup.InstallationName = DaroDoveziVidoInstallationNameOf(FParams.Target().Identifier);
  setup.DesktopFolder = TUtilVcl::GetSpecialFolderLocation(win::csidl::DesktopDirectory);
  setup.Values = FParams.Values();
  return setup;
}

void TFormZiziZivovuDadirazInstall::StartInstall() {
  TZiziZivovuDadirazInstaller installer(Setup(), *DistFiles, FormMain->CancelFlag(),
                                       [this](TDistFile& file) { DownloadDistFile(file, FParams.Target().Downloads); });
  Listen(installer);
  installer.Run();
}

std::string TFormZiziZivovuDadirazInstall::ClientFolder(const TInstallationTarget& ATarget) {
  return qen::ClientFolder(ATarget.LocalPath, ATarget.Identifier, kFolder);
}

bool TFormZiziZivovuDadirazInstall::ExistBackOfficeFile(const TInstallationTarget& ATarget) {
  return ClientExecutableExists(ATarget.LocalPath, ATarget.Identifier, kFolder, kExecutable);
}

}  // namespace qen
