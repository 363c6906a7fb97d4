// The installation page of the link for the ERPs other than Intelisis: runs
// TLinkQENInstaller with the ERP and database of its parameters page, shows
// its steps, and moves on to the next module. A failed installation leaves
// the page on the failed step and the module still to install.
#pragma once

#include "wizard/LinkInstallPage.h"
#include "wizard/installation/InstallationTypeChecks.h"
#include "wizard/installation/LinkChecks.h"
#include "wizard/installation/LinkQENInstaller.h"

namespace qen {

class TFormLinkQENInstall : public TFormLinkInstallPage {
  Q_OBJECT
public:
  explicit TFormLinkQENInstall(QWidget* parent = nullptr);

  void AfterShow() override;
  void StartInstall();

  // What the parameters page hands on before it shows this page.
  void SetParams(const TInstallationTarget& ATarget, const TLinkQENParamsValues& AValues);
  // What the installer needs: the values handed on.
  TLinkNetServiceSetup Setup() const;

private:
  THandedParams<TLinkQENParamsValues> FParams;
};

}  // namespace qen
