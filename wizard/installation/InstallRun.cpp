#include "wizard/installation/InstallRun.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "common/BackgroundExecution.h"
#include "common/Globals.h"
#include "common/Logger.h"
#include "common/ServiceHelpers.h"
#include "core/DiskFlush.h"
#include "core/Exception.h"
#include "platform/win/Registry.h"
#include "platform/win/ShellLink.h"
#include "wizard/installation/Background.h"
#include "wizard/installation/ExplainedError.h"

namespace fs = std::filesystem;

namespace qen {

namespace {

// What an earlier version's undo wrote a file through before renaming it.
constexpr const char* kEarlierPutBackSuffix = ".qen-undo";

void Log(const std::string& AText, TLogLevel ALevel) {
  if (Logger) Logger->Log(AText, ALevel);
}

bool Exists(const std::string& APath) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(APath, ec));
}

bool ServiceRegistered(const std::string& AServiceName) {
  try {
    return ServiceExists("127.0.0.1", AServiceName);
  } catch (const std::exception&) {
    return false;
  }
}

// A sentence goes on after a message that may end without its full stop.
std::string Sentence(const std::string& AText) {
  if (AText.empty() || AText.back() == '.' || AText.back() == '?' || AText.back() == '!') return AText;
  return AText + ".";
}

bool Within(const std::string& APath, const std::string& AFolder) {
  return APath.size() > AFolder.size() && APath.compare(0, AFolder.size(), AFolder) == 0 &&
         APath[AFolder.size()] == '/';
}

std::string Normal(const std::string& APath) {
  std::string path = fs::absolute(APath).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

TInstallRun::TInstallRun(std::string AInstallation, std::string AIdentifier, const std::atomic<bool>* ACancel,
                         bool ANumbered)
    : FInstallation(std::move(AInstallation)),
      FIdentifier(std::move(AIdentifier)),
      FCancel(ACancel),
      FNumbered(ANumbered),
      FSteps(ACancel) {
  // What each step does inside (every file of a copy) is a detail, for a
  // page to show.
  FSteps.SetOnStep([this](const std::string& AText) { Detail(AText); });
  FSteps.SetOnProgress([this](size_t ADone, size_t ATotal) {
    FCopy.Done = ADone;
    FCopy.Total = ATotal;
    TellCopy();
  });
}

TInstallRun::~TInstallRun() {
  if (FJournal) Undo(nullptr);
}

void TInstallRun::CheckCancel() const {
  if (FCancel && FCancel->load()) Abort();
}

int TInstallRun::CountedSteps(const std::vector<TInstallStep>& ASteps) {
  return static_cast<int>(std::count_if(ASteps.begin(), ASteps.end(), [](const TInstallStep& s) { return !s.Guard; }));
}

void TInstallRun::Execute(std::vector<TInstallStep> ASteps) {
  FPosition = 0;
  FCount = CountedSteps(ASteps);
  try {
    CheckCancel();
    FJournal = std::make_unique<TInstallJournal>(FInstallation, FIdentifier);
    for (const TInstallStep& step : ASteps) {
      CheckCancel();
      if (step.Guard) {
        RunInstallationStep(FInstallation, step.Text, "", step.Work);
        continue;
      }
      ++FPosition;
      const std::string position =
          FNumbered ? " (" + std::to_string(FPosition) + " de " + std::to_string(FCount) + ")" : std::string();
      RunInstallationStep(FInstallation, step.Text, position, [&] {
        if (FOnStep) FOnStep(step.Text, FPosition, FCount);
        step.Work();
      });
    }
  } catch (...) {
    ASteps.clear();
    std::string tail;
    Undo(&tail);
    if (tail.empty()) throw;
    try {
      throw;
    } catch (const EAbort&) {
      throw;  // a cancel stays silent; the log names what was left
    } catch (const EExplainedError& e) {
      throw EExplainedError(Sentence(e.what()) + tail, e.Details());
    } catch (const std::exception& e) {
      throw EInOutError(Sentence(e.what()) + tail);
    }
  }
  FJournal->Finish();
  FJournal.reset();
}

void TInstallRun::Undo(std::string* ATail) {
  if (!FJournal) return;
  TUndoControl control;
  control.OnUndo = [this](const std::string& AWhat) { Tell(FOnUndo, AWhat); };
  // A cancel that comes while the undo waits on a server ends that wait
  // (the change stays for the next try); the one that stopped the run
  // does not stop its undo.
  if (FCancel && !FCancel->load()) control.Cancel = FCancel;
  std::vector<std::string> kept;
  std::vector<std::string> left;
  std::vector<std::string> otherwise;
  const auto undo = [&] {
    // The store databases the run was loading stay, on purpose.
    kept = FJournal->KeepLoads();
    left = FJournal->Undo(control);
    otherwise = FJournal->UndoneOtherwise();
  };
  // Each change put back is noted with a flush, which a slow disk makes
  // last seconds: while the window answers, the undo runs off it. With no
  // window to answer, a worker would only part the listener from the undo
  // it hears.
  if (HasMessagePump()) OffTheWindow(undo);
  else undo();
  FJournal.reset();
  FRecorded.clear();
  FCreated.clear();
  std::string tail;
  if (!left.empty()) {
    // The message names the first ones, bounded; the log all of them whole.
    std::string all;
    for (const std::string& item : left) all += (all.empty() ? "" : "; ") + item;
    Log("La instalación " + FInstallation + " no pudo deshacer todo: " + all, llError);
    tail = " No se pudo deshacer: " + ToldList(left) +
           ". Se intentará de nuevo al volver a la selección de módulos o al abrir otra vez el instalador.";
  }
  // Put back, but not whole: nothing of it is tried again.
  tail += UndoneOtherwiseText(otherwise);
  std::string told;
  if (!kept.empty()) {
    told = " Se conservó a propósito " + ToldList(kept) + ".";
    Log("La instalación " + FInstallation + " deshizo lo que había hecho." + told, llWarning);
  }
  if (FOnUndoEnd && !(tail.empty() && told.empty())) FOnUndoEnd(tail, told);
  tail += told;
  if (ATail) *ATail = tail;
}

void TInstallRun::Detail(const std::string& AText) { Tell(FOnDetail, AText); }

void TInstallRun::Tell(const TextEvent& AListener, const std::string& AText) {
  if (!AListener) return;
  if (!FOnWorker || IsMainThread()) {
    AListener(AText);
    return;
  }
  // From a worker: a copy tells each of its files, an undo each change,
  // tens of thousands of them; only the latest waits for the window's
  // thread.
  if (!FTold.Keep({&AListener, AText})) return;
  QueueOnMainThread([this] {
    const auto [listener, text] = FTold.Take();
    if (*listener) (*listener)(text);
  });
}

void TInstallRun::TellCopy() {
  if (!FOnCopyProgress) return;
  if (!FOnWorker || IsMainThread()) {
    FOnCopyProgress(FCopy);
    return;
  }
  if (!FCopyTold.Keep(FCopy)) return;
  QueueOnMainThread([this] {
    const TCopyProgress progress = FCopyTold.Take();
    if (FOnCopyProgress) FOnCopyProgress(progress);
  });
}

void TInstallRun::OffTheWindow(const std::function<void()>& AWork) {
  if (!IsMainThread()) {
    AWork();
    return;
  }
  // Everything the worker queued is told before RunInBackground returns,
  // so nothing comes after the work.
  struct TOnWorker {
    bool& Flag;
    explicit TOnWorker(bool& AFlag) : Flag(AFlag) { Flag = true; }
    ~TOnWorker() { Flag = false; }
  } onWorker(FOnWorker);
  RunInBackground(AWork);
}

void TInstallRun::Copy(const std::function<void()>& ACopy) {
  FCopy = {};
  OffTheWindow([&] {
    // The page hears when the copy waits for the disk to finish writing.
    const TScopedFlushListener flushes([this](bool AFlushing) {
      FCopy.DiskWait = AFlushing;
      TellCopy();
    });
    ACopy();
  });
}

TInstallJournal& TInstallRun::Journal() {
  if (!FJournal) throw EInvalidOperation("An installation changed the machine outside its run");
  return *FJournal;
}

void TInstallRun::Record(std::vector<TInstallJournal::TEntry> AEntries) {
  CheckCancel();
  Journal().Append(AEntries);
}

bool TInstallRun::Created(const std::string& APath) const {
  for (fs::path p = Normal(APath); !p.empty(); p = p.parent_path()) {
    if (FCreated.count(p.string())) return true;
    if (p == p.parent_path()) break;
  }
  return false;
}

bool TInstallRun::FirstRecord(const std::string& AKey) {
  if (FRecorded.count(AKey)) return false;
  if (FRecorded.size() >= kRecordedKeys) FRecorded.clear();
  FRecorded.insert(AKey);
  return true;
}

std::vector<TInstallJournal::TEntry> TInstallRun::FileEntries(const std::vector<std::string>& APaths,
                                                              TInstallJournal::TChange AChange) {
  std::vector<TInstallJournal::TEntry> entries;
  // The files that are there, and where their entries go once their copies
  // are kept.
  std::vector<std::string> kept;
  std::vector<size_t> keptAt;
  for (const std::string& path : APaths) {
    // Inside a folder the run created, the undo removes the folder whole.
    if (Created(path) || !FirstRecord(path)) continue;
    std::error_code ec;
    // An undo of an earlier version, killed while it put this file back,
    // left its half-written copy beside it.
    const std::string putBack = path + kEarlierPutBackSuffix;
    if (fs::is_regular_file(fs::symlink_status(putBack, ec))) fs::remove(putBack, ec);
    if (fs::is_regular_file(path, ec)) {
      keptAt.push_back(entries.size());
      kept.push_back(path);
      entries.push_back(TInstallJournal::File(path, ""));
    } else if (!Exists(path)) {
      entries.push_back(TInstallJournal::File(path, ""));
    }
    // Anything else in the way (a folder) makes the write fail and stays.
  }
  const std::vector<TKeptCopy> copies = Journal().KeepCopies(kept, AChange);
  for (size_t i = 0; i < kept.size(); ++i) entries[keptAt[i]] = TInstallJournal::File(kept[i], copies[i]);
  return entries;
}

std::vector<TInstallJournal::TEntry> TInstallRun::MissingFolders(const std::string& APath) {
  // The outermost missing folder takes everything below it on undo.
  std::string outermost;
  for (fs::path p = APath; !p.empty() && !Exists(p.string()); p = p.parent_path()) {
    outermost = p.string();
    if (p == p.parent_path()) break;
  }
  if (outermost.empty() || Created(outermost)) return {};
  FCreated.insert(Normal(outermost));
  return {TInstallJournal::Folder(outermost)};
}

void TInstallRun::CreateDirectory(const std::string& APath) {
  Record(MissingFolders(APath));
  FSteps.CreateDirectory(APath);
}

void TInstallRun::CopyFile(const std::string& ASourcePathFile, const std::string& ATargetPathFile) {
  CopyFiles({{ASourcePathFile, ATargetPathFile}});
}

void TInstallRun::CopyFiles(const std::vector<TFileCopy>& AFiles) {
  Copy([&] {
    // Journaled a batch at a time, all before the copy: what the run holds
    // does not grow with the files. The copy puts each file in place by a
    // rename, so the files that were there are kept as they are.
    for (size_t at = 0; at < AFiles.size(); at += kCopyBatchFiles) {
      std::vector<std::string> targets;
      for (size_t i = at; i < std::min(AFiles.size(), at + kCopyBatchFiles); ++i) targets.push_back(AFiles[i].Target);
      Record(FileEntries(targets, TInstallJournal::TChange::Replaced));
    }
    FSteps.CopyFiles(AFiles);
  });
}

void TInstallRun::CopyDirectory(const std::string& ASourcePath, const std::string& ATargetPath) {
  Copy([&] {
    std::vector<TInstallJournal::TEntry> entries = MissingFolders(ATargetPath);
    // Nothing inside a folder the run created needs an entry of its own: the
    // tree is looked at only where it falls on what was there. The entries
    // go to the journal a batch of files at a time, all before the copy, so
    // that what the run holds does not grow with the tree.
    std::vector<std::string> files;
    const auto record = [&] {
      for (TInstallJournal::TEntry& entry : FileEntries(files, TInstallJournal::TChange::Replaced))
        entries.push_back(std::move(entry));
      files.clear();
      Record(std::move(entries));
      entries.clear();
    };
    std::error_code ec;
    fs::recursive_directory_iterator it;
    if (!Created(ATargetPath)) it = fs::recursive_directory_iterator(ASourcePath, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const std::string target = (fs::path(ATargetPath) / it->path().lexically_relative(ASourcePath)).string();
      if (!it->is_directory()) {
        files.push_back(target);
        if (files.size() >= kCopyBatchFiles) record();
        continue;
      }
      if (Exists(target) && !Created(target)) continue;
      if (!Created(target)) {
        entries.push_back(TInstallJournal::Folder(target));
        FCreated.insert(Normal(target));
      }
      it.disable_recursion_pending();
    }
    record();
    FSteps.CopyDirectory(ASourcePath, ATargetPath);
  });
}

void TInstallRun::DeleteFile(const std::string& APath) {
  Record(FileEntries({APath}, TInstallJournal::TChange::Replaced));
  std::error_code ec;
  fs::remove(APath, ec);
  if (ec) throw EInOutError("No se pudo borrar el archivo \"" + APath + "\": " + ec.message());
}

void TInstallRun::ChangeFile(const std::string& APath, const std::function<void()>& AWrite) {
  Record(FileEntry(APath));
  AWrite();
}

void TInstallRun::MoveFolderAside(const std::string& AFrom, const std::string& ATo) {
  if (!Exists(AFrom)) return;
  // Someone else's (an earlier run whose undo could not finish): never
  // overwritten.
  if (Exists(ATo))
    throw EInOutError("No se pudo apartar la carpeta \"" + AFrom + "\": ya existe \"" + ATo +
                      "\", de una instalación anterior que no terminó. Revise su contenido y bórrela.");
  const std::string parent = fs::path(ATo).parent_path().string();
  std::vector<TInstallJournal::TEntry> entries = MissingFolders(parent);
  entries.push_back(TInstallJournal::MovedFolder(AFrom, ATo));
  Record(std::move(entries));
  FSteps.CreateDirectory(parent);
  std::error_code ec;
  fs::rename(AFrom, ATo, ec);
  if (ec) throw EInOutError("No se pudo mover la carpeta \"" + AFrom + "\" a \"" + ATo + "\": " + ec.message());
  // What was recorded inside the folder went with it: new writes there are
  // new files.
  std::erase_if(FRecorded, [&](const std::string& path) { return path == AFrom || Within(path, AFrom); });
}

void TInstallRun::WriteIniValues(const std::string& APath, const std::vector<TIniValue>& AValues) {
  Record(FileEntry(APath));
  FSteps.WriteIniValues(APath, AValues);
}

void TInstallRun::WriteIniConnection(const std::string& APath, const TIniConnection& AConnection) {
  Record(FileEntry(APath));
  FSteps.WriteIniConnection(APath, AConnection);
}

void TInstallRun::RecordServiceRegistration(const std::string& AServiceName) {
  if (ServiceRegistered(AServiceName) || !FirstRecord("service:" + AServiceName)) return;
  Record({TInstallJournal::ServiceRegistered(AServiceName)});
}

void TInstallRun::RecordServiceStart(const std::string& AServiceName) {
  if (InstalledServiceRuns(AServiceName) || !FirstRecord("service-start:" + AServiceName)) return;
  Record({TInstallJournal::ServiceStarted(AServiceName)});
}

void TInstallRun::RegisterService(const std::string& AExecutable, const std::string& AServiceName) {
  RecordServiceRegistration(AServiceName);
  FSteps.RegisterService(AExecutable);
  FSteps.RequireRegisteredService(AServiceName, AExecutable + " /install /silent");
}

void TInstallRun::RegisterServiceUnix(const std::string& AExecutable, const std::string& AIdentifier,
                                      const std::string& AServiceName) {
  RecordServiceRegistration(AServiceName);
  FSteps.RegisterServiceUnix(AExecutable, AIdentifier);
  FSteps.RequireRegisteredService(AServiceName, AExecutable);
}

bool TInstallRun::StartService(const std::string& AServiceName) {
  RecordServiceStart(AServiceName);
  return FSteps.StartService(AServiceName);
}

void TInstallRun::StartService(const std::string& AServiceName, TInstallSteps::TServiceStart AStart) {
  RecordServiceStart(AServiceName);
  FSteps.StartService(AServiceName, AStart);
}

void TInstallRun::RegisterInstalation(const std::string& AName, const std::string& ADisplayName,
                                      const std::string& AFilePath) {
  const std::string key = UninstallKeyOf(AName);
  if (FirstRecord("uninstall:" + key)) {
    const win::RegistryHive hive = win::RegistryHive::LocalMachine();
    // An entry of an earlier installation gets its values back.
    std::vector<std::pair<std::string, win::RegistryValue>> before;
    const bool existed = hive.KeyExists(key);
    if (existed)
      for (const std::string& name : hive.ValueNames(key))
        if (auto value = hive.ReadValue(key, name)) before.emplace_back(name, *value);
    // The outermost key above it that the write creates.
    std::string createdFrom;
    std::string above;
    const std::vector<std::string> names = win::SplitKeyPath(key);
    for (size_t i = 0; !existed && i + 1 < names.size(); ++i) {
      above += "\\" + names[i];
      if (hive.KeyExists(above)) continue;
      createdFrom = above;
      break;
    }
    Record({TInstallJournal::UninstallEntry(AName, key, existed, before, createdFrom)});
  }
  FSteps.RegisterInstalation(AName, ADisplayName, AFilePath);
}

void TInstallRun::CreateShortCut(const std::string& AFileName, const std::string& ALinkPath) {
  const std::string launcher = win::LauncherPathFor(ALinkPath);
  std::vector<TInstallJournal::TEntry> entries = MissingFolders(fs::path(launcher).parent_path().string());
  for (TInstallJournal::TEntry& entry : FileEntry(launcher)) entries.push_back(std::move(entry));
  Record(std::move(entries));
  FSteps.CreateShortCut(AFileName, ALinkPath);
}

void TInstallRun::CreateDatabase(const TJournalDatabase& ADatabase, const std::function<void()>& ACreate) {
  Record({TInstallJournal::Database(ADatabase)});
  ACreate();
}

void TInstallRun::LoadDatabase(const TJournalDatabase& ADatabase, const std::function<void()>& ALoad) {
  Record({TInstallJournal::DatabaseLoad(ADatabase)});
  ALoad();
}

}  // namespace qen
