// What the two ERP link installation pages share: the step and detail
// labels with their bars, and the download that shows its progress on the
// detail bar. Each page runs its own installer.
#pragma once

#include <QProgressBar>

#include <string>

#include "wizard/FormBase.h"
#include "wizard/installation/LinkNetService.h"

namespace qen {

class TFormLinkInstallPage : public TFormBase {
  Q_OBJECT
public:
  TFormLinkInstallPage(const char* AObjectName, QWidget* parent);

  // Main label shows the text, main bar moves one step, detail cleared.
  void SetStep(const std::string& AText);
  void SetDetail(const std::string& AText);

  QLabel* LabelMain = nullptr;
  QProgressBar* ProgressBarMain = nullptr;
  QLabel* LabelDetail = nullptr;
  QProgressBar* ProgressBarDetail = nullptr;

protected:
  // Both bars back to the start; the main bar counts ASteps.
  void ResetBars(int ASteps);
  // Fetches one distribution file through the main window, the detail bar
  // busy meanwhile and back to a normal bar after.
  TLinkNetService::DownloadEvent Downloader();
  // The detail bar as a busy animation, or back to a normal bar.
  void SetBusy(bool ABusy);
};

// "<program files>/QEN", where the link services' folders go.
std::string LinkBaseFolder();

}  // namespace qen
