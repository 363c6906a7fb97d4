#include "wizard/FormLinkQENInstall.h"

#include <QCheckBox>

#include "wizard/installation/DistFiles.h"
#include "wizard/FormMain.h"
#include "wizard/FormSelecctionModules.h"
#include "wizard/Forms.h"

namespace qen {

TFormLinkQENInstall::TFormLinkQENInstall(QWidget* parent) : TFormLinkInstallPage("FormLinkQENInstall", parent) {
  // Back and Next stay shown and do nothing.
}

void TFormLinkQENInstall::AfterShow() {
  TFormBase::AfterShow();
  RunInstallation([this] { StartInstall(); });
  FormSelecctionModules->CheckBoxLink->setEnabled(false);
  FormMain->NextModuleToInstall();
}

void TFormLinkQENInstall::SetParams(const TInstallationTarget& ATarget, const TLinkQENParamsValues& AValues) {
  FParams.Set(ATarget, AValues);
}

TLinkNetServiceSetup TFormLinkQENInstall::Setup() const {
  TLinkNetServiceSetup setup;
  setup.Base = LinkBaseFolder();
  setup.Identifier = FParams.Target().Identifier;
  setup.Config = {FParams.Values().ERPName, FParams.Values().Server, FParams.Values().Database, FParams.Values().User, FParams.Values().Password};
  setup.UnderscoreDots = true;
  return setup;
}

void TFormLinkQENInstall::StartInstall() {
  if (!DistFiles) throw EInvalidOperation("No distribution-file table to install the ERP link from");
  TLinkQENInstaller installer(Setup(), *DistFiles, FormMain->CancelFlag(), Downloader(FParams.Target().Downloads));
  Listen(installer);
  installer.Run();
}

}  // namespace qen
