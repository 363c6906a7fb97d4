#include "wizard/FormLinkInstall.h"

#include <QCheckBox>
#include <QComboBox>

#include <algorithm>

#include "wizard/installation/DistFiles.h"
#include "wizard/FormMain.h"
#include "wizard/FormSelecctionModules.h"
#include "wizard/Forms.h"

namespace qen {

TFormLinkInstall::TFormLinkInstall(QWidget* parent) : TFormLinkInstallPage("FormLinkInstall", parent) {
  SetTitle(QString::fromUtf8("Instalación del Enlace QEN - Intelisis"));
  btnBack->setVisible(false);
  btnBack->setEnabled(false);
  btnNext->setVisible(false);
  btnNext->setEnabled(false);
}

void TFormLinkInstall::AfterShow() {
  TFormBase::AfterShow();
  RunInstallation([this] { StartInstall(); });
  FormSelecctionModules->CheckBoxLink->setEnabled(false);
  FormMain->NextModuleToInstall();
}

void TFormLinkInstall::SetParams(const TInstallationTarget& ATarget, const TLinkParamsValues& AValues) {
  FParams.Set(ATarget, AValues);
}

TLinkInstallSetup TFormLinkInstall::Setup() const {
  TLinkInstallSetup setup;
  setup.Base = LinkBaseFolder();
  setup.Identifier = FParams.Target().Identifier;
  setup.Database = FParams.Values().Database;
  setup.RemoteHost = FParams.Values().RemoteHost;
  setup.RemotePort = FParams.Values().RemotePort;
  setup.Company = FParams.Values().Company;
  setup.Version = FParams.Values().Version;
  setup.AccessToken = FParams.Values().AccessToken;
  setup.Now = Now();
  return setup;
}

void TFormLinkInstall::StartInstall() {
  if (!DistFiles) throw EInvalidOperation("No distribution-file table to install the ERP link from");
  TLinkInstaller installer(Setup(), *DistFiles, FormMain->CancelFlag(), Downloader(FParams.Target().Downloads));
  Listen(installer);
  installer.SetOnBusy([this](bool busy) { SetBusy(busy); });
  installer.SetOnLoadProgress([this](int max, int position, const std::string& process) {
    // A load of no counted process is through at once: a full bar, not
    // the busy one a range of 0..0 would give.
    ProgressBarDetail->setRange(0, std::max(max, 1));
    ProgressBarDetail->setValue(max > 0 ? position : 1);
    SetDetail(process);
  });
  installer.Run();
}

}  // namespace qen
