// The ZiziZivovu Dadiraz installation page: runs the module's installer
// (TZiziZivovuDadirazInstaller) with the values the prerequisites page
// handed it and shows its steps, then moves on to the next
// module. A failed installation leaves the page shown, the module still to
// install and only Cancel working.
#pragma once

#include <QProgressBar>

#include <string>

#include "wizard/FormBase.h"
#include "wizard/installation/InstallationTypeChecks.h"
#include "wizard/installation/ZiziZivovuDadirazInstaller.h"

namespace qen {

class TFormZiziZivovuDadirazInstall : public TFormBase {
  Q_OBJECT
public:
  explicit TFormZiziZivovuDadirazInstall(QWidget* parent = nullptr);

  void AfterShow() override;
  void StartInstall();
  // Main label shows the text, main bar moves one step, detail cleared.
  void SetStep(const std::string& AText);
  void SetDetail(const std::string& AText);
  // Writes the client's INI file from the values handed on.
  void WriteBackOfficeIni(const std::string& APath);

  // What the prerequisites page hands on before it shows this page.
  void SetParams(const TInstallationTarget& ATarget, const TZiziZivovuDadirazValues& AValues);
  // What the installer needs: the values handed on, and the desktop.
  TZiziZivovuDadirazSetup Setup() const;

  // The client's folder: the default local path + "/QEN/DaroDoveziVido/" +
  // identifier.
  static std::string ClientFolder(const TInstallationTarget& ATarget);
  static std::string ExecutablePath(const TInstallationTarget& ATarget);
  // Whether the client's executable exists for that identifier.
  static bool ExistBackOfficeFile(const TInstallationTarget& ATarget);

  QLabel* LabelMain = nullptr;
  QProgressBar* ProgressBarMain = nullptr;
  QLabel* LabelDetail = nullptr;
  QProgressBar* ProgressBarDetail = nullptr;

private:
  bool FHasParams = false;
  TInstallationTarget FTarget;
  TZiziZivovuDadirazValues FValues;
};

}  // namespace qen
