// What every module's installer shares: the listeners its page sets, the
// cancel flag it is given, and the run (TInstallRun) its steps go through.
// A module's installer derives from it, builds its list of steps and hands
// it to RunSteps; the run counts them, tells them, journals every change and
// undoes them on a failure or a cancel.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "wizard/installation/InstallRun.h"

namespace qen {

class TModuleInstaller {
public:
  virtual ~TModuleInstaller() = default;

  // Hears each step as it opens, with its position among the run's steps
  // (inside the step: a listener that raises fails that step).
  void SetOnStep(TInstallRun::StepEvent AEvent) { FOnStep = std::move(AEvent); }
  // Hears what happens inside a step.
  void SetOnDetail(TInstallRun::TextEvent AEvent) { FOnDetail = std::move(AEvent); }
  // Hears a copy's progress: its files written, and whether it waits for
  // the disk (TInstallRun::SetOnCopyProgress).
  void SetOnCopyProgress(TInstallRun::CopyProgressEvent AEvent) { FOnCopyProgress = std::move(AEvent); }
  // Hears each change an undo puts back.
  void SetOnUndo(TInstallRun::TextEvent AEvent) { FOnUndo = std::move(AEvent); }
  // Hears what an undo could not put back and what it kept on purpose, once
  // it is over (TInstallRun::SetOnUndoEnd).
  void SetOnUndoEnd(TInstallRun::UndoEndEvent AEvent) { FOnUndoEnd = std::move(AEvent); }

  // How many steps the last run opened, and how many it has.
  int Position() const { return FPosition; }
  int StepCount() const { return FCount; }

protected:
  // ACancel (may be null) must outlive the object; once set, the run stops
  // and undoes what it did.
  explicit TModuleInstaller(const std::atomic<bool>* ACancel) : FCancel(ACancel) {}

  // Runs the steps ASteps makes for a new run of AInstallation ("del Punto
  // de Venta") for AIdentifier; ANumbered adds " (n de m)" to a failure.
  void RunSteps(const std::string& AInstallation, const std::string& AIdentifier, bool ANumbered,
                const std::function<std::vector<TInstallStep>(TInstallRun& ARun)>& ASteps);

  const std::atomic<bool>* CancelFlag() const { return FCancel; }

private:
  const std::atomic<bool>* FCancel;
  TInstallRun::StepEvent FOnStep;
  TInstallRun::TextEvent FOnDetail;
  TInstallRun::CopyProgressEvent FOnCopyProgress;
  TInstallRun::TextEvent FOnUndo;
  TInstallRun::UndoEndEvent FOnUndoEnd;
  int FPosition = 0;
  int FCount = 0;
};

}  // namespace qen
