// The store server's installation page: it runs TStoreServerInstaller with
// the values its parameters page handed it, the initial load on a worker whose
// progress shows in the detail label, detail bar and error label, and moves
// on to the next module. A failed step leaves the page on the failed step's
// labels with only Cancel.
#pragma once

#include <string>

#include "wizard/InstallPage.h"
#include "wizard/installation/InstallationTypeChecks.h"
#include "wizard/installation/LocalParamsChecks.h"
#include "wizard/installation/StoreServerInstaller.h"

namespace qen {

class TFormLocalInstall : public TFormInstallPage {
  Q_OBJECT
public:
  explicit TFormLocalInstall(QWidget* parent = nullptr);
  ~TFormLocalInstall() override;

  void AfterShow() override;
  void StartInstall();
  void SetError(const std::string& AText);

  // What the parameters page hands on before it shows this page.
  void SetParams(const TInstallationTarget& ATarget, const TLocalParamsValues& AValues);
  // The installation's values: those handed on, and this machine's folders
  // and settings.
  TStoreServerInstallParams InstallParams() const;
  // The service folder of an identifier.
  static std::string ServiceFolder(const std::string& AIdentifier);

  // The load the page runs: TStoreDatabaseLoad unless a test gives its own.
  void SetLoad(TStoreServerInstaller::LoadEvent ALoad) { FLoad = std::move(ALoad); }
  // What the load receives; RunInstallDatabase runs it on the worker.
  void InstallDatabase(const TStoreDatabaseLoadParams& AParams);
  void RunInstallDatabase(const TStoreDatabaseLoadParams& AParams);

  // The registration UUID of the last installation.
  std::string FRegister;

  QLabel* LabelError = nullptr;

private:
  class TLoadView;
  TLoadView* FView = nullptr;
  THandedParams<TLocalParamsValues> FParams;
  TStoreServerInstaller::LoadEvent FLoad = TStoreServerInstaller::DefaultLoad;
};

}  // namespace qen
