// The ERP link's installation page: runs TLinkInstaller with the values of
// the link's parameters and validation pages and shows its steps, the
// scripts' busy bar and the initial load's progress, then moves on to the
// next module. A failed installation leaves the page on the failed step,
// the module still to install and only Cancel working.
#pragma once

#include "wizard/LinkInstallPage.h"
#include "wizard/installation/LinkInstaller.h"

namespace qen {

class TFormLinkInstall : public TFormLinkInstallPage {
  Q_OBJECT
public:
  explicit TFormLinkInstall(QWidget* parent = nullptr);

  void AfterShow() override;
  void StartInstall();

  // What the installer needs, gathered from the pages and the settings.
  static TLinkInstallSetup Setup();
};

// The text of a choice of the validation page (its "ComboBoxEmpresa" or
// "ComboBoxVersion"); empty when the page has no such box.
std::string LinkValidationChoice(const char* AObjectName);

}  // namespace qen
