// The ZiziZivovu Dadiraz installation page: runs the module's installer
// (TZiziZivovuDadirazInstaller) with the values the prerequisites page
// handed it and shows its steps, then moves on to the next
// module. A failed installation leaves the page shown, the module still to
// install and only Cancel working.
#pragma once

#include <string>

#include "wizard/InstallPage.h"
#include "wizard/installation/InstallationTypeChecks.h"
#include "wizard/installation/ZiziZivovuDadirazInstaller.h"

namespace qen {

class TFormZiziZivovuDadirazInstall : public TFormInstallPage {
  Q_OBJECT
public:
  explicit TFormZiziZivovuDadirazInstall(QWidget* parent = nullptr);

  void AfterShow() override;
  void StartInstall();
  // What the prerequisites page hands on before it shows this page.
  void SetParams(const TInstallationTarget& ATarget, const TZiziZivovuDadirazValues& AValues);
  // What the installer needs: the values handed on, and the desktop.
  TZiziZivovuDadirazSetup Setup() const;

  // The client's folder: the default local path + "/QEN/DaroDoveziVido/" +
  // identifier.
  static std::string ClientFolder(const TInstallationTarget& ATarget);
  // Whether the client's executable exists for that identifier.
  static bool ExistBackOfficeFile(const TInstallationTarget& ATarget);

private:
  THandedParams<TZiziZivovuDadirazValues> FParams;
};

}  // namespace qen
