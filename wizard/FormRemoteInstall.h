// The central synchronisation engine's installation page: it runs
// TCentralEngineInstaller with the values of the installation-type page and
// the central engine's parameters pages, shows its steps, the downloads and
// the database creation's progress, and moves on to the next module. A
// failed step leaves the page on the failed step's labels with only Cancel,
// and the module still to install.
#pragma once

#include <QProgressBar>

#include <string>

#include "wizard/installation/CentralEngineInstaller.h"
#include "wizard/FormBase.h"

namespace qen {

class TFormRemoteInstall : public TFormBase {
  Q_OBJECT
public:
  explicit TFormRemoteInstall(QWidget* parent = nullptr);

  void AfterShow() override;
  void StartInstall();
  // Main label shows the text, main bar moves one step, detail cleared.
  void SetStep(const std::string& AText);
  void SetDetail(const std::string& AText);
  // The database creation's progress: at most one text a second while a
  // phase reports more than 1000 items.
  void CreateUpdateDataBaseProgress(int AMaximum, int APosition, const std::string& AText);

  // What the installer needs, gathered from the pages.
  static TCentralEngineSetup Setup();

  QLabel* LabelMain = nullptr;
  QProgressBar* ProgressBarMain = nullptr;
  QLabel* LabelDetail = nullptr;
  QProgressBar* ProgressBarDetail = nullptr;

private:
  TDatabaseProgressThrottle FThrottle;
};

}  // namespace qen
