// The point of sale's installation page: it runs TPOSInstaller with the
// values its parameters page handed it, shows its steps and download progress, and
// moves on to the next module. A failed step leaves the page on the failed
// step's labels with only Cancel.
#pragma once

#include <string>

#include "wizard/InstallPage.h"
#include "wizard/installation/InstallationTypeChecks.h"
#include "wizard/installation/POSChecks.h"

namespace qen {

struct TPOSInstallParams;

class TFormPOSInstall : public TFormInstallPage {
  Q_OBJECT
public:
  explicit TFormPOSInstall(QWidget* parent = nullptr);

  void AfterShow() override;
  void StartInstall();

  // What the parameters page hands on before it shows this page.
  void SetParams(const TInstallationTarget& ATarget, const TPOSStationValues& AValues);
  // The installation's values: those handed on, and the desktop.
  TPOSInstallParams InstallParams() const;
  // The client's folder: the default local path + "/QEN/POS/" + identifier.
  static std::string ClientFolder(const TInstallationTarget& ATarget);
  // Whether the client's executable exists for that identifier.
  static bool ExistPOSFile(const TInstallationTarget& ATarget);

private:
  THandedParams<TPOSStationValues> FParams;
};

}  // namespace qen
