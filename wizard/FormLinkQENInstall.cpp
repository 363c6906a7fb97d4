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
  FTarget = ATarget;
  FValues = AValues;
  FHasParams = true;
}

TLinkNetServiceSetup TFormLinkQENInstall::Setup() const {
  if (!FHasParams) throw EInvalidOperation("The ERP link's installation page was shown without its values");
  TLinkNetServiceSetup setup;
  setup.Base = LinkBaseFolder();
  setup.Identifier = FTarget.Identifier;
  setup.Config = {FValues.ERPName, FValues.Server, FValues.Database, FValues.User, FValues.Password};
  setup.UnderscoreDots = true;
  return setup;
}

std::string TFormLinkQENInstall::ConfigureLinkServiceConfig(const std::string& AFileName) {
  return qen::ConfigureLinkServiceConfig(AFileName, Setup().Config);
}

void TFormLinkQENInstall::StartInstall() {
  if (!DistFiles) throw EInvalidOperation("No distribution-file table to install the ERP link from");
  ResetBars(TLinkQENInstaller::StepCount);
  TLinkQENInstaller installer(Setup(), *DistFiles, FormMain->Steps(), Downloader());
  installer.SetOnStep([this](const std::string& text) { SetStep(text); });
  installer.SetOnDetail([this](const std::string& text) { SetDetail(text); });
  installer.Run();
}

}  // namespace qen
