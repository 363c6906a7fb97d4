// The ERP link's installation page: runs TLinkInstaller with the values the
// link's validation page handed it and shows its steps, the
// scripts' busy bar and the initial load's progress, then moves on to the
// next module. A failed installation leaves the page on the failed step,
// the module still to install and only Cancel working.
#pragma once

#include "wizard/LinkInstallPage.h"
#include "wizard/installation/InstallationTypeChecks.h"
#include "wizard/installation/LinkChecks.h"
#include "wizard/installation/LinkInstaller.h"

namespace qen {

class TFormLinkInstall : public TFormLinkInstallPage {
  Q_OBJECT
public:
  explicit TFormLinkInstall(QWidget* parent = nullptr);

  void AfterShow() override;
  void StartInstall();

  // What the validation page hands on before it shows this page.
  void SetParams(const TInstallationTarget& ATarget, const TLinkParamsValues& AValues);
  // What the installer needs: the values handed on and the settings.
  TLinkInstallSetup Setup() const;

private:
  THandedParams<TLinkParamsValues> FParams;
};

}  // namespace qen
