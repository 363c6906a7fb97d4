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

namespace qen {

class TDistFiles;
class TInstallSteps;

class TLinkQENInstaller {
public:
  using DownloadEvent = TLinkNetService::DownloadEvent;
  using TextEvent = std::function<void(const std::string& AText)>;

  static constexpr int StepCount = 6;

  // ASetup.Config names the chosen ERP and its database. AFiles and ASteps
  // must outlive the object.
  TLinkQENInstaller(TLinkNetServiceSetup ASetup, TDistFiles& AFiles, TInstallSteps& ASteps, DownloadEvent ADownload);

  void SetOnStep(TextEvent AEvent) { FOnStep = std::move(AEvent); }
  void SetOnDetail(TextEvent AEvent) { FOnDetail = std::move(AEvent); }

  void Run();

  TLinkNetService& NetService() { return FNet; }
  int Position() const { return FPosition; }

private:
  std::string FERPName;
  TLinkNetService FNet;
  TInstallSteps& FSteps;
  TextEvent FOnStep;
  TextEvent FOnDetail;
  int FPosition = 0;
};

}  // namespace qen
