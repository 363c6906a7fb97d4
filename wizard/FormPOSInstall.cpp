#include "wizard/FormPOSInstall.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "common/ui/UtilVcl.h"
#include "core/Exception.h"
#include "platform/win/SystemFolders.h"
#include "wizard/installation/ClientPaths.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/FormMain.h"
#include "wizard/FormSelecctionModules.h"
#include "wizard/Forms.h"
#include "wizard/installation/POSInstaller.h"

namespace qen {

namespace {
const char* const kFolder = "POS";
}  // namespace

TFormPOSInstall::TFormPOSInstall(QWidget* parent)
    : TFormInstallPage("FormPOSInstall", TLayout::Compact, parent) {
  SetTitle(QString::fromUtf8("Instalación del Punto de Venta"));
  btnBack->setVisible(false);
  btnBack->setEnabled(false);
  btnNext->setVisible(false);
  btnNext->setEnabled(false);
}

void TFormPOSInstall::AfterShow() {
  TFormBase::AfterShow();
  RunInstallation([this] { StartInstall(); });
  FormSelecctionModules->CheckBoxPOS->setEnabled(false);
  FormMain->NextModuleToInstall();
}

void TFormPOSInstall::SetParams(const TInstallationTarget& ATarget, const TPOSStationValues& AValues) {
  FParams.Set(ATarget, AValues);
}

TPOSInstallParams TFormPOSInstall::InstallParams() const {
  TPOSInstallParams p;
  p.LocalPath = FParams.Target().LocalPath;
  p.Identifier = FParams.Target().Identifier;
  p.HostName = FParams.Values().HostName;
  p.Port = FParams.Values().Port;
  p.StoreID = FParams.Values().StoreID;
  p.Workstation = FParams.Values().Workstation;
  p.TicketPrinter = FParams.Values().TicketPrinter;
  p.DesktopFolder = TUtilVcl::GetSpecialFolderLocation(win::csidl::Desktop);
  return p;
}

void TFormPOSInstall::StartInstall() {
  if (!DistFiles) throw EInvalidOperation("No distribution-file table to install the point of sale from");
  TPOSInstaller installer(InstallParams(), *DistFiles, FormMain->CancelFlag(),
                          [this](TDistFile& file) { DownloadDistFile(file, FParams.Target().Downloads); });
  Listen(installer);
  installer.Run();
}

std::string TFormPOSInstall::ClientFolder(const TInstallationTarget& ATarget) {
  return qen::ClientFolder(ATarget.LocalPath, ATarget.Identifier, kFolder);
}

bool TFormPOSInstall::ExistPOSFile(const TInstallationTarget& ATarget) {
  return ClientExecutableExists(ATarget.LocalPath, ATarget.Identifier, kFolder, TPOSInstaller::ExecutableName);
}

}  // namespace qen
