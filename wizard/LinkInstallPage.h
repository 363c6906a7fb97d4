// What the two ERP link installation pages share besides the installation
// page's labels and bars: the download that shows its progress on the
// detail bar. Each page runs its own installer.
#pragma once

#include <string>

#include "wizard/InstallPage.h"
#include "wizard/installation/LinkNetService.h"

namespace qen {

class TFormLinkInstallPage : public TFormInstallPage {
  Q_OBJECT
public:
  TFormLinkInstallPage(const char* AObjectName, QWidget* parent);

protected:
  // The installer's download from AFrom (TFormInstallPage::DownloadDistFile).
  TLinkNetService::DownloadEvent Downloader(const TDownloadChoice& AFrom);
};

// "<program files>/QEN", where the link services' folders go.
std::string LinkBaseFolder();

}  // namespace qen
