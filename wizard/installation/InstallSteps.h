// The installation steps every module shares: folders and file copies, INI
// files of the installed programs, service self-registration and start, the
// uninstall entry, desktop shortcuts and the port test. A plain object with
// no window: an installation run (TInstallRun) makes each change through
// it after it journaled the change, and tests run the steps directly.
//
// Each step first checks the cancel flag and stops with the silent EAbort
// once it is set (so do its waits, within a tenth of a second), and tells the step listener (when there is one) what it is
// about to do, in Spanish, for a page to show.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "connections/Connections.h"

namespace qen {

// One value of an INI file.
struct TIniValue {
  std::string Section;
  std::string Key;
  std::string Value;
};

// A database connection as the installed services read it from their INI
// file, named by the installation identifier.
struct TIniConnection {
  std::string Identifier;
  TDriverOption Driver = drUnknow;  // written as its driver name
  std::string Server;
  std::string Port;
  std::string UserName;
  std::string Password;
  std::string Database;
};

// One file of a copy.
struct TFileCopy {
  std::string Source;
  std::string Target;
};

// The most files a copy writes under temporary names before it puts them in
// place together: what a copy holds in memory does not grow with its files.
inline constexpr size_t kCopyBatchFiles = 4096;

struct TCopyBuffer;

// Runs one step of a module's installation. A failure leaves as an
// EInOutError with a Spanish sentence naming the installation and the step:
// "La instalación " + AInstallation + " se detuvo en el paso \"" + AStep +
// "\"" + APosition + ": " + the failure ("del Punto de Venta"; APosition
// " (3 de 11)" or empty). The silent abort and a failed download (already
// Spanish, naming the file) pass unchanged.
void RunInstallationStep(const std::string& AInstallation, const std::string& AStep, const std::string& APosition,
                         const std::function<void()>& AWork);

class TInstallSteps {
public:
  using StepEvent = std::function<void(const std::string& AStep)>;

  // ACancel (may be null) must outlive the object.
  explicit TInstallSteps(const std::atomic<bool>* ACancel = nullptr);

  void SetOnStep(StepEvent AOnStep) { FOnStep = std::move(AOnStep); }
  // Hears, as each file of a copy (CopyFiles, CopyDirectory) is written
  // whole under its temporary name, how many of the copy's files are, of
  // how many.
  using ProgressEvent = std::function<void(size_t ADone, size_t ATotal)>;
  void SetOnProgress(ProgressEvent AOnProgress) { FOnProgress = std::move(AOnProgress); }

  // Creates the folder and every missing parent.
  void CreateDirectory(const std::string& APath);
  // Creates the target folder and copies the whole source tree into it,
  // its files as CopyFiles copies them.
  void CopyDirectory(const std::string& ASourcePath, const std::string& ATargetPath);
  // CopyFiles of one file.
  void CopyFile(const std::string& ASourcePathFile, const std::string& ATargetPathFile);
  // Replaces each target with a copy of its source, so that a failed copy
  // keeps the old target. Before any file is written, the whole copy is
  // looked at: a read-only target is refused (Windows protects it), and so
  // is a folder that cannot be written or a disk without room for the sum
  // of the files. Then, kCopyBatchFiles files at a time, each file is
  // written whole under a temporary name beside its target, all are
  // flushed to the disk together and only then renamed over their targets:
  // a failure inside a batch leaves every target of it as it was and no
  // temporary file. A new target gets the source's mode, an existing one
  // keeps its own. Each file is told to the listener.
  void CopyFiles(const std::vector<TFileCopy>& AFiles);

  // Writes the values into the INI file (created when missing), keeping
  // every other section and key.
  void WriteIniValues(const std::string& APath, const std::vector<TIniValue>& AValues);
  // Writes the services' database connection in its fixed shape: the
  // identifier as default connection, and the server, user name, password
  // and database behind the literal prefix "[blank]".
  void WriteIniConnection(const std::string& APath, const TIniConnection& AConnection);

  // Runs the service executable with "/install /silent" so it registers
  // itself, then waits Waits().ServiceRegistration; the result is not
  // checked.
  void RegisterService(const std::string& APathFile);
  // Waits until the service that AExecutable registers shows in the service
  // table, at most Waits().ServiceRegistrationDeadline, and no longer than
  // the registration processes started here run; raises a Spanish Exception
  // naming the service and the executable when it does not show.
  void RequireRegisteredService(const std::string& AServiceName, const std::string& AExecutable) const;
  // The same for the .NET link service: "--install --unique-id <identifier>".
  void RegisterServiceUnix(const std::string& APathFile, const std::string& AIdentifier);

  // Whether a service that does not start stops the installation.
  enum class TServiceStart { Optional, Required };
  // StartService for a service the installation needs: a service that
  // already runs counts as started; one that does not end running raises an
  // EExplainedError that says, naming the service, whether it stopped while
  // starting, did not run within Waits().ServiceStartDeadline or could not
  // be started, with the last lines of its log as the details.
  void StartService(const std::string& AServiceName, TServiceStart AStart);
  // Starts the service on this machine and waits for it; a service that does
  // not start stops nothing (the result is only answered).
  bool StartService(const std::string& AServiceName);
  // Writes the uninstall entry of the installed program AFilePath under
  // UninstallKeyOf(AIdentifier) and reads it back: a key that cannot be
  // opened or an entry that does not read back as written raises.
  void RegisterInstalation(const std::string& AIdentifier, const std::string& ADisplayName,
                           const std::string& AFilePath);
  // Writes a shortcut to AFileName at ALinkPath; failures are not checked.
  void CreateShortCut(const std::string& AFileName, const std::string& ALinkPath);

  // True when a TCP listener can be opened on Port for an instant.
  [[nodiscard]] static bool PortAvailable(uint32_t Port);

private:
  // Checks the cancel flag and tells the listener what comes.
  void Begin(const std::string& AStep);
  void RunRegistration(const std::string& APathFile, const std::vector<std::string>& AArgs);
  // Writes one batch and puts it in place; AMade are folders this copy
  // made, where no earlier copy left anything.
  void CopyBatch(std::span<const TFileCopy> ABatch, const std::unordered_set<std::string>& AMade, TCopyBuffer& ABuffer);

  const std::atomic<bool>* FCancel;
  StepEvent FOnStep;
  ProgressEvent FOnProgress;
  // The copy under way: how many of its files are written, of how many.
  size_t FCopied = 0;
  size_t FToCopy = 0;
};

// The registry key of the uninstall entry AName: under Wow6432Node when the
// machine's registry has that folder (a 32-bit program on 64-bit Windows),
// else the native one. The only spelling of the uninstall entries' key.
std::string UninstallKeyOf(const std::string& AName);
// Raises "No se pudo escribir la entrada de desinstalación ..." unless the
// entry AName is there with ADisplayName.
void VerifyUninstallEntry(const std::string& AName, const std::string& ADisplayName);

// Windows runs any .exe; here a program unpacked from its archive has no
// execute permission yet, so it gets one wherever it may be read. Raises a
// Spanish EInOutError naming the file when its mode cannot be changed.
void MakeProgramRunnable(const std::string& APath);

// The file's size in bytes, read by opening it; a missing or unreadable file
// raises EExplainedError (Spanish, the system's words as details).
int64_t FileSizeOfPath(const std::string& APath);

}  // namespace qen
