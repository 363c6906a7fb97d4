#include "wizard/LinkInstallPage.h"

#include "common/ui/UtilVcl.h"

namespace qen {

TFormLinkInstallPage::TFormLinkInstallPage(const char* AObjectName, QWidget* parent)
    : TFormInstallPage(AObjectName, TLayout::Spaced, parent) {}

TLinkNetService::DownloadEvent TFormLinkInstallPage::Downloader(const TDownloadChoice& AFrom) {
  return [this, AFrom](TDistFile& file, bool unzipAll) { DownloadDistFile(file, AFrom, unzipAll); };
}

std::string LinkBaseFolder() { return TUtilVcl::GetProgramFilesFolderPath() + "/QEN"; }

}  // namespace qen
