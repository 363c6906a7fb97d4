// One run of a module's installation, the shape every module's installer
// shares: its ordered steps with their progress (the step count, each step's
// text and position, the details inside a step), and the journal of what the
// run created or changed on this machine (TInstallJournal), written to the
// disk before each change is made. A run that fails or is cancelled undoes
// the journal in reverse order, so the machine is left as the run found it:
// folders and files it created are removed, files it replaced get their old
// copy back, INI files it wrote are removed or put back, services it
// registered are stopped and removed, services it started are stopped,
// uninstall entries are removed or put back, databases it created are
// dropped, folders it moved aside come back. What existed before the run is
// kept as it was. A run that is cut off by force (the wizard killed, the
// power lost) leaves its journal, which the next wizard undoes the same way.
//
// Each module's installer keeps only what is its own (its files, its INI
// values, its database work) and makes every change of the machine through
// the run's journaled operations below: it never writes around the run.
//
// A copy (CopyFile, CopyFiles, CopyDirectory) can take minutes, and each
// of its flushes to a slow disk seconds: run on the window's thread, its
// journaling, its kept copies, the copy itself and its flushes run on a
// worker while that thread waits and keeps the window answering, so a
// cancel is asked at once and stops the copy at its next file. The run's
// own undo, whose notes are flushed too, runs on a worker the same way
// while the window answers. The run is the worker's alone meanwhile: the
// window's thread only waits, and what it answers to (the page's
// listeners, the close question) never calls the run.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "wizard/installation/InstallJournal.h"
#include "wizard/installation/InstallSteps.h"

namespace qen {

// The most paths and names a run remembers as recorded (TInstallRun): what
// it holds does not grow with a module's files.
inline constexpr size_t kRecordedKeys = kCopyBatchFiles;

// What a copy tells besides its files: how many of them are written, of
// how many (TInstallSteps::SetOnProgress), and whether it waits for the
// disk to finish writing (a flush: core/DiskFlush.h).
struct TCopyProgress {
  size_t Done = 0;
  size_t Total = 0;
  bool DiskWait = false;
};

// One step of a run.
struct TInstallStep {
  std::string Text;
  std::function<void()> Work;
  // A guard is named in a failure like a step, but neither counted nor
  // told (connecting to a database before the steps that use it).
  bool Guard = false;
};

class TInstallRun {
public:
  using TextEvent = std::function<void(const std::string& AText)>;
  using CopyProgressEvent = std::function<void(const TCopyProgress& AProgress)>;
  // A step opens: its text and its position (from 1) among ACount steps.
  using StepEvent = std::function<void(const std::string& AText, int APosition, int ACount)>;

  // AInstallation names the module inside the messages ("del Punto de
  // Venta"), AIdentifier the installation; ANumbered adds " (n de m)" to a
  // step's failure. ACancel (may be null) must outlive the object: once it
  // is set, the run stops with the silent EAbort at its next step or within
  // about a second of any wait, and undoes what it did.
  TInstallRun(std::string AInstallation, std::string AIdentifier, const std::atomic<bool>* ACancel, bool ANumbered);
  ~TInstallRun();
  TInstallRun(const TInstallRun&) = delete;
  TInstallRun& operator=(const TInstallRun&) = delete;

  // Hears each step as it opens (inside the step: a listener that raises
  // fails that step), the details inside a step, a copy's progress, and
  // what an undo puts back. All are heard on the thread that runs Execute:
  // what a copy's or an undo's worker tells reaches the listener there, in
  // order, the latest at a time (one told while the one before still waits
  // for that thread replaces it), all before the worker's work returns;
  // what the listener raises for one of them is dropped.
  void SetOnStep(StepEvent AEvent) { FOnStep = std::move(AEvent); }
  void SetOnDetail(TextEvent AEvent) { FOnDetail = std::move(AEvent); }
  void SetOnCopyProgress(CopyProgressEvent AEvent) { FOnCopyProgress = std::move(AEvent); }
  void SetOnUndo(TextEvent AEvent) { FOnUndo = std::move(AEvent); }
  // Hears, once an undo is over, what it could not put back (" No se pudo
  // deshacer: ...", and what it put back but not whole: " No se pudo
  // devolver del todo: ...") and what it kept on purpose (" Se conservó a
  // propósito ..."), each empty when there was none; not told when both are.
  using UndoEndEvent = std::function<void(const std::string& ALeft, const std::string& AKept)>;
  void SetOnUndoEnd(UndoEndEvent AEvent) { FOnUndoEnd = std::move(AEvent); }

  // Runs the steps in order. On success the journal is removed; on any
  // failure, the silent abort included, the journal is undone and the
  // failure goes on. What could not be put back is appended to its message
  // (" No se pudo deshacer: ...") and logged, and stays in the journal for
  // the next try. The steps are let go before the undo, so that what
  // they hold (a connection to the database the undo drops) is closed.
  // On the window's thread while the window answers (a message pump is
  // set: common/BackgroundExecution.h), the undo runs on a worker (above);
  // anywhere else right here, its listener hearing each change as it
  // starts.
  void Execute(std::vector<TInstallStep> ASteps);
  // How many of ASteps a run counts and tells (guards are not).
  static int CountedSteps(const std::vector<TInstallStep>& ASteps);

  void Detail(const std::string& AText);
  // How many steps have opened so far, and how many the run has.
  int Position() const { return FPosition; }
  int Count() const { return FCount; }
  // Raises the silent EAbort once the cancel flag is set.
  void CheckCancel() const;
  const std::atomic<bool>* CancelFlag() const { return FCancel; }

  // --- Journaled operations (TInstallSteps underneath) ------------------
  // The missing folders of APath are recorded as created.
  void CreateDirectory(const std::string& APath);
  // A file that was there is kept aside to be put back; a new one is
  // recorded as created.
  void CopyFile(const std::string& ASourcePathFile, const std::string& ATargetPathFile);
  // As CopyFile for every file of the list, journaled with one write to
  // the disk (the files that were there kept together) and copied together
  // (TInstallSteps::CopyFiles). On the window's thread it runs on a worker
  // (above); what it raises comes back as it was raised.
  void CopyFiles(const std::vector<TFileCopy>& AFiles);
  // As CopyFiles for every file and folder of the tree.
  void CopyDirectory(const std::string& ASourcePath, const std::string& ATargetPath);
  // Removes a file; one that was there comes back on undo.
  void DeleteFile(const std::string& APath);
  // Runs AWrite, which writes, replaces or removes the file APath by means
  // of its own, after the file was recorded as CopyFile records it.
  void ChangeFile(const std::string& APath, const std::function<void()>& AWrite);
  // Moves the folder AFrom aside to ATo (a new path on the same file
  // system) until the run ends: the end removes ATo, an undo moves it back.
  void MoveFolderAside(const std::string& AFrom, const std::string& ATo);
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
  // Runs ACreate, which creates the database ADatabase (it does not exist
  // yet), after the database was recorded: the undo drops it.
  void CreateDatabase(const TJournalDatabase& ADatabase, const std::function<void()>& ACreate);
  // Runs ALoad, which fills the store database ADatabase on its server,
  // after the load was recorded: the undo keeps the database with the tables
  // loaded so far, and the failure's message says which and why.
  void LoadDatabase(const TJournalDatabase& ADatabase, const std::function<void()>& ALoad);

private:
  // The latest of one kind of news that a worker tells, waiting for the
  // run's thread: one telling of it at a time is queued there, not one a
  // file.
  template <typename T>
  class TLatestTold {
  public:
    // Keeps AValue as the latest; true when a telling must be queued.
    bool Keep(T AValue) {
      const std::lock_guard lock(FLock);
      FValue = std::move(AValue);
      if (FQueued) return false;
      FQueued = true;
      return true;
    }
    // The latest, as its queued telling runs. The flag is cleared before
    // it is read: news told meanwhile is either read here or queues a
    // telling of its own.
    T Take() {
      const std::lock_guard lock(FLock);
      FQueued = false;
      return std::move(FValue);
    }

  private:
    std::mutex FLock;
    T FValue{};
    bool FQueued = false;
  };

  void Undo(std::string* ATail);
  // Runs AWork on a worker, waiting for it, when called on the window's
  // (the main) thread; elsewhere right here.
  void OffTheWindow(const std::function<void()>& AWork);
  // A copy: off the window (above), the page hearing its progress.
  void Copy(const std::function<void()>& ACopy);
  // Tells AListener (FOnDetail or FOnUndo) AText: right here, or from a
  // worker of OffTheWindow on the run's thread, the latest at a time.
  void Tell(const TextEvent& AListener, const std::string& AText);
  // Tells FOnCopyProgress the copy's progress (FCopy) the same way.
  void TellCopy();
  TInstallJournal& Journal();
  void Record(std::vector<TInstallJournal::TEntry> AEntries);
  // The entries of files about to change, in order, AChange telling how
  // (TInstallJournal::KeepCopies); none for a file recorded lately. The
  // files that are there are kept with one flush.
  std::vector<TInstallJournal::TEntry> FileEntries(const std::vector<std::string>& APaths,
                                                   TInstallJournal::TChange AChange);
  std::vector<TInstallJournal::TEntry> FileEntry(const std::string& APath) {
    return FileEntries({APath}, TInstallJournal::TChange::InPlace);
  }
  // Whether AKey (a path, or a service's or an entry's name) is not among
  // those recorded lately; it is from now on.
  bool FirstRecord(const std::string& AKey);
  std::vector<TInstallJournal::TEntry> MissingFolders(const std::string& APath);
  // Whether APath is a folder the run created or lies inside one.
  bool Created(const std::string& APath) const;
  void RecordServiceRegistration(const std::string& AServiceName);
  void RecordServiceStart(const std::string& AServiceName);

  std::string FInstallation;
  std::string FIdentifier;
  const std::atomic<bool>* FCancel;
  bool FNumbered;
  TInstallSteps FSteps;
  int FPosition = 0;
  int FCount = 0;
  StepEvent FOnStep;
  TextEvent FOnDetail;
  CopyProgressEvent FOnCopyProgress;
  TextEvent FOnUndo;
  UndoEndEvent FOnUndoEnd;
  std::unique_ptr<TInstallJournal> FJournal;
  // Whether a worker tells the details, the progress and the undo (set and
  // cleared by the run's thread while no worker runs), and the latest it
  // told of each that the run's thread has not heard yet: a text with its
  // listener, and the copy's progress.
  bool FOnWorker = false;
  TLatestTold<std::pair<const TextEvent*, std::string>> FTold;
  TLatestTold<TCopyProgress> FCopyTold;
  // The progress of the copy under way, as its work knows it.
  TCopyProgress FCopy;
  // What was recorded lately (at most kRecordedKeys paths and names), so
  // that a file written again, or a set naming a file twice, is not kept
  // and journaled again: the first record keeps what was there before the
  // run. It only saves work. A path recorded again once it was forgotten is
  // undone as well: its second entry keeps what the path held then (the
  // run's own file, or nothing), and the undo, in reverse order, puts that
  // back before the first entry puts back what was there before the run.
  std::unordered_set<std::string> FRecorded;
  // The outermost folders the run created (absolute and normal): what is
  // written inside them needs no record of its own, since the undo removes
  // them whole.
  std::set<std::string> FCreated;
};

}  // namespace qen
