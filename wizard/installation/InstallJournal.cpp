#include "wizard/installation/InstallJournal.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "common/Globals.h"
#include "common/Logger.h"
#include "common/ServiceHelpers.h"
#include "core/CloseOnExit.h"
#include "core/Codec.h"
#include "core/Exception.h"
#include "core/SysUtils.h"
#include "core/TempFile.h"
#include "core/Waits.h"
#include "platform/db/Connection.h"
#include "platform/win/ServiceTable.h"
#include "platform/win/SystemFolders.h"

namespace fs = std::filesystem;

namespace qen {

namespace {

constexpr const char* kJournalSuffix = ".journal";
constexpr const char* kNewSuffix = ".new";
constexpr const char* kDamagedSuffix = ".damaged";

void Log(const std::string& AText, TLogLevel ALevel) {
  if (Logger) Logger->Log(AText, ALevel);
}

std::string SystemText(int AErrno) { return std::strerror(AErrno); }

// Makes the folder's last level reachable by its owner only.
void MakePrivateFolder(const std::string& APath) {
  std::error_code ec;
  fs::create_directories(APath, ec);
  if (ec)
    throw EInOutError("No se pudo crear la carpeta \"" + APath + "\" del registro de la instalación: " + ec.message());
  ::chmod(APath.c_str(), 0700);
}

void SyncFolder(const std::string& AFolder) {
  const int fd = ::open(AFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void WriteAll(int AFd, std::string_view AData) {
  while (!AData.empty()) {
    const ssize_t written = ::write(AFd, AData.data(), AData.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(SystemText(errno));
    }
    AData.remove_prefix(static_cast<size_t>(written));
  }
}

std::string Lines(const std::vector<nlohmann::json>& AEntries) {
  std::string text;
  for (const nlohmann::json& entry : AEntries) text += entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  return text;
}

bool Exists(const std::string& APath) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(APath, ec));
}

void RemoveTree(const std::string& APath) {
  std::error_code ec;
  fs::remove_all(APath, ec);
  if (ec) throw EInOutError("no se pudo borrar: " + ec.message());
}

std::string Text(const nlohmann::json& AEntry, const char* AKey) {
  const auto it = AEntry.find(AKey);
  return it != AEntry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Puts the kept copy back over APath, whole or not at all, with the mode
// the file had before the run.
void PutBack(const std::string& ACopy, const std::string& APath) {
  struct stat copy {};
  if (::stat(ACopy.c_str(), &copy) != 0)
    throw EInOutError("falta su copia \"" + ACopy + "\": " + SystemText(errno));
  std::ifstream in(ACopy, std::ios::binary);
  if (!in) throw EInOutError("no se pudo leer su copia \"" + ACopy + "\"");
  TempFile temp(APath, copy.st_mode & 07777);
  char buffer[65536];
  while (in) {
    in.read(buffer, sizeof buffer);
    if (in.gcount() > 0) temp.Write(buffer, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) throw EInOutError("no se pudo leer su copia \"" + ACopy + "\"");
  temp.Keep();
  ::chmod(APath.c_str(), copy.st_mode & 07777);
}

std::optional<win::ServiceRecord> FindService(const std::string& AServiceName) {
  return win::ServiceTable::System().Find(AServiceName);
}

// Waits until the service no longer runs; false when it still runs at the
// deadline.
bool WaitStopped(const std::string& AServiceName, std::chrono::steady_clock::time_point ADeadline) {
  while (InstalledServiceRuns(AServiceName)) {
    if (std::chrono::steady_clock::now() >= ADeadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void Signal(pid_t APid, int ASignal) {
  // A service runs in a session of its own: its whole group is signalled.
  if (::kill(-APid, ASignal) != 0) ::kill(APid, ASignal);
}

std::string ServerAddress(const TJournalDatabase& ADatabase) {
  return ADatabase.Server + (ADatabase.Port > 0 ? ":" + std::to_string(ADatabase.Port) : "");
}

// Drops the database the run created; nothing when it is not there (the run
// stopped before it was made, or an earlier undo dropped it).
void DropCreatedDatabase(const TJournalDatabase& ADatabase) {
  TConnection params;
  params.SetDriver(DriverName(ADatabase.Driver));
  params.SetServer(ADatabase.Server);
  params.SetPort(ADatabase.Port);
  params.SetUsername(ADatabase.User);
  params.SetPassword(ADatabase.Password);
  const std::string server = "el servidor " + params.Driver() + " en \"" + ServerAddress(ADatabase) + "\"";
  try {
    std::unique_ptr<TDataBaseConnection> db = params.CreateDBConnection();
    db->SetNoUseParamsForExecute(true);
    db->SetParseQueryBeforeRun(true);
    db->Open();
    TCloseOnExit closer(*db);
    std::vector<std::string> names;
    db->GetDatabaseNames(names);
    if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, ADatabase.Name); }))
      return;
    db->Execute("DROP DATABASE [" + ADatabase.Name + "]");
  } catch (const db::EConnectError& e) {
    Log("Dropping database " + ADatabase.Name + ": " + e.Message(), llError);
    throw EInOutError(server + " no respondió");
  } catch (const db::EConnectionLost& e) {
    Log("Dropping database " + ADatabase.Name + ": " + e.Message(), llError);
    throw EInOutError("se perdió la conexión con " + server);
  } catch (const std::exception& e) {
    Log("Dropping database " + ADatabase.Name + ": " + e.what(), llError);
    throw EInOutError(server + " no la pudo borrar: " + e.what());
  }
}

TJournalDatabase DatabaseOf(const nlohmann::json& AEntry) {
  TJournalDatabase d;
  d.Driver = ParseDriverName(Text(AEntry, "driver"));
  d.Server = Text(AEntry, "server");
  d.Port = AEntry.value("port", 0);
  d.User = Text(AEntry, "user");
  d.Password = Text(AEntry, "password");
  d.Name = Text(AEntry, "name");
  return d;
}

void UndoUninstallEntry(const nlohmann::json& AEntry) {
  const win::RegistryHive machine = win::RegistryHive::LocalMachine();
  const std::string key = Text(AEntry, "key");
  machine.DeleteKey(key);
  if (!AEntry.value("existed", false)) return;
  if (!machine.OpenKey(key, true)) throw EInOutError("no se pudo abrir la clave \"" + key + "\"");
  for (const nlohmann::json& value : AEntry.value("values", nlohmann::json::array())) {
    win::RegistryValue v;
    v.type = static_cast<win::RegistryValueType>(value.value("type", 1));
    v.text = Text(value, "text");
    v.number = value.value("number", 0u);
    machine.WriteValue(key, Text(value, "name"), v);
  }
}

void UndoMovedFolder(const nlohmann::json& AEntry) {
  const std::string from = Text(AEntry, "from");
  const std::string to = Text(AEntry, "to");
  if (!Exists(to)) return;  // the move had not happened, or was undone
  if (Exists(from)) RemoveTree(from);
  std::error_code ec;
  fs::rename(to, from, ec);
  if (ec) throw EInOutError("no se pudo devolver desde \"" + to + "\": " + ec.message());
}

// Puts back one change. Every undo may run again over its own work (an undo
// that was itself interrupted is run again whole).
void UndoEntry(const nlohmann::json& AEntry, const std::string& ACopies) {
  const std::string op = Text(AEntry, "op");
  if (op == "folder") {
    RemoveTree(Text(AEntry, "path"));
  } else if (op == "file") {
    const std::string path = Text(AEntry, "path");
    // A write of the run that was cut off left its temporary file here.
    RemoveStaleTempFiles(path);
    const std::string copy = Text(AEntry, "copy");
    if (copy.empty()) RemoveTree(path);
    else PutBack(ACopies + "/" + copy, path);
  } else if (op == "service") {
    if (FindService(Text(AEntry, "name"))) RemoveInstalledService(Text(AEntry, "name"));
  } else if (op == "service-start") {
    StopInstalledService(Text(AEntry, "name"));
  } else if (op == "uninstall") {
    UndoUninstallEntry(AEntry);
  } else if (op == "database") {
    DropCreatedDatabase(DatabaseOf(AEntry));
  } else if (op == "moved") {
    UndoMovedFolder(AEntry);
  } else {
    throw EInOutError("el registro no dice cómo deshacer \"" + op + "\"");
  }
}

// The entries of a journal's text: the header, the changes and whether the
// run ended. A last line cut off by a crash is not a change yet (its change
// was never made), so it is left out.
struct TParsed {
  nlohmann::json Header;
  std::vector<nlohmann::json> Entries;
  bool Ended = false;
};

TParsed Parse(const std::string& AText) {
  TParsed parsed;
  std::istringstream in(AText);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (in.eof() && !AText.empty() && AText.back() != '\n') break;  // a torn last line
    nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_discarded() || !entry.is_object()) throw EInOutError("una línea del registro está dañada");
    if (first) {
      if (Text(entry, "op") != "run") throw EInOutError("el registro no empieza con su instalación");
      parsed.Header = std::move(entry);
      first = false;
      continue;
    }
    if (Text(entry, "op") == "end") parsed.Ended = true;
    else parsed.Entries.push_back(std::move(entry));
  }
  if (first) throw EInOutError("el registro está vacío");
  return parsed;
}

std::string ReadAll(int AFd) {
  std::string text;
  char buffer[65536];
  ::lseek(AFd, 0, SEEK_SET);
  for (;;) {
    const ssize_t got = ::read(AFd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(SystemText(errno));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

bool EndsWith(const std::string& AText, const std::string& ASuffix) {
  return AText.size() >= ASuffix.size() && AText.compare(AText.size() - ASuffix.size(), ASuffix.size(), ASuffix) == 0;
}

// Takes the lock of a journal that no running wizard holds; -1 when the file
// is gone, replaced or still locked by its run.
int LockLeftFile(const std::string& APath) {
  const int fd = ::open(APath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat opened {}, named {};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &opened) != 0 || ::stat(APath.c_str(), &named) != 0 ||
      opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// ---- Services

bool InstalledServiceRuns(const std::string& AServiceName) {
  try {
    const auto service = FindService(AServiceName);
    return service && service->state != win::ServiceState::Stopped;
  } catch (const std::exception&) {
    return false;
  }
}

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

// ---- The journal

std::string InstallJournalFolder() {
  return win::CurrentSpecialFolders()->FolderPath(win::csidl::CommonAppData) + "/QEN/InstallJournal";
}

TInstallJournal::TInstallJournal(const std::string& AInstallation, const std::string& AIdentifier) {
  const std::string folder = InstallJournalFolder();
  const auto fail = [&](const std::string& why) {
    return EInOutError("No se pudo empezar el registro de la instalación en la carpeta \"" + folder + "\": " + why +
                       ". Revise que exista y que se pueda escribir en ella.");
  };
  MakePrivateFolder(folder);
  FHeader = {{"op", "run"},
             {"installation", AInstallation},
             {"identifier", AIdentifier},
             {"pid", static_cast<int64_t>(::getpid())},
             {"started", DateTimeToStr(Now())}};
  // Written whole under a name no wizard undoes, then given its name: a
  // journal is never seen without its first line or without its lock.
  for (int attempt = 0; FFd < 0; ++attempt) {
    std::string pattern = folder + "/run-XXXXXX" + kNewSuffix;
    const int fd = ::mkostemps(pattern.data(), static_cast<int>(std::strlen(kNewSuffix)), O_CLOEXEC);
    if (fd < 0) throw fail(SystemText(errno));
    try {
      if (::flock(fd, LOCK_EX) != 0) throw fail(SystemText(errno));
      WriteAll(fd, Lines({FHeader}));
      if (::fdatasync(fd) != 0) throw fail(SystemText(errno));
    } catch (...) {
      ::close(fd);
      ::unlink(pattern.c_str());
      throw;
    }
    const std::string base = pattern.substr(0, pattern.size() - std::strlen(kNewSuffix));
    // link() refuses a name a left journal holds, which rename() would replace.
    const bool named = ::link(pattern.c_str(), (base + kJournalSuffix).c_str()) == 0;
    const int error = errno;
    ::unlink(pattern.c_str());
    if (!named) {
      ::close(fd);
      if (error == EEXIST && attempt < 100) continue;
      throw fail(SystemText(error));
    }
    SyncFolder(folder);
    FBase = base;
    FFd = fd;
  }
}

TInstallJournal::~TInstallJournal() {
  if (FFd >= 0) ::close(FFd);
}

TInstallJournal::TEntry TInstallJournal::Folder(const std::string& APath) {
  return {{"op", "folder"}, {"path", APath}};
}

TInstallJournal::TEntry TInstallJournal::File(const std::string& APath, const std::string& ACopy) {
  TEntry entry = {{"op", "file"}, {"path", APath}};
  if (!ACopy.empty()) entry["copy"] = ACopy;
  return entry;
}

TInstallJournal::TEntry TInstallJournal::ServiceRegistered(const std::string& AName) {
  return {{"op", "service"}, {"name", AName}};
}

TInstallJournal::TEntry TInstallJournal::ServiceStarted(const std::string& AName) {
  return {{"op", "service-start"}, {"name", AName}};
}

TInstallJournal::TEntry TInstallJournal::UninstallEntry(
    const std::string& AName, const std::string& AKey, bool AExisted,
    const std::vector<std::pair<std::string, win::RegistryValue>>& AValues) {
  nlohmann::json values = nlohmann::json::array();
  for (const auto& [name, value] : AValues)
    values.push_back({{"name", name},
                      {"type", static_cast<int>(value.type)},
                      {"text", value.text},
                      {"number", value.number}});
  return {{"op", "uninstall"}, {"name", AName}, {"key", AKey}, {"existed", AExisted}, {"values", values}};
}

TInstallJournal::TEntry TInstallJournal::Database(const TJournalDatabase& ADatabase) {
  return {{"op", "database"},
          {"driver", DriverName(ADatabase.Driver)},
          {"server", ADatabase.Server},
          {"port", ADatabase.Port},
          {"user", ADatabase.User},
          {"password", ADatabase.Password},
          {"name", ADatabase.Name}};
}

TInstallJournal::TEntry TInstallJournal::MovedFolder(const std::string& AFrom, const std::string& ATo) {
  return {{"op", "moved"}, {"from", AFrom}, {"to", ATo}};
}

void TInstallJournal::Append(const std::vector<TEntry>& AEntries) {
  if (AEntries.empty()) return;
  try {
    WriteAll(FFd, Lines(AEntries));
    if (::fdatasync(FFd) != 0) throw EInOutError(SystemText(errno));
  } catch (const std::exception& e) {
    throw EInOutError("No se pudo escribir el registro de la instalación \"" + FBase + kJournalSuffix + "\": " +
                      e.what() + ". Revise que el disco tenga espacio libre.");
  }
  FEntries.insert(FEntries.end(), AEntries.begin(), AEntries.end());
}

std::string TInstallJournal::KeepCopy(const std::string& APath) {
  const std::string folder = CopiesFolder();
  if (FCopies == 0 && !Exists(folder)) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      throw EInOutError("No se pudo guardar una copia de \"" + APath + "\" antes de reemplazarlo: " +
                        SystemText(errno));
    SyncFolder(fs::path(folder).parent_path().string());
  }
  const std::string name = std::to_string(++FCopies);
  const std::string copy = folder + "/" + name;
  std::error_code ec;
  fs::copy_file(APath, copy, fs::copy_options::overwrite_existing, ec);
  if (!ec) {
    const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) ec = std::error_code(errno, std::generic_category());
    if (fd >= 0) ::close(fd);
  }
  if (ec)
    throw EInOutError("No se pudo guardar una copia de \"" + APath + "\" antes de reemplazarlo: " + ec.message());
  SyncFolder(folder);
  return name;
}

std::string TInstallJournal::Describe(const TEntry& AEntry) {
  const std::string op = Text(AEntry, "op");
  if (op == "folder") return "la carpeta \"" + Text(AEntry, "path") + "\"";
  if (op == "file") return "el archivo \"" + Text(AEntry, "path") + "\"";
  if (op == "service") return "el servicio \"" + Text(AEntry, "name") + "\"";
  if (op == "service-start") return "el servicio \"" + Text(AEntry, "name") + "\" en ejecución";
  if (op == "uninstall") return "la entrada de desinstalación \"" + Text(AEntry, "name") + "\"";
  if (op == "database") return "la base de datos \"" + Text(AEntry, "name") + "\"";
  if (op == "moved") return "la carpeta \"" + Text(AEntry, "from") + "\"";
  return "un cambio \"" + op + "\"";
}

std::vector<std::string> TInstallJournal::Undo(const std::function<void(const std::string&)>& AOnEntry) {
  std::vector<std::string> left;
  std::vector<TEntry> remaining;
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) {
    const std::string what = Describe(*it);
    try {
      if (AOnEntry) AOnEntry(what);
    } catch (...) {
      // What a listener does with the news does not stop the undo.
    }
    try {
      UndoEntry(*it, CopiesFolder());
    } catch (const std::exception& e) {
      left.push_back(what + " (" + e.what() + ")");
      remaining.insert(remaining.begin(), *it);
      Log("Undoing " + what + ": " + e.what(), llError);
    }
  }
  FEntries = std::move(remaining);
  if (FEntries.empty()) {
    Finish();
    return left;
  }
  // Only what is left stays, for the next try; the kept copies stay with it.
  FHeader["undone"] = true;
  std::vector<TEntry> lines{FHeader};
  lines.insert(lines.end(), FEntries.begin(), FEntries.end());
  try {
    WriteFileAtomically(FBase + kJournalSuffix, Lines(lines), 0600);
  } catch (const std::exception& e) {
    // The whole journal stays as it was: the next try undoes it all again.
    Log("Rewriting the installation journal " + FBase + kJournalSuffix + ": " + e.what(), llError);
  }
  return left;
}

void TInstallJournal::Finish() noexcept {
  try {
    Append({{{"op", "end"}}});
  } catch (const std::exception& e) {
    Log(std::string("Ending the installation journal: ") + e.what(), llError);
  }
  std::error_code ec;
  for (const TEntry& entry : FEntries) {
    if (Text(entry, "op") != "moved") continue;
    const std::string to = Text(entry, "to");
    fs::remove_all(to, ec);
    if (ec) Log("Removing the folder " + to + " moved aside by the installation: " + ec.message(), llError);
    // Its parent goes too when nothing else is in it.
    std::error_code kept;
    fs::remove(fs::path(to).parent_path(), kept);
  }
  fs::remove_all(CopiesFolder(), ec);
  fs::remove(FBase + kJournalSuffix, ec);
  if (ec) Log("Removing the installation journal " + FBase + kJournalSuffix + ": " + ec.message(), llError);
  SyncFolder(fs::path(FBase).parent_path().string());
  FEntries.clear();
}

// ---- Journals left behind

namespace {

// Earlier versions of the wizard kept the copies of the files a run replaced
// in "qen-undo-XXXXXX" folders of the temporary folder, with nothing on disk
// to undo from; a run killed there left them for good, the database passwords
// of INI files among them. No journal can use them: they are removed.
void RemoveUndoCopiesOfEarlierVersions() {
  const fs::path temp = win::CurrentSpecialFolders()->TempPath();
  static constexpr std::string_view kPrefix = "qen-undo-";
  std::error_code ec;
  for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != kPrefix.size() + 6 || name.rfind(kPrefix, 0) != 0) continue;
    std::error_code kind;
    if (!it->is_directory(kind) || it->is_symlink(kind)) continue;
    std::error_code removed;
    fs::remove_all(it->path(), removed);
    if (removed)
      Log("Cannot remove " + it->path().string() + ", copies an earlier version kept: " + removed.message(), llWarning);
    else
      Log("Removed " + it->path().string() + ", copies an earlier version kept", llNormal);
  }
}

}  // namespace

std::vector<TLeftInstallation> UndoLeftInstallations() {
  std::vector<TLeftInstallation> found;
  RemoveUndoCopiesOfEarlierVersions();
  const std::string folder = InstallJournalFolder();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return found;
  std::vector<std::string> paths;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    paths.push_back(it->path().string());
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    if (EndsWith(path, kNewSuffix)) {
      // A run that died while it started its journal, before any change.
      const int fd = LockLeftFile(path);
      if (fd >= 0) {
        ::unlink(path.c_str());
        ::close(fd);
      }
      continue;
    }
    if (!EndsWith(path, kJournalSuffix)) continue;
    const int fd = LockLeftFile(path);
    if (fd < 0) continue;  // its wizard is still running it
    TInstallJournal journal;
    journal.FFd = fd;
    journal.FBase = path.substr(0, path.size() - std::strlen(kJournalSuffix));
    TParsed parsed;
    try {
      parsed = Parse(ReadAll(fd));
    } catch (const std::exception& e) {
      // Kept aside for whoever looks into it, and not read again.
      const std::string damaged = path + kDamagedSuffix;
      std::error_code renamed;
      fs::rename(path, damaged, renamed);
      Log("The installation journal " + path + " cannot be read: " + e.what(), llError);
      found.push_back({"", "", true,
                       {"el registro \"" + damaged + "\", que no se pudo leer (" + e.what() +
                        "); revise a mano lo que esa instalación dejó"}});
      continue;
    }
    journal.FHeader = parsed.Header;
    journal.FEntries = std::move(parsed.Entries);
    journal.FCopies = 0;
    if (parsed.Ended) {
      // The run ended; only its clean-up was cut off.
      journal.Finish();
      continue;
    }
    TLeftInstallation left;
    left.Installation = Text(parsed.Header, "installation");
    left.Identifier = Text(parsed.Header, "identifier");
    left.Interrupted = !parsed.Header.value("undone", false);
    Log("Undoing the installation " + left.Installation + " (" + left.Identifier + ") left by an earlier run: " +
            path,
        llWarning);
    left.Left = journal.Undo();
    found.push_back(std::move(left));
  }
  return found;
}

std::string LeftInstallationText(const TLeftInstallation& ALeft) {
  std::string what = ALeft.Installation.empty()
                         ? std::string("Una instalación anterior")
                         : "La instalación " + ALeft.Installation + " (identificador \"" + ALeft.Identifier + "\")";
  std::string text;
  if (ALeft.Interrupted)
    text = what + " no terminó: el instalador se cerró antes de acabarla. ";
  else
    text = what + " había fallado sin poder deshacerse por completo. ";
  if (ALeft.Left.empty()) return text + "Se deshizo lo que había hecho; el módulo se puede instalar de nuevo.";
  text += "Se deshizo lo que había hecho, salvo ";
  for (size_t i = 0; i < ALeft.Left.size(); ++i) text += (i ? "; " : "") + ALeft.Left[i];
  return text +
         ". Revise lo que se indica y vuelva a la selección de módulos (o abra de nuevo el instalador) para "
         "intentarlo otra vez.";
}

}  // namespace qen
