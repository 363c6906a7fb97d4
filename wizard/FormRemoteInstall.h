// The central synchronisation engine's installation page: it runs
// TCentralEngineInstaller with the values the central engine's parameters
// page handed it, shows its steps, the downloads and
// the database creation's progress, and moves on to the next module. A
// failed step leaves the page on the failed step's labels with only Cancel,
// and the module still to install.
#pragma once

#include <string>

#include "wizard/installation/CentralEngineInstaller.h"
#include "wizard/InstallPage.h"
#include "wizard/installation/InstallationTypeChecks.h"
#include "wizard/installation/RemoteParamsChecks.h"

namespace qen {

class TFormRemoteInstall : public TFormInstallPage {
  Q_OBJECT
public:
  explicit TFormRemoteInstall(QWidget* parent = nullptr);

  void AfterShow() override;
  void StartInstall();
  // The database creation's progress: at most one text a second while a
  // phase reports more than 1000 items.
  void CreateUpdateDataBaseProgress(int AMaximum, int APosition, const std::string& AText);

  // What the parameters page hands on before it goes on to the data files.
  void SetParams(const TInstallationTarget& ATarget, const TRemoteParamsValues& AValues);
  // What the installer needs: the values handed on and the wizard's folders.
  TCentralEngineSetup Setup() const;

private:
  TDatabaseProgressThrottle FThrottle;
  THandedParams<TRemoteParamsValues> FParams;
};

}  // namespace qen
