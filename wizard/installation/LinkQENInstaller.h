// The ERP link for the ERPs other than Intelisis, apart from its page: only
// the .NET link service (TLinkNetService), configured for the chosen ERP,
// registered and started. No scripts, no INI file, no native service, no
// uninstall entry and no watch over the initial load.
//
// The steps run in a TInstallRun: a step that fails stops the run with a
// Spanish message naming the step, and what the run made is undone; a
// service that does not appear or does not start, and a failed swap to the
// 64-bit package, are such failures.
#pragma once

#include <functional>
#include <string>

#include "wizard/installation/LinkNetService.h"
#include "wizard/installation/ModuleInstaller.h"

namespace qen {

class TDistFiles;

class TLinkQENInstaller : public TModuleInstaller {
public:
  using DownloadEvent = TLinkNetService::DownloadEvent;

  // ASetup.Config names the chosen ERP and its database. AFiles and ACancel
  // (may be null) must outlive the object.
  TLinkQENInstaller(TLinkNetServiceSetup ASetup, TDistFiles& AFiles, const std::atomic<bool>* ACancel,
                    DownloadEvent ADownload);

  void Run();

  TLinkNetService& NetService() { return FNet; }

private:
  std::string FERPName;
  std::string FIdentifier;
  TLinkNetService FNet;
};

}  // namespace qen
