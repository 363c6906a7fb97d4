#include "wizard/LinkInstallPage.h"

#include "common/ui/UtilVcl.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/FormMain.h"
#include "wizard/Forms.h"

namespace qen {

TFormLinkInstallPage::TFormLinkInstallPage(const char* AObjectName, QWidget* parent)
    : TFormInstallPage(AObjectName, TLayout::Spaced, parent) {}

TLinkNetService::DownloadEvent TFormLinkInstallPage::Downloader() {
  return [this](TDistFile& file, bool unzipAll) {
    FormMain->DownloadDistFile(&file, ProgressBarDetail, unzipAll);
    SetBusy(false);
  };
}

std::string LinkBaseFolder() { return TUtilVcl::GetProgramFilesFolderPath() + "/QEN"; }

}  // namespace qen
