#include "wizard/installation/InstallSteps.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/Globals.h"
#include "common/Logger.h"
#include "common/ServiceHelpers.h"
#include "common/Util.h"
#include "core/DiskSpace.h"
#include "core/Exception.h"
#include "core/TempFile.h"
#include "core/Waits.h"
#include "platform/db/Connection.h"
#include "platform/win/Process.h"
#include "platform/win/Registry.h"
#include "platform/win/ShellLink.h"
#include "platform/win/TcpPort.h"
#include "wizard/installation/DistDownloadError.h"
#include "wizard/installation/ExplainedError.h"
#include "wizard/installation/IniFile.h"

namespace fs = std::filesystem;

namespace qen {

// The one buffer of a copy, for all its files: allocated once and never
// cleared, so a small file touches only the pages it needs.
struct TCopyBuffer {
  static constexpr size_t kSize = 1u << 20;
  std::unique_ptr<char[]> Data{new char[kSize]};
};

namespace {

// The registration processes started here (a service executable run to
// register itself), so that the look for a service can end once none of
// them runs any more instead of at its deadline.
struct TRegistration {
  pid_t pid;
  unsigned long long started;  // tells the process apart from a later one with its pid
};
std::mutex GRegistrationsLock;
std::vector<TRegistration> GRegistrations;

void NoteRegistration(pid_t pid) {
  if (pid <= 0) return;
  std::lock_guard<std::mutex> guard(GRegistrationsLock);
  GRegistrations.push_back({pid, win::ProcessStartTime(pid)});
}

// Whether a registration process started here still runs; the ended ones
// are forgotten.
bool RegistrationRunning() {
  std::lock_guard<std::mutex> guard(GRegistrationsLock);
  std::erase_if(GRegistrations, [](const TRegistration& r) {
    return r.started == 0 || !win::ProcessAlive(r.pid) || win::ProcessStartTime(r.pid) != r.started;
  });
  return !GRegistrations.empty();
}

[[noreturn]] void RaiseIo(const std::string& what, const std::string& path, const std::error_code& ec) {
  throw EInOutError(what + " \"" + path + "\": " + ec.message());
}

void MakeFolder(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return;
  fs::create_directories(path, ec);
  if (ec) RaiseIo("No se pudo crear la carpeta", path, ec);
}

// Closes a descriptor opened here.
struct OwnedFd {
  int fd = -1;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string FolderOf(const std::string& file) {
  const std::string folder = fs::path(file).parent_path().string();
  return folder.empty() ? "." : folder;
}

// A copy into a folder whose disk has no room for it, in Spanish (the same
// words as the unpacking's), naming what is copied; the system's words are
// the details.
[[noreturn]] void RaiseNoRoom(const std::string& name, const TDiskShortage& shortage, const std::string& details) {
  const std::vector<std::string> lines = DiskShortageText("copiar", name, shortage);
  std::string message;
  for (const std::string& line : lines) message += (message.empty() ? "" : " ") + line;
  throw EExplainedError(message, details);
}

// Why a folder cannot be written, in Spanish, from the system's answer
// err to writing there: a read-only disk, a protected folder, no
// permission; nothing for any other answer.
const char* WriteRefusal(int err) {
  switch (err) {
    case EROFS: return "su disco es de solo lectura";
    case EPERM: return "la carpeta está protegida contra escritura";
    case EACCES: return "no hay permiso para escribir en ella";
    default: return nullptr;
  }
}

// Refuses a copy to target before anything is written when its folder
// cannot be written (no permission, a read-only disk or folder). A folder
// that cannot be inspected passes: creating the file there then says why.
void RequireWritableFolder(const std::string& folder, const std::string& target) {
  if (::access(folder.c_str(), W_OK) == 0) return;
  const int err = errno;
  const char* why = WriteRefusal(err);
  if (!why) return;
  throw EExplainedError("No se puede escribir en la carpeta \"" + folder + "\" para copiar \"" +
                            fs::path(target).filename().string() + "\": " + why +
                            ". Verifique los permisos de la carpeta y de su disco e intente de nuevo.",
                        "Cannot write into \"" + folder + "\" to create \"" + target + "\": " + std::strerror(err));
}

// What a whole copy needs from the folders it writes into, checked once
// before any file is written: no target is read-only (Windows protects
// such a file), every source can be looked at, every folder can be
// written, and every disk has room for the sum of what goes to it.
class TCopyCheck {
public:
  // AWhat names a copy of many files in the full disk's message (the
  // folder copied); a single file is named itself.
  explicit TCopyCheck(std::string AWhat = {}) : FWhat(std::move(AWhat)) {}

  // Raises at once for a read-only target, a source that cannot be looked
  // at or a folder that cannot be written.
  void Add(const std::string& ASource, const std::string& ATarget) {
    const auto [folder, fresh] = FFolders.try_emplace(FolderOf(ATarget));
    if (fresh) folder->second = Look(folder->first, ATarget);
    struct stat st {};
    // In a folder that is not there yet, no target is either.
    if (folder->second.Exists && ::stat(ATarget.c_str(), &st) == 0 && (st.st_mode & 0222) == 0)
      RaiseIo("No se pudo reemplazar el archivo", ATarget, std::error_code(EACCES, std::generic_category()));
    if (::stat(ASource.c_str(), &st) != 0)
      RaiseIo("No se pudo copiar el archivo", ASource, std::error_code(errno, std::generic_category()));
    const uint64_t size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    if (!folder->second.Disk) return;
    TDisk& disk = FDisks.at(*folder->second.Disk);
    disk.Needed += size;
    if (disk.Files++ == 0) disk.Name = fs::path(ATarget).filename().string();
  }

  // Raises when a disk has less room left than its copies need.
  void Require() const {
    for (const auto& [device, disk] : FDisks) {
      const std::optional<uint64_t> free = FreeSpace(disk.Folder);
      if (!free || disk.Needed <= *free) continue;
      const std::string name = disk.Files > 1 && !FWhat.empty() ? FWhat : disk.Name;
      RaiseNoRoom(name, {disk.Folder, disk.Needed, *free},
                  "Copying \"" + name + "\" into \"" + disk.Folder + "\" needs " + std::to_string(disk.Needed) +
                      " bytes and its disk has only " + std::to_string(*free) + " free");
    }
  }

private:
  struct TDisk {
    std::string Folder;  // the first folder written into on that disk (or the nearest one there)
    std::string Name;    // the first file copied there
    size_t Files = 0;
    uint64_t Needed = 0;
  };

  struct TFolder {
    bool Exists = false;
    // That of the folder, or of the nearest folder above it that is there
    // (a copy makes the missing ones); none when no folder on the way can
    // be looked at.
    std::optional<dev_t> Disk;
  };

  // A target folder, once its writing was allowed.
  TFolder Look(const std::string& AFolder, const std::string& ATarget) {
    RequireWritableFolder(AFolder, ATarget);
    struct stat st {};
    TFolder folder;
    for (fs::path p = AFolder; !p.empty(); p = p.parent_path()) {
      if (::stat(p.c_str(), &st) == 0) {
        FDisks.try_emplace(st.st_dev, TDisk{p.string(), {}, 0, 0});
        folder.Exists = p == AFolder;
        folder.Disk = st.st_dev;
        break;
      }
      if (p == p.parent_path()) break;
    }
    return folder;
  }

  std::string FWhat;
  std::unordered_map<std::string, TFolder> FFolders;
  std::map<dev_t, TDisk> FDisks;
};

// A disk that filled up while target was written, in Spanish.
[[noreturn]] void RaiseFilledUp(const std::string& target, uint64_t size, int err) {
  RaiseNoRoom(fs::path(target).filename().string(), {FolderOf(target), size, std::nullopt},
              "Cannot write \"" + target + "\": " + std::strerror(err));
}

// Copies the open source to the open temporary file of target: a failed
// read names the source, a failed write the target, and a disk that fills
// up while writing says so. A plain file goes inside the kernel
// (copy_file_range) where its file system allows; the rest, and whatever
// the kernel does not copy, goes through the buffer.
void CopyContent(int in, const std::string& source, int out, const std::string& target, const struct stat& info,
                 TCopyBuffer& buffer) {
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  // A file the system says is empty (a /proc file, a pipe) may still have
  // something to read.
  for (bool inKernel = S_ISREG(info.st_mode) && size > 0; inKernel;) {
    const ssize_t put = ::copy_file_range(in, nullptr, out, nullptr, TCopyBuffer::kSize, 0);
    if (put == 0) return;
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == ENOSPC || errno == EDQUOT)) RaiseFilledUp(target, size, errno);
    // Any other answer (another file system, an old kernel, a failed read
    // or write) is left to the plain copy, from where this one stopped,
    // which says whose the failure is.
    inKernel = put > 0;
  }
  char* const data = buffer.Data.get();
  while (true) {
    const ssize_t got = ::read(in, data, TCopyBuffer::kSize);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) RaiseIo("No se pudo copiar el archivo", source, std::error_code(errno, std::generic_category()));
    if (got == 0) return;
    for (const char* p = data; p < data + got;) {
      const ssize_t put = ::write(out, p, static_cast<size_t>(data + got - p));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && (errno == ENOSPC || errno == EDQUOT)) RaiseFilledUp(target, size, errno);
      if (put < 0) RaiseIo("No se pudo copiar el archivo", target, std::error_code(errno, std::generic_category()));
      p += put;
    }
  }
}

std::string FolderWithSeparator(const std::string& file) {
  std::string folder = fs::path(file).parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Why a service is not running, in Spanish, with what the service wrote
// (its log's last lines) as the details.
EExplainedError ServiceNotRunning(const std::string& AServiceName, const TServiceStartReport& AReport) {
  const std::string name = "El servicio \"" + AServiceName + "\"";
  const std::string state = "su estado es \"" + AReport.State + "\"";
  const std::string seconds =
      std::to_string(std::chrono::ceil<std::chrono::seconds>(Waits().ServiceStartDeadline).count());
  const std::string look = " Revise su registro \"" + AReport.LogPath + "\"; sus últimas líneas están en los detalles.";
  std::string message;
  std::string what;
  switch (AReport.End) {
    case TServiceStartEnd::Stopped:
      message = name + " se detuvo mientras se iniciaba." + look;
      what = "stopped while starting";
      break;
    case TServiceStartEnd::TimedOut:
      message = name + " no llegó a ejecutarse en " + seconds + " segundos; " + state + "." + look;
      what = "not running after " + seconds + " s";
      break;
    case TServiceStartEnd::CheckPointDown:
      message = name + " no llegó a ejecutarse: su avance retrocedió mientras se iniciaba; " + state + "." + look;
      what = "its check point went down while starting";
      break;
    case TServiceStartEnd::NotStarted:
      message = "No se pudo iniciar el servicio \"" + AServiceName +
                "\": su programa no se pudo ejecutar; revise que exista y se pueda ejecutar." + look;
      what = "not started: " + AReport.Reason;
      break;
    default:
      message = name + " ya no está registrado.";
      what = AReport.Reason.empty() ? "no longer registered" : AReport.Reason;
      break;
  }
  std::string details = "Service " + AServiceName + ": " + what;
  if (!AReport.State.empty()) details += " (last state: " + AReport.State + ")";
  details += ".";
  if (!AReport.LogPath.empty()) {
    details += "\nLog: " + AReport.LogPath;
    if (AReport.LogTail.empty()) details += "\nIt wrote nothing since its start.";
    else details += "\nIts last lines:";
    for (const std::string& line : AReport.LogTail) details += "\n" + line;
  }
  return EExplainedError(message, details);
}

}  // namespace

TInstallSteps::TInstallSteps(const std::atomic<bool>* ACancel) : FCancel(ACancel) {}

void TInstallSteps::Begin(const std::string& AStep) {
  if (FCancel && FCancel->load()) Abort();
  if (FOnStep) FOnStep(AStep);
}

void TInstallSteps::CreateDirectory(const std::string& APath) {
  Begin("Creando la carpeta " + APath);
  MakeFolder(APath);
}

void TInstallSteps::CopyDirectory(const std::string& ASourcePath, const std::string& ATargetPath) {
  Begin("Copiando la carpeta " + ASourcePath + " a " + ATargetPath);
  // Each entry's path is the source folder's followed by its own part,
  // which the target folder's takes (cheaper than lexically_relative for
  // thousands of files).
  const std::string source = fs::path(ASourcePath).string();
  const std::string target = ATargetPath.empty() || ATargetPath.back() == '/' ? ATargetPath : ATargetPath + "/";
  const auto walk = [&](const std::function<void(const fs::directory_entry&, const std::string&)>& AVisit) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(ASourcePath, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const std::string& path = it->path().native();
      size_t own = source.size();
      while (own < path.size() && path[own] == '/') ++own;
      AVisit(*it, target + path.substr(own));
    }
    if (ec) RaiseIo("No se pudo copiar la carpeta", ASourcePath, ec);
  };
  const auto plainFile = [](const fs::directory_entry& AEntry) {
    std::error_code type;
    return !AEntry.is_symlink(type) && !AEntry.is_directory(type);
  };
  // What the whole tree needs is looked at before anything is written.
  TCopyCheck check((fs::path(ASourcePath) / "x").lexically_normal().parent_path().filename().string());
  FCopied = FToCopy = 0;
  walk([&](const fs::directory_entry& AEntry, const std::string& ATarget) {
    if (!plainFile(AEntry)) return;
    check.Add(AEntry.path().string(), ATarget);
    ++FToCopy;
  });
  check.Require();
  // A folder the copy makes holds no file an earlier copy left.
  std::unordered_set<std::string> made;
  if (std::error_code ec; !fs::is_directory(ATargetPath, ec)) made.insert(FolderOf((fs::path(ATargetPath) / "x").string()));
  MakeFolder(ATargetPath);
  TCopyBuffer buffer;
  std::vector<TFileCopy> batch;
  walk([&](const fs::directory_entry& AEntry, const std::string& ATarget) {
    std::error_code type;
    if (AEntry.is_symlink(type)) {
      fs::remove(ATarget, type);
      fs::copy_symlink(AEntry.path(), ATarget, type);
      if (type) RaiseIo("No se pudo copiar", AEntry.path().string(), type);
    } else if (AEntry.is_directory(type)) {
      if (!fs::is_directory(ATarget, type)) made.insert(ATarget);
      MakeFolder(ATarget);
    } else {
      batch.push_back({AEntry.path().string(), ATarget});
      if (batch.size() < kCopyBatchFiles) return;
      CopyBatch(batch, made, buffer);
      batch.clear();
    }
  });
  CopyBatch(batch, made, buffer);
}

void TInstallSteps::CopyFile(const std::string& ASourcePathFile, const std::string& ATargetPathFile) {
  CopyFiles({{ASourcePathFile, ATargetPathFile}});
}

void TInstallSteps::CopyFiles(const std::vector<TFileCopy>& AFiles) {
  if (FCancel && FCancel->load()) Abort();
  TCopyCheck check;
  for (const TFileCopy& file : AFiles) check.Add(file.Source, file.Target);
  check.Require();
  FCopied = 0;
  FToCopy = AFiles.size();
  TCopyBuffer buffer;
  for (size_t at = 0; at < AFiles.size(); at += kCopyBatchFiles)
    CopyBatch(std::span(AFiles).subspan(at, std::min(kCopyBatchFiles, AFiles.size() - at)), {}, buffer);
}

void TInstallSteps::CopyBatch(std::span<const TFileCopy> ABatch, const std::unordered_set<std::string>& AMade,
                              TCopyBuffer& ABuffer) {
  if (ABatch.empty()) return;
  // An earlier copy that was interrupted left its temporary files beside
  // the targets: one look a folder, for the names copied here.
  std::unordered_map<std::string, std::unordered_set<std::string>> names;
  for (const TFileCopy& file : ABatch) {
    std::string folder = FolderOf(file.Target);
    if (!AMade.count(folder)) names[std::move(folder)].insert(fs::path(file.Target).filename().string());
  }
  for (const auto& [folder, inFolder] : names) RemoveStaleTempFiles(folder, inFolder);
  // The system's words go to the details.
  const auto failed = [](const std::string& ATarget, const ETempFileError& AError) {
    return EExplainedError("No se pudo copiar el archivo \"" + ATarget +
                               "\". Verifique los permisos de su carpeta y que su disco funcione; los detalles dicen "
                               "qué respondió el sistema.",
                           AError.Message());
  };
  // Every file whole under its temporary name, then all in place at once.
  TempFileBatch files;
  for (const TFileCopy& file : ABatch) {
    Begin("Copiando " + file.Source + " a " + file.Target);
    const OwnedFd source{::open(file.Source.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat info {};
    if (source.fd < 0 || ::fstat(source.fd, &info) != 0)
      RaiseIo("No se pudo copiar el archivo", file.Source, std::error_code(errno, std::generic_category()));
    int out = -1;
    try {
      out = files.Create(file.Target, info.st_mode & 0777, AMade.count(FolderOf(file.Target)) > 0);
    } catch (const ETempFileError& e) {
      throw failed(file.Target, e);
    }
    CopyContent(source.fd, file.Source, out, file.Target, info, ABuffer);
    try {
      files.Close();
    } catch (const ETempFileError& e) {
      throw failed(file.Target, e);
    }
    ++FCopied;
    if (FOnProgress) FOnProgress(FCopied, FToCopy);
  }
  try {
    files.Keep();
  } catch (const ETempFileError& e) {
    throw EExplainedError("No se pudieron poner en su lugar los archivos copiados. Verifique los permisos de sus "
                          "carpetas y que su disco funcione; los detalles dicen qué respondió el sistema.",
                          e.Message());
  }
}

void TInstallSteps::WriteIniValues(const std::string& APath, const std::vector<TIniValue>& AValues) {
  Begin("Escribiendo la configuración " + APath);
  TIniFile ini(APath);
  ini.Create();
  for (const TIniValue& v : AValues) {
    if (FCancel && FCancel->load()) Abort();
    ini.WriteString(v.Section, v.Key, v.Value);
  }
}

void TInstallSteps::WriteIniConnection(const std::string& APath, const TIniConnection& AConnection) {
  // The installed services expect this literal in front of these values,
  // empty values included.
  const std::string blank = "[blank]";
  const std::string& id = AConnection.Identifier;
  WriteIniValues(APath, {
                            {"Connections", "Default", id},
                            {"Connections", id, ""},
                            {id, "Driver", DriverName(AConnection.Driver)},
                            {id, "Server", blank + AConnection.Server},
                            {id, "Port", AConnection.Port},
                            {id, "Username", blank + AConnection.UserName},
                            {id, "Password", blank + AConnection.Password},
                            {id, "Database", blank + AConnection.Database},
                        });
}

void TInstallSteps::RunRegistration(const std::string& APathFile, const std::vector<std::string>& AArgs) {
  Begin("Registrando el servicio " + APathFile);
  // A missing executable shows when the service is looked for.
  std::error_code ec;
  if (fs::is_regular_file(APathFile, ec)) MakeProgramRunnable(APathFile);
  std::string parameters;
  for (const std::string& a : AArgs) parameters += (parameters.empty() ? "" : " ") + win::QuoteCommandLineArgument(a);
  // The result is not checked: a missing service shows when it is started.
  NoteRegistration(win::OpenExecutable(APathFile, parameters));
  if (!SleepUnlessCancelled(Waits().ServiceRegistration, FCancel)) Abort();
}

void RunInstallationStep(const std::string& AInstallation, const std::string& AStep, const std::string& APosition,
                         const std::function<void()>& AWork) {
  try {
    AWork();
  } catch (const EAbort&) {
    throw;
  } catch (const EDistDownloadError&) {
    throw;
  } catch (const EExplainedError& e) {
    // The details stay with the message, for the log and the error box.
    throw EExplainedError("La instalación " + AInstallation + " se detuvo en el paso \"" + AStep + "\"" + APosition +
                              ": " + e.what(),
                          e.Details());
  } catch (const db::EConnectionLost& e) {
    // The engine's words go to the details.
    throw EExplainedError("La instalación " + AInstallation + " se detuvo en el paso \"" + AStep + "\"" + APosition +
                              ": se perdió la conexión con el servidor de base de datos. Revise que el servidor esté "
                              "en marcha y que este equipo llegue a él; después vuelva a intentar la instalación.",
                          e.Message());
  } catch (const EDatabaseError& e) {
    throw EExplainedError("La instalación " + AInstallation + " se detuvo en el paso \"" + AStep + "\"" + APosition +
                              ": la base de datos no aceptó una de sus instrucciones (los detalles dicen cuál y por "
                              "qué). Revise que la base de datos y el usuario sean los indicados y que el usuario "
                              "pueda modificarla.",
                          e.Message());
  } catch (const std::exception& e) {
    throw EInOutError("La instalación " + AInstallation + " se detuvo en el paso \"" + AStep + "\"" + APosition + ": " +
                      e.what());
  }
}

void TInstallSteps::RequireRegisteredService(const std::string& AServiceName, const std::string& AExecutable) const {
  // The executable registers itself in a process of its own; a service that
  // never appears is a failure, not a finished installation. Once no
  // registration process runs any more, it will not appear. A service that
  // was registered before is waited for the same way, so that no
  // registration process still reads the program's folder when the next
  // step changes it.
  const auto deadline = std::chrono::steady_clock::now() + Waits().ServiceRegistrationDeadline;
  for (;;) {
    const bool running = RegistrationRunning();
    const bool exists = ServiceExists("127.0.0.1", AServiceName);
    if (exists && !running) return;
    if (!running)
      throw Exception("No se pudo instalar el servicio \"" + AServiceName + "\": no quedó registrado; \"" +
                      AExecutable + "\" terminó sin registrarlo.");
    if (std::chrono::steady_clock::now() >= deadline) {
      if (exists) return;
      throw Exception("No se pudo instalar el servicio \"" + AServiceName + "\": no quedó registrado; no apareció en " +
                      std::to_string(std::chrono::ceil<std::chrono::seconds>(Waits().ServiceRegistrationDeadline).count()) +
                      " segundos después de ejecutar \"" + AExecutable + "\".");
    }
    if (!SleepUnlessCancelled(std::chrono::milliseconds(50), FCancel)) Abort();
  }
}

void TInstallSteps::RegisterService(const std::string& APathFile) {
  RunRegistration(APathFile, {"/install", "/silent"});
}

void TInstallSteps::RegisterServiceUnix(const std::string& APathFile, const std::string& AIdentifier) {
  RunRegistration(APathFile, {"--install", "--unique-id", AIdentifier});
}

bool TInstallSteps::StartService(const std::string& AServiceName) {
  Begin("Iniciando el servicio " + AServiceName);
  const TServiceStartReport report = StartServiceAndReport("127.0.0.1", AServiceName, FCancel);
  if (report.End == TServiceStartEnd::Cancelled) Abort();
  // What stopped the service goes to the log; the installation goes on.
  if (report.End != TServiceStartEnd::Running && report.End != TServiceStartEnd::AlreadyRunning && Logger) {
    const EExplainedError why = ServiceNotRunning(AServiceName, report);
    Logger->Log(std::string(why.what()) + "\r\n" + why.Details(), llWarning);
  }
  return report.End == TServiceStartEnd::Running;
}

std::string UninstallKeyOf(const std::string& AName) {
  const std::string wow = "\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  const std::string native = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  return (win::RegistryHive::LocalMachine().KeyExists(wow) ? wow : native) + AName;
}

namespace {

// An uninstall entry that the registry's file did not take, in Spanish: why
// as far as the file's folder (or the nearest one above it that exists)
// tells, in the words of a copy's refusal, and what to check; the system's
// words are the details.
[[noreturn]] void RaiseEntryNotWritten(const std::string& AName, const std::string& AHiveFile,
                                       const std::string& ADetails) {
  const std::string folder = FolderOf(AHiveFile);
  fs::path existing = folder;
  std::error_code ec;
  while (!fs::exists(existing, ec) && existing.has_relative_path()) existing = existing.parent_path();
  const char* why = ::access(existing.c_str(), W_OK) != 0 ? WriteRefusal(errno) : nullptr;
  if (const std::optional<uint64_t> free = FreeSpace(existing); !why && free && *free == 0) why = "su disco está lleno";
  const std::string what = "No se pudo escribir la entrada de desinstalación \"" + AName + "\" en el registro";
  if (!why)
    throw EExplainedError(what + " (\"" + AHiveFile + "\"). Verifique los permisos de la carpeta \"" + folder +
                              "\" y el espacio libre de su disco e intente de nuevo; los detalles dicen qué respondió "
                              "el sistema.",
                          ADetails);
  throw EExplainedError(what + ": no se puede escribir en la carpeta del registro \"" + folder + "\": " +
                            std::string(why) +
                            ". Verifique los permisos de esa carpeta y el espacio y los permisos de su disco e "
                            "intente de nuevo.",
                        ADetails);
}

}  // namespace

void VerifyUninstallEntry(const std::string& AName, const std::string& ADisplayName) {
  const win::RegistryHive hive = win::RegistryHive::LocalMachine();
  std::string why;
  try {
    const std::string key = UninstallKeyOf(AName);
    const auto name = hive.KeyExists(key) ? hive.ReadValue(key, "DisplayName") : std::nullopt;
    if (name && name->text == ADisplayName) return;
    why = name ? "su nombre es \"" + name->text + "\"" : "no quedó en el registro";
  } catch (const std::exception& e) {
    // The registry's file could not be read back: said in Spanish, the
    // system's words behind.
    throw EExplainedError("No se pudo comprobar la entrada de desinstalación \"" + AName +
                              "\": el archivo del registro \"" + hive.File() +
                              "\" no se pudo leer de nuevo. Revise ese archivo y su disco; los detalles dicen qué "
                              "respondió el sistema.",
                          e.what());
  }
  throw EInOutError("No se pudo escribir la entrada de desinstalación \"" + AName + "\" en el registro: " + why + ".");
}

void TInstallSteps::RegisterInstalation(const std::string& AIdentifier, const std::string& ADisplayName,
                                        const std::string& AFilePath) {
  Begin("Registrando la instalación de " + ADisplayName);
  const win::RegistryHive hive = win::RegistryHive::LocalMachine();
  const std::string key = UninstallKeyOf(AIdentifier);
  // Read what may fail before anything is written.
  const std::string version = TUtil::GetVersionFromFile(AFilePath);
  const int64_t size = FileSizeOfPath(AFilePath);
  // A registry file that cannot be written is said in Spanish, the
  // system's words behind.
  const auto write = [&](const std::function<void()>& AWrite) {
    try {
      AWrite();
    } catch (const std::exception& e) {
      RaiseEntryNotWritten(AIdentifier, hive.File(), e.what());
    }
  };
  std::optional<win::RegistryKey> opened;
  write([&] { opened = hive.OpenKey(key + "\\", true); });
  if (!opened)
    throw EInOutError("No se pudo escribir la entrada de desinstalación \"" + AIdentifier +
                      "\" en el registro: no se pudo abrir la clave \"" + key + "\".");
  const std::string folder = FolderWithSeparator(AFilePath);
  write([&] {
    opened->WriteString("DisplayIcon", "\"" + AFilePath + "\"");
    opened->WriteString("DisplayName", ADisplayName);
    opened->WriteString("DisplayVersion", version);
    opened->WriteString("InstallLocation", "\"" + folder + "\"");
    opened->WriteString("InstallSource", "\"" + folder + "\"");
    opened->WriteString("Publisher", "Grupo Trov");
    opened->WriteInteger("VersionMajor", 0);
    opened->WriteInteger("VersionMinor", 1);
    opened->WriteString("UninstallString", "\"" + folder + "uninstall.exe\" \"/uninstall\"");
    opened->WriteInteger("EstimatedSize", static_cast<int32_t>(size / 1024));
    opened->WriteInteger("NoModify", 1);
    opened->WriteInteger("NoRepair", 1);
  });
  VerifyUninstallEntry(AIdentifier, ADisplayName);
}

void TInstallSteps::CreateShortCut(const std::string& AFileName, const std::string& ALinkPath) {
  Begin("Creando el acceso directo " + ALinkPath);
  win::ShellLink link;
  link.target = AFileName;
  link.workingDirectory = FolderWithSeparator(AFileName);
  try {
    win::WriteShellLink(ALinkPath, link);
  } catch (const std::exception&) {
    // Failures of the shell are not checked.
  }
}

void TInstallSteps::StartService(const std::string& AServiceName, TServiceStart AStart) {
  if (AStart == TServiceStart::Optional) {
    (void)StartService(AServiceName);
    return;
  }
  Begin("Iniciando el servicio " + AServiceName);
  const TServiceStartReport report = StartServiceAndReport("127.0.0.1", AServiceName, FCancel);
  if (report.End == TServiceStartEnd::Cancelled) Abort();
  if (report.End == TServiceStartEnd::Running || report.End == TServiceStartEnd::AlreadyRunning) return;
  throw ServiceNotRunning(AServiceName, report);
}

bool TInstallSteps::PortAvailable(uint32_t Port) { return win::TcpPortAvailable(Port); }

void MakeProgramRunnable(const std::string& APath) {
  struct stat st {};
  if (::stat(APath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw EInOutError("No se encontró el programa \"" + APath + "\".");
  if ((st.st_mode & 0111) != 0) return;
  if (::chmod(APath.c_str(), (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2)) != 0)
    throw EInOutError("No se pudo marcar como programa el archivo \"" + APath + "\": " + std::strerror(errno));
}

int64_t FileSizeOfPath(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary | std::ios::ate);
  if (!in)
    throw EExplainedError("No se pudo leer el tamaño del archivo \"" + APath +
                              "\": no existe o no se puede abrir.\r\nVerifique que se haya copiado y que se pueda "
                              "leer.",
                          "Cannot open file \"" + APath + "\": " + std::strerror(errno));
  return static_cast<int64_t>(in.tellg());
}

}  // namespace qen
