#include "wizard/installation/InstallRun.h"

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

#include "common/Globals.h"
#include "common/Logger.h"
#include "common/ServiceHelpers.h"
#include "core/Exception.h"
#include "core/Waits.h"
#include "platform/win/Registry.h"
#include "platform/win/ServiceTable.h"
#include "platform/win/ShellLink.h"
#include "platform/win/SystemFolders.h"
#include "wizard/installation/ExplainedError.h"

namespace fs = std::filesystem;

namespace qen {

namespace {

void Log(const std::string& AText, TLogLevel ALevel) {
  if (Logger) Logger->Log(AText, ALevel);
}

bool Exists(const std::string& APath) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(APath, ec));
}

void RemoveTree(const std::string& APath) {
  std::error_code ec;
  fs::remove_all(APath, ec);
  if (ec) throw EInOutError(ec.message());
}

// Puts the kept copy back over APath through a file beside it, so the old
// file is never half-written.
void PutBack(const std::string& ABackup, const std::string& APath) {
  const std::string temp = APath + ".qen-undo";
  std::error_code ec;
  fs::copy_file(ABackup, temp, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(temp, APath, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw EInOutError(ec.message());
  }
}

std::optional<win::ServiceRecord> FindService(const std::string& AServiceName) {
  return win::ServiceTable::System().Find(AServiceName);
}

bool ServiceRuns(const std::string& AServiceName) {
  try {
    const auto service = FindService(AServiceName);
    return service && service->state != win::ServiceState::Stopped;
  } catch (const std::exception&) {
    return false;
  }
}

bool ServiceRegistered(const std::string& AServiceName) {
  try {
    return ServiceExists("127.0.0.1", AServiceName);
  } catch (const std::exception&) {
    return false;
  }
}

// Waits until the service no longer runs; false when it still runs at the
// deadline.
bool WaitStopped(const std::string& AServiceName, std::chrono::steady_clock::time_point ADeadline) {
  while (ServiceRuns(AServiceName)) {
    if (std::chrono::steady_clock::now() >= ADeadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void Signal(pid_t APid, int ASignal) {
  // A service runs in a session of its own: its whole group is signalled.
  if (::kill(-APid, ASignal) != 0) ::kill(APid, ASignal);
}

}  // namespace

void StopInstalledService(const std::string& AServiceName) {
  const auto service = FindService(AServiceName);
  if (!service || service->state == win::ServiceState::Stopped || service->pid <= 0) return;
  Signal(service->pid, SIGTERM);
  if (WaitStopped(AServiceName, std::chrono::steady_clock::now() + Waits().ServiceStopDeadline)) return;
  Signal(service->pid, SIGKILL);
  if (WaitStopped(AServiceName, std::chrono::steady_clock::now() + Waits().ServiceStopDeadline)) return;
  throw Exception("no se detuvo");
}

void RemoveInstalledService(const std::string& AServiceName) {
  StopInstalledService(AServiceName);
  win::ServiceTable::System().Delete(AServiceName);
}

TInstallRun::TInstallRun(TInstallSteps& ASteps, std::string AInstallation, int AStepCount, bool ANumbered)
    : FSteps(ASteps), FInstallation(std::move(AInstallation)), FStepCount(AStepCount), FNumbered(ANumbered) {}

TInstallRun::~TInstallRun() {
  if (!FJournal.empty()) {
    for (const std::string& left : Undo()) Log("Installation undo left " + left, llError);
  }
  DropBackups();
}

void TInstallRun::Execute(const std::function<void()>& ABody) {
  FPosition = 0;
  try {
    ABody();
  } catch (...) {
    const std::vector<std::string> left = Undo();
    if (left.empty()) throw;
    std::string tail = " No se pudo deshacer: ";
    for (size_t i = 0; i < left.size(); ++i) tail += (i ? "; " : "") + left[i];
    tail += ".";
    Log("La instalación " + FInstallation + " no pudo deshacer todo:" + tail, llError);
    try {
      throw;
    } catch (const EAbort&) {
      throw;  // a cancel stays silent; the log names what was left
    } catch (const EExplainedError& e) {
      throw EExplainedError(std::string(e.what()) + tail, e.Details());
    } catch (const std::exception& e) {
      throw EInOutError(std::string(e.what()) + tail);
    }
  }
  FJournal.clear();
  DropBackups();
}

void TInstallRun::Step(const std::string& AText, const std::function<void()>& AWork) {
  ++FPosition;
  const std::string position =
      FNumbered ? " (" + std::to_string(FPosition) + " de " + std::to_string(FStepCount) + ")" : std::string();
  RunInstallationStep(FInstallation, AText, position, [&] {
    if (FOnStep) FOnStep(AText);
    AWork();
  });
}

void TInstallRun::Guard(const std::string& AText, const std::function<void()>& AWork) {
  RunInstallationStep(FInstallation, AText, "", AWork);
}

void TInstallRun::Detail(const std::string& AText) {
  if (FOnDetail) FOnDetail(AText);
}

void TInstallRun::Journal(const std::string& AWhat, std::function<void()> AUndo) {
  FJournal.push_back({AWhat, std::move(AUndo)});
}

std::vector<std::string> TInstallRun::Undo() {
  std::vector<std::string> left;
  while (!FJournal.empty()) {
    TEntry entry = std::move(FJournal.back());
    FJournal.pop_back();
    try {
      entry.Undo();
    } catch (const std::exception& e) {
      left.push_back(entry.What + " (" + e.what() + ")");
    }
  }
  if (!left.empty() && FBackups > 0) {
    // The old copies that could not go back stay where the technician can
    // find them.
    left.push_back("las copias anteriores quedaron en \"" + FBackupFolder + "\"");
    FBackupFolder.clear();
    FBackups = 0;
  }
  DropBackups();
  return left;
}

std::string TInstallRun::Backup(const std::string& APath) {
  if (FBackupFolder.empty()) {
    // The system's temporary folder, as the downloads use it.
    const std::string temp = win::CurrentSpecialFolders()->TempPath();
    std::error_code made;
    fs::create_directories(temp, made);
    std::string pattern = (fs::path(temp) / "qen-undo-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      throw EInOutError("No se pudo guardar una copia de \"" + APath + "\" antes de reemplazarlo.");
    FBackupFolder = pattern;
  }
  const std::string copy = FBackupFolder + "/" + std::to_string(++FBackups);
  std::error_code ec;
  fs::copy_file(APath, copy, fs::copy_options::overwrite_existing, ec);
  if (ec)
    throw EInOutError("No se pudo guardar una copia de \"" + APath + "\" antes de reemplazarlo: " + ec.message());
  return copy;
}

void TInstallRun::DropBackups() noexcept {
  if (FBackupFolder.empty()) return;
  std::error_code ec;
  fs::remove_all(FBackupFolder, ec);
  FBackupFolder.clear();
  FBackups = 0;
}

void TInstallRun::RecordFile(const std::string& APath) {
  std::error_code ec;
  if (fs::is_regular_file(APath, ec)) {
    const std::string copy = Backup(APath);
    Journal("el archivo \"" + APath + "\"", [copy, APath] { PutBack(copy, APath); });
  } else if (!Exists(APath)) {
    Journal("el archivo \"" + APath + "\"", [APath] { RemoveTree(APath); });
  }
  // Anything else in the way (a folder) makes the write fail and stays.
}

void TInstallRun::RecordMissingFolders(const std::string& APath) {
  // The outermost missing folder takes everything below it on undo.
  std::string outermost;
  for (fs::path p = APath; !p.empty() && !Exists(p.string()); p = p.parent_path()) {
    outermost = p.string();
    if (p == p.parent_path()) break;
  }
  if (!outermost.empty())
    Journal("la carpeta \"" + outermost + "\"", [outermost] { RemoveTree(outermost); });
}

void TInstallRun::CreateDirectory(const std::string& APath) {
  RecordMissingFolders(APath);
  FSteps.CreateDirectory(APath);
}

void TInstallRun::CopyFile(const std::string& ASourcePathFile, const std::string& ATargetPathFile) {
  RecordFile(ATargetPathFile);
  FSteps.CopyFile(ASourcePathFile, ATargetPathFile);
}

void TInstallRun::CopyDirectory(const std::string& ASourcePath, const std::string& ATargetPath) {
  CreateDirectory(ATargetPath);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(ASourcePath, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string target = (fs::path(ATargetPath) / fs::relative(it->path(), ASourcePath)).string();
    if (it->is_directory()) {
      if (!Exists(target)) Journal("la carpeta \"" + target + "\"", [target] { RemoveTree(target); });
    } else {
      RecordFile(target);
    }
  }
  FSteps.CopyDirectory(ASourcePath, ATargetPath);
}

void TInstallRun::RecordIniFile(const std::string& APath) { RecordFile(APath); }

void TInstallRun::WriteIniValues(const std::string& APath, const std::vector<TIniValue>& AValues) {
  RecordIniFile(APath);
  FSteps.WriteIniValues(APath, AValues);
}

void TInstallRun::WriteIniConnection(const std::string& APath, const TIniConnection& AConnection) {
  RecordIniFile(APath);
  FSteps.WriteIniConnection(APath, AConnection);
}

void TInstallRun::RecordServiceRegistration(const std::string& AServiceName) {
  if (!ServiceRegistered(AServiceName))
    Journal("el servicio \"" + AServiceName + "\"", [AServiceName] { RemoveInstalledService(AServiceName); });
}

void TInstallRun::RecordServiceStart(const std::string& AServiceName) {
  if (!ServiceRuns(AServiceName))
    Journal("el servicio \"" + AServiceName + "\" en ejecución",
            [AServiceName] { StopInstalledService(AServiceName); });
}

void TInstallRun::RegisterService(const std::string& AExecutable, const std::string& AServiceName) {
  RecordServiceRegistration(AServiceName);
  FSteps.RegisterService(AExecutable);
  TInstallSteps::RequireRegisteredService(AServiceName, AExecutable + " /install /silent");
}

void TInstallRun::RegisterServiceUnix(const std::string& AExecutable, const std::string& AIdentifier,
                                      const std::string& AServiceName) {
  RecordServiceRegistration(AServiceName);
  FSteps.RegisterServiceUnix(AExecutable, AIdentifier);
  TInstallSteps::RequireRegisteredService(AServiceName, AExecutable);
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
  const win::RegistryHive hive = win::RegistryHive::LocalMachine();
  const std::string key = UninstallKeyOf(AName);
  // An entry of an earlier installation gets its values back.
  std::vector<std::pair<std::string, win::RegistryValue>> before;
  const bool existed = hive.KeyExists(key);
  if (existed)
    for (const std::string& name : hive.ValueNames(key))
      if (auto value = hive.ReadValue(key, name)) before.emplace_back(name, *value);
  Journal("la entrada de desinstalación \"" + AName + "\"", [key, existed, before] {
    const win::RegistryHive machine = win::RegistryHive::LocalMachine();
    machine.DeleteKey(key);
    if (!existed) return;
    if (!machine.OpenKey(key, true)) throw EInOutError("no se pudo abrir la clave \"" + key + "\"");
    for (const auto& [name, value] : before) machine.WriteValue(key, name, value);
  });
  FSteps.RegisterInstalation(AName, ADisplayName, AFilePath);
}

void TInstallRun::CreateShortCut(const std::string& AFileName, const std::string& ALinkPath) {
  const std::string launcher = win::LauncherPathFor(ALinkPath);
  RecordMissingFolders(fs::path(launcher).parent_path().string());
  RecordFile(launcher);
  FSteps.CreateShortCut(AFileName, ALinkPath);
}

}  // namespace qen
