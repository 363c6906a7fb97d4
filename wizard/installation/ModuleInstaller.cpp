#include "wizard/installation/ModuleInstaller.h"

#include <utility>

namespace qen {

void TModuleInstaller::RunSteps(const std::string& AInstallation, const std::string& AIdentifier, bool ANumbered,
                                const std::function<std::vector<TInstallStep>(TInstallRun& ARun)>& ASteps) {
  FPosition = 0;
  FCount = 0;
  TInstallRun run(AInstallation, AIdentifier, FCancel, ANumbered);
  run.SetOnStep([this](const std::string& AText, int APosition, int ACount) {
    FPosition = APosition;
    FCount = ACount;
    if (FOnStep) FOnStep(AText, APosition, ACount);
  });
  run.SetOnDetail(FOnDetail);
  run.SetOnCopyProgress(FOnCopyProgress);
  run.SetOnUndo(FOnUndo);
  run.SetOnUndoEnd(FOnUndoEnd);
  std::vector<TInstallStep> steps = ASteps(run);
  FCount = TInstallRun::CountedSteps(steps);
  run.Execute(std::move(steps));
}

}  // namespace qen
