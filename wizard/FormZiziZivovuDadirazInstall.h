// The ZiziZivovu Dadiraz installation page: runs the module's installer
// (TZiziZivovuDadirazInstaller) with the values of the prerequisites and
// installation-type pages and shows its steps, then moves on to the next
// module. A failed installation leaves the page shown, the module still to
// install and only Cancel working.
#pragma once

#include <QProgressBar>

#include <string>

#include "wizard/FormBase.h"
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
  // Writes the client's INI file from the prerequisites page's boxes.
  void WriteBackOfficeIni(const std::string& APath);

  // What the installer needs, gathered from the pages.
  static TZiziZivovuDadirazSetup Setup();

  // The client's folder: the default local path + "/QEN/DaroDoveziVido/" +
  // identifier.
  static std::string ClientFolder();
  static std::string ExecutablePath();
  // Whether the client's executable exists for the current identifier.
  static bool ExistBackOfficeFile();

  QLabel* LabelMain = nullptr;
  QProgressBar* ProgressBarMain = nullptr;
  QLabel* LabelDetail = nullptr;
  QProgressBar* ProgressBarDetail = nullptr;
};

}  // namespace qen
