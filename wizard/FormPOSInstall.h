// The point of sale's installation page: it runs TPOSInstaller with the
// values of the earlier pages, shows its steps and download progress, and
// moves on to the next module. A failed step leaves the page on the failed
// step's labels with only Cancel.
#pragma once

#include <QProgressBar>

#include <string>

#include "wizard/FormBase.h"

namespace qen {

struct TPOSInstallParams;

class TFormPOSInstall : public TFormBase {
  Q_OBJECT
public:
  explicit TFormPOSInstall(QWidget* parent = nullptr);

  void AfterShow() override;
  void StartInstall();
  void SetStep(const std::string& AText);
  void SetDetail(const std::string& AText);

  // The installation's values, gathered from the earlier pages.
  static TPOSInstallParams InstallParams();
  // The client's folder: the default local path + "/QEN/POS/" + identifier.
  static std::string ClientFolder();
  static std::string ExecutablePath();
  // Whether the client's executable exists for the current identifier.
  static bool ExistPOSFile();

  QLabel* LabelMain = nullptr;
  QProgressBar* ProgressBarMain = nullptr;
  QLabel* LabelDetail = nullptr;
  QProgressBar* ProgressBarDetail = nullptr;
};

}  // namespace qen
