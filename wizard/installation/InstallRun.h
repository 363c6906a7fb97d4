// One run of a module's installation, the shape every module's installer
// shares: its ordered steps with their progress (the step count, each step's
// text, the details inside a step), and the journal of what the run created
// or changed on this machine. A run that fails or is cancelled undoes the
// journal in reverse order, so the machine is left as the run found it:
// folders and files it created are removed, files it replaced get their old
// copy back, INI files it wrote are removed or put back, services it
// registered are stopped and removed, services it started are stopped,
// uninstall entries are removed or put back, databases it created are
// dropped. What existed before the run is kept as it was.
//
// Each module's installer keeps only what is its own (its files, its INI
// values, its database work) and does every change through the run's
// journaled operations below, or records its own undo with Journal.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "wizard/installation/InstallSteps.h"

namespace qen {

class TInstallRun {
public:
  using TextEvent = std::function<void(const std::string& AText)>;

  // AInstallation names the module inside the step-failure message ("del
  // Punto de Venta"); ANumbered adds " (n de m)" with AStepCount to it.
  // ASteps must outlive the object.
  TInstallRun(TInstallSteps& ASteps, std::string AInstallation, int AStepCount, bool ANumbered);
  // A run left without Execute's end undoes its journal.
  ~TInstallRun();
  TInstallRun(const TInstallRun&) = delete;
  TInstallRun& operator=(const TInstallRun&) = delete;

  // Hears each step as it opens (inside the step: a listener that raises
  // fails that step), and the details inside a step.
  void SetOnStep(TextEvent AEvent) { FOnStep = std::move(AEvent); }
  void SetOnDetail(TextEvent AEvent) { FOnDetail = std::move(AEvent); }

  // Runs the installation ABody. On success the journal is dropped; on any
  // failure, the silent abort included, the journal is undone and the
  // failure goes on. What could not be put back is appended to its message
  // (" No se pudo deshacer: ...") and logged.
  void Execute(const std::function<void()>& ABody);

  // One step: counted, told to the listener, and a failure becomes
  // "La instalación <installation> se detuvo en el paso "<text>"...".
  void Step(const std::string& AText, const std::function<void()>& AWork);
  // Work named like a step in a failure, but neither counted nor told.
  void Guard(const std::string& AText, const std::function<void()>& AWork);
  void Detail(const std::string& AText);
  // How many steps have opened so far.
  int Position() const { return FPosition; }
  TInstallSteps& Steps() { return FSteps; }

  // --- Journaled operations (TInstallSteps underneath) ------------------
  // The missing folders of APath are recorded as created.
  void CreateDirectory(const std::string& APath);
  // A file that was there is kept aside to be put back; a new one is
  // recorded as created.
  void CopyFile(const std::string& ASourcePathFile, const std::string& ATargetPathFile);
  // As CopyFile for every file and folder of the tree.
  void CopyDirectory(const std::string& ASourcePath, const std::string& ATargetPath);
  void WriteIniValues(const std::string& APath, const std::vector<TIniValue>& AValues);
  void WriteIniConnection(const std::string& APath, const TIniConnection& AConnection);
  // Has the executable register itself and requires the service AServiceName
  // to appear; a service that was not registered before is recorded.
  void RegisterService(const std::string& AExecutable, const std::string& AServiceName);
  void RegisterServiceUnix(const std::string& AExecutable, const std::string& AIdentifier,
                           const std::string& AServiceName);
  // Starts the service (TInstallSteps::StartService); a service that was
  // not running before is stopped again by the undo.
  bool StartService(const std::string& AServiceName);
  // The same for a service the installation needs
  // (TInstallSteps::TServiceStart::Required): one that does not run raises
  // the explanation of TInstallSteps::StartService.
  void StartService(const std::string& AServiceName, TInstallSteps::TServiceStart AStart);
  // Writes the uninstall entry and reads it back; an entry that was there
  // before gets its values back on undo.
  void RegisterInstalation(const std::string& AName, const std::string& ADisplayName, const std::string& AFilePath);
  // The launcher file the shortcut is written as is journaled like a file.
  void CreateShortCut(const std::string& AFileName, const std::string& ALinkPath);
  // Records a file about to be written, replaced or deleted by other means.
  void RecordFile(const std::string& APath);
  // The same for an INI file (its writes leave no lock file beside it).
  void RecordIniFile(const std::string& APath);

  // Records an undo of the installer's own (a database it created). AWhat
  // names it in Spanish for the message when the undo fails.
  void Journal(const std::string& AWhat, std::function<void()> AUndo);

  // Undoes the journal now, in reverse order; answers what could not be put
  // back (empty when everything was). The journal is empty afterwards.
  std::vector<std::string> Undo();

private:
  struct TEntry {
    std::string What;
    std::function<void()> Undo;
  };
  std::string Backup(const std::string& APath);
  void RecordMissingFolders(const std::string& APath);
  // A service not registered (not running) before is removed (stopped) by
  // the undo.
  void RecordServiceRegistration(const std::string& AServiceName);
  void RecordServiceStart(const std::string& AServiceName);
  void DropBackups() noexcept;

  TInstallSteps& FSteps;
  std::string FInstallation;
  int FStepCount;
  bool FNumbered;
  int FPosition = 0;
  TextEvent FOnStep;
  TextEvent FOnDetail;
  std::vector<TEntry> FJournal;
  std::string FBackupFolder;
  int FBackups = 0;
};

// Stops the service when it runs: its process group gets SIGTERM, then,
// after Waits().ServiceStopDeadline, SIGKILL. Raises when it still runs.
void StopInstalledService(const std::string& AServiceName);
// Stops the service and removes it from the service table.
void RemoveInstalledService(const std::string& AServiceName);

}  // namespace qen
