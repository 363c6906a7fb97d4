#include "wizard/LinkInstallPage.h"

#include <QApplication>

#include "common/ui/UtilVcl.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/FormMain.h"
#include "wizard/Forms.h"

namespace qen {

TFormLinkInstallPage::TFormLinkInstallPage(const char* AObjectName, QWidget* parent) : TFormBase(parent) {
  setObjectName(QString::fromLatin1(AObjectName));
  LabelMain = AddLabel(QStringLiteral("LabelMain"), QStringLiteral("Instalando..."), 24, 120, 431, 17);
  ProgressBarMain = AddProgressBar(QStringLiteral("ProgressBarMain"), 24, 142, 431, 17);
  LabelDetail = AddLabel(QStringLiteral("LabelDetail"), QStringLiteral("..."), 24, 190, 431, 17);
  ProgressBarDetail = AddProgressBar(QStringLiteral("ProgressBarDetail"), 24, 212, 431, 17);
}

void TFormLinkInstallPage::SetStep(const std::string& AText) {
  ShowInstallStep(LabelMain, ProgressBarMain, LabelDetail, AText);
}

void TFormLinkInstallPage::SetDetail(const std::string& AText) {
  ShowInstallDetail(LabelDetail, AText);
}

void TFormLinkInstallPage::ResetBars(int ASteps) {
  ProgressBarMain->setRange(0, ASteps);
  ProgressBarMain->setValue(0);
  ProgressBarDetail->setRange(0, 100);
  ProgressBarDetail->setValue(0);
}

void TFormLinkInstallPage::SetBusy(bool ABusy) {
  if (ABusy) {
    ProgressBarDetail->setRange(0, 0);
  } else {
    ProgressBarDetail->setRange(0, 100);
    ProgressBarDetail->setValue(0);
  }
  QApplication::processEvents();
}

TLinkNetService::DownloadEvent TFormLinkInstallPage::Downloader() {
  return [this](TDistFile& file, bool unzipAll) {
    FormMain->DownloadDistFile(&file, ProgressBarDetail, unzipAll);
    SetBusy(false);
  };
}

std::string LinkBaseFolder() { return TUtilVcl::GetProgramFilesFolderPath() + "/QEN"; }

}  // namespace qen
