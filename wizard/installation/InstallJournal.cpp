#include "wizard/installation/InstallJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>

#include "common/Globals.h"
#include "common/Logger.h"
#include "core/Codec.h"
#include "core/DiskFlush.h"
#include "core/Exception.h"
#include "core/SysUtils.h"
#include "platform/win/LockedFile.h"
#include "platform/win/Registry.h"
#include "platform/win/ServiceTable.h"
#include "platform/win/SystemFolders.h"
#include "wizard/installation/ExplainedError.h"
#include "wizard/installation/OwnFolder.h"

namespace fs = std::filesystem;

namespace qen {

namespace {

constexpr const char* kJournalSuffix = ".journal";
constexpr const char* kNewSuffix = ".new";
constexpr const char* kCopiesSuffix = ".d";
constexpr const char* kDamagedSuffix = ".damaged";

// The journal's own records, beside the changes (JournalChanges.h).
constexpr const char* kRunOp = "run";           // the first line
constexpr const char* kUndoneOp = "undone";     // the change "entry" was put back
constexpr const char* kUndoLeftOp = "undo-left";  // an undo ended with something left
// On an "undo-left": the undo was a start's, of a run that was cut off (it
// never failed).
constexpr const char* kInterruptedField = "interrupted";
constexpr const char* kEndOp = "end";           // the run ended; only its clean-up is left

void Log(const std::string& AText, TLogLevel ALevel) {
  if (Logger) Logger->Log(AText, ALevel);
}

bool IsNoSpace(int AErrno) { return AErrno == ENOSPC || AErrno == EDQUOT; }

bool EndsWith(const std::string& AText, const std::string& ASuffix) {
  return AText.size() >= ASuffix.size() && AText.compare(AText.size() - ASuffix.size(), ASuffix.size(), ASuffix) == 0;
}

std::string Quoted(const std::string& AText) { return "\"" + AText + "\""; }

void SyncDescriptor(int AFd) {
  if (AFd < 0) return;
  const TFlushing flushing;
  ::fsync(AFd);
}

// The journal's disk calls (TJournalDisk): the system's unless a test put
// others in their place.
TJournalDisk& JournalDisk() {
  static TJournalDisk disk;
  return disk;
}

ssize_t DiskWrite(int AFd, const void* AData, size_t ASize) {
  const TJournalDisk& disk = JournalDisk();
  return disk.Write ? disk.Write(AFd, AData, ASize) : ::write(AFd, AData, ASize);
}

int DiskDataSync(int AFd) {
  const TJournalDisk& disk = JournalDisk();
  const TFlushing flushing;
  return disk.DataSync ? disk.DataSync(AFd) : ::fdatasync(AFd);
}

int DiskTruncate(int AFd, off_t ASize) {
  const TJournalDisk& disk = JournalDisk();
  return disk.Truncate ? disk.Truncate(AFd, ASize) : ::ftruncate(AFd, ASize);
}

void WriteAll(int AFd, std::string_view AData) {
  while (!AData.empty()) {
    const ssize_t written = ::write(AFd, AData.data(), AData.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category());
    }
    AData.remove_prefix(static_cast<size_t>(written));
  }
}

std::string Line(const nlohmann::json& ALine) {
  return ALine.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// A failure to write the journal, in Spanish: a full disk says so, naming
// the folder; anything else says what to check. The system's words are the
// details.
EExplainedError WriteFailure(const std::string& AWhat, const std::string& AFolder, int AErrno) {
  const std::string details = AWhat + " in \"" + AFolder + "\": " + SystemText(AErrno);
  if (IsNoSpace(AErrno))
    return EExplainedError("No hay espacio en el disco de la carpeta " + Quoted(AFolder) +
                               " para el registro de la instalación: el disco está lleno. Libere espacio en ese "
                               "disco e intente de nuevo.",
                           details);
  return EExplainedError("No se pudo escribir el registro de la instalación en la carpeta " + Quoted(AFolder) +
                             ". Revise que exista, que se pueda escribir en ella y que su disco funcione; los "
                             "detalles dicen qué respondió el sistema.",
                         details);
}

// How many random letters and digits make a name unique.
constexpr size_t kRandomLetters = 6;

std::string RandomLetters() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  std::string letters;
  for (size_t i = 0; i < kRandomLetters; ++i) letters += kLetters[pick(random)];
  return letters;
}

std::string RandomName() { return "run-" + RandomLetters(); }

// The names in a folder opened as ADir.
std::vector<std::string> NamesIn(int ADir) {
  std::vector<std::string> names;
  const int fd = ::dup(ADir);
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return names;
  }
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadAll(int AFd) {
  std::string text;
  char buffer[65536];
  ::lseek(AFd, 0, SEEK_SET);
  for (;;) {
    const ssize_t got = ::read(AFd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EInOutError("no se pudo leer (" + SystemText(errno) + ")");
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

// The lines of a journal's text; a last line cut off by a crash is left out:
// a change is written before it is made, so that change was never made (and
// a note of an undo cut off that way only has its change put back again).
std::vector<std::string> WholeLines(const std::string& AText) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = AText.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(AText.substr(start, end - start));
  return lines;
}

// A journal's text as read, by today's rules.
struct TParsedJournal {
  std::string Installation;
  std::string Identifier;
  // One flag a change: noted as put back. The changes of files, which may
  // be many thousands, are only checked here (the undo reads them again
  // from the disk); the others, few, are held with their place.
  std::vector<bool> Undone;
  std::vector<std::pair<size_t, TJournalChange>> Others;
  // The run's own undo left things: it failed.
  bool UndoLeft = false;
  // A start's undo of the run, cut off before it failed, left things.
  bool UndoCutShort = false;
  bool Ended = false;
};

nlohmann::json ParseLine(const std::string& ALine, const std::string& AWhat) {
  nlohmann::json line = nlohmann::json::parse(ALine, nullptr, false);
  if (line.is_discarded() || !line.is_object()) throw EJournalForm(AWhat + " está dañada");
  return line;
}

// Reads the whole text into typed values before anything acts on it;
// EJournalForm says, in Spanish, what does not fit.
TParsedJournal ParseJournal(const std::string& AText) {
  // The whole lines, each read where it stands in the text.
  size_t start = 0;
  const auto nextLine = [&](std::string& ALine) {
    const size_t end = AText.find('\n', start);
    if (end == std::string::npos) return false;
    ALine.assign(AText, start, end - start);
    start = end + 1;
    return true;
  };
  std::string text;
  if (!nextLine(text)) throw EJournalForm("está vacío");
  TParsedJournal parsed;
  {
    const nlohmann::json header = ParseLine(text, "su primera línea");
    TJournalFields fields(header, "su primera línea");
    if (fields.Text("op") != kRunOp) fields.Refuse("no nombra una instalación");
    if (!fields.Has("version")) throw EJournalForm("es de una versión anterior de este instalador");
    const int64_t version = fields.Integer("version", 0, std::numeric_limits<int>::max());
    if (version != kInstallJournalVersion)
      throw EJournalForm("es de otra versión de este instalador (versión " + std::to_string(version) + ")");
    parsed.Installation = fields.Text("installation");
    parsed.Identifier = fields.Text("identifier");
    fields.Integer("pid", 0, std::numeric_limits<int64_t>::max());
    fields.Text("started");
    fields.End();
  }
  for (size_t i = 1; nextLine(text); ++i) {
    const std::string what = "la línea " + std::to_string(i + 1);
    const nlohmann::json line = ParseLine(text, what);
    if (parsed.Ended) throw EJournalForm("tiene líneas después de su final");
    if (std::optional<TJournalChange> change = ReadChange(line, what)) {
      if (!std::holds_alternative<TFileChanged>(*change)) parsed.Others.emplace_back(parsed.Undone.size(), std::move(*change));
      parsed.Undone.push_back(false);
      continue;
    }
    TJournalFields fields(line, what);
    const std::string op = fields.Text("op");
    if (op == kUndoneOp) {
      if (parsed.Undone.empty()) fields.Refuse("anota deshecho un cambio que no tiene");
      const auto entry = static_cast<size_t>(fields.Integer("entry", 0, static_cast<int64_t>(parsed.Undone.size()) - 1));
      if (parsed.Undone[entry]) fields.Refuse("anota dos veces deshecho un cambio");
      parsed.Undone[entry] = true;
    } else if (op == kUndoLeftOp) {
      if (fields.Has(kInterruptedField) && fields.Flag(kInterruptedField)) parsed.UndoCutShort = true;
      else parsed.UndoLeft = true;
    } else if (op == kEndOp) {
      parsed.Ended = true;
    } else {
      fields.Refuse("tiene una operación " + Quoted(op) + " que este instalador no conoce");
    }
    fields.End();
  }
  return parsed;
}

// A text of a line, read without trust (for what is told of a journal set
// aside); empty when it is not there.
std::string LenientText(const nlohmann::json& ALine, const char* AKey) {
  if (!ALine.is_object()) return {};
  const auto it = ALine.find(AKey);
  return it != ALine.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Empties every "password" member of AValue, at any depth, whatever the
// spelling its text had (escaped letters, another case).
void EmptyPasswords(nlohmann::json& AValue) {
  if (AValue.is_array())
    for (nlohmann::json& item : AValue) EmptyPasswords(item);
  if (!AValue.is_object()) return;
  for (auto item : AValue.items()) {
    if (SameText(item.key(), "password")) item.value() = "";
    else EmptyPasswords(item.value());
  }
}

// The text without the passwords it holds. A line that can be read has
// every "password" member emptied, whatever the spelling of its key, and is
// written again; a line that cannot be read keeps only its length, since no
// reading of its text can be sure where a password in it begins and ends.
std::string WithoutPasswords(const std::string& AText) {
  std::string out;
  for (size_t start = 0; start < AText.size();) {
    size_t end = AText.find('\n', start);
    if (end == std::string::npos) end = AText.size();
    nlohmann::json line = nlohmann::json::parse(AText.begin() + static_cast<std::ptrdiff_t>(start),
                                                AText.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
    if (line.is_discarded()) {
      out += "[una línea de " + std::to_string(end - start) +
             " bytes que no se pudo leer: se quitó, porque podía tener una contraseña]";
    } else {
      EmptyPasswords(line);
      out += line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    if (end < AText.size()) out += '\n';
    start = end + 1;
  }
  return out;
}

// Writes AContent as ADir/AName (0600), whole or not at all, through a
// temporary name of its own ("<name>.XXXXXX.tmp") that it creates: whatever
// stands in the folder (a FIFO, a link, another's file) is never opened, so
// nothing there can make the start wait or write elsewhere. The temporary
// files of such a write cut off by force go first.
void WriteFileIn(int ADir, const std::string& AName, const std::string& AContent) {
  const std::string prefix = AName + ".";
  const std::string suffix = ".tmp";
  for (const std::string& name : NamesIn(ADir)) {
    if (name.size() != prefix.size() + kRandomLetters + suffix.size() || name.rfind(prefix, 0) != 0 ||
        !EndsWith(name, suffix))
      continue;
    struct stat st {};
    if (::fstatat(ADir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid() && st.st_nlink == 1)
      ::unlinkat(ADir, name.c_str(), 0);
  }
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = prefix + RandomLetters() + suffix;
    fd = ::openat(ADir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) throw std::system_error(errno, std::generic_category());
  }
  try {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw std::system_error(errno, std::generic_category());
    if (!S_ISREG(st.st_mode)) throw std::system_error(EEXIST, std::generic_category());
    WriteAll(fd, AContent);
    if (::fsync(fd) != 0) throw std::system_error(errno, std::generic_category());
  } catch (...) {
    ::close(fd);
    ::unlinkat(ADir, temp.c_str(), 0);
    throw;
  }
  ::close(fd);
  if (::renameat(ADir, temp.c_str(), ADir, AName.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(ADir, temp.c_str(), 0);
    throw std::system_error(error, std::generic_category());
  }
}

}  // namespace

// ---- The journal of a run

TScopedJournalDisk::TScopedJournalDisk(TJournalDisk ADisk) : FPrevious(std::move(JournalDisk())) {
  JournalDisk() = std::move(ADisk);
}

TScopedJournalDisk::~TScopedJournalDisk() { JournalDisk() = std::move(FPrevious); }

std::string InstallJournalFolder() {
  return win::CurrentSpecialFolders()->FolderPath(win::csidl::CommonAppData) + "/QEN/InstallJournal";
}

TInstallJournal::TInstallJournal(const std::string& AInstallation, const std::string& AIdentifier) {
  FFolder = InstallJournalFolder();
  try {
    Start(AInstallation, AIdentifier);
  } catch (...) {
    if (FDir >= 0) ::close(FDir);
    FDir = -1;
    throw;
  }
}

void TInstallJournal::Start(const std::string& AInstallation, const std::string& AIdentifier) {
  const auto refuse = [&](const std::string& AWhy, const std::string& ADetails) {
    return EExplainedError("No se pudo empezar el registro de la instalación en la carpeta " + Quoted(FFolder) + ": " +
                               AWhy + ". Revise esa carpeta: debe ser una carpeta del usuario que ejecuta el "
                               "instalador.",
                           ADetails);
  };
  // The folder is made closed to others; one that is there is used only when
  // it is a real folder of this user's, never through a link.
  std::error_code ec;
  fs::create_directories(fs::path(FFolder).parent_path(), ec);
  if (::mkdir(FFolder.c_str(), 0700) != 0 && errno != EEXIST) throw WriteFailure("Creating the folder", FFolder, errno);
  std::string why;
  FDir = OpenOwnFolder(FFolder, why, true);
  if (FDir < 0) throw refuse(why.empty() ? "no está" : why, "Opening \"" + FFolder + "\": " + why);

  const nlohmann::json header = {{"op", kRunOp},
                                 {"version", kInstallJournalVersion},
                                 {"installation", AInstallation},
                                 {"identifier", AIdentifier},
                                 {"pid", static_cast<int64_t>(::getpid())},
                                 {"started", DateTimeToStr(Now())}};
  // Written whole and locked under a name no wizard undoes, then given its
  // name: a journal is never seen without its first line or without its
  // lock. Another wizard's start removes such a name only once it is old;
  // a name taken or removed meanwhile is chosen again.
  for (int attempt = 0; FFd < 0; ++attempt) {
    const std::string name = RandomName();
    const std::string started = name + kNewSuffix;
    const int fd = ::openat(FDir, started.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST && attempt < 100) continue;
    if (fd < 0) throw WriteFailure("Creating a journal", FFolder, errno);
    try {
      if (::flock(fd, LOCK_EX) != 0) throw std::system_error(errno, std::generic_category());
      WriteAll(fd, Line(header));
      if (::fdatasync(fd) != 0) throw std::system_error(errno, std::generic_category());
    } catch (const std::system_error& e) {
      ::close(fd);
      ::unlinkat(FDir, started.c_str(), 0);
      throw WriteFailure("Writing a journal", FFolder, e.code().value());
    }
    // linkat() refuses a name a left journal holds, which renameat() would
    // replace.
    const bool named = ::linkat(FDir, started.c_str(), FDir, (name + kJournalSuffix).c_str(), 0) == 0;
    const int error = errno;
    ::unlinkat(FDir, started.c_str(), 0);
    if (!named) {
      ::close(fd);
      if ((error == EEXIST || error == ENOENT) && attempt < 100) continue;
      throw WriteFailure("Naming a journal", FFolder, error);
    }
    SyncDescriptor(FDir);
    FName = name;
    FFd = fd;
    FSize = static_cast<off_t>(Line(header).size());
    FHeader = FSize;
  }
}

TInstallJournal::~TInstallJournal() {
  if (FCopiesDir >= 0) ::close(FCopiesDir);
  if (FFd >= 0) ::close(FFd);
  if (FDir >= 0) ::close(FDir);
}

std::string TInstallJournal::Path() const { return FFolder + "/" + FName + kJournalSuffix; }

TInstallJournal::TEntry TInstallJournal::Folder(const std::string& APath) {
  return TFolderCreated{fs::absolute(APath).string()};
}

TInstallJournal::TEntry TInstallJournal::File(const std::string& APath, const TKeptCopy& ACopy) {
  return TFileChanged{fs::absolute(APath).string(), ACopy};
}

TInstallJournal::TEntry TInstallJournal::File(const std::string& APath, const std::string& ACopy) {
  TKeptCopy copy;
  copy.Name = ACopy;
  return File(APath, copy);
}

TInstallJournal::TEntry TInstallJournal::ServiceRegistered(const std::string& AName) {
  return TServiceRegistered{AName};
}

TInstallJournal::TEntry TInstallJournal::ServiceStarted(const std::string& AName) { return TServiceStarted{AName}; }

TInstallJournal::TEntry TInstallJournal::UninstallEntry(
    const std::string& AName, const std::string& AKey, bool AExisted,
    const std::vector<std::pair<std::string, win::RegistryValue>>& AValues, const std::string& ACreatedFrom) {
  return TUninstallWritten{AName, AKey, AExisted, AValues, ACreatedFrom};
}

TInstallJournal::TEntry TInstallJournal::Database(const TJournalDatabase& ADatabase) {
  return TDatabaseCreated{ADatabase};
}

TInstallJournal::TEntry TInstallJournal::DatabaseLoad(const TJournalDatabase& ADatabase) {
  return TDatabaseLoaded{ADatabase.Driver, ADatabase.Server, ADatabase.Port, ADatabase.Name};
}

TInstallJournal::TEntry TInstallJournal::MovedFolder(const std::string& AFrom, const std::string& ATo) {
  return TFolderMovedAside{fs::absolute(AFrom).string(), fs::absolute(ATo).string()};
}

void TInstallJournal::Write(const std::string& ALines) {
  // A line cut off by a power cut or a full disk goes before anything is
  // written after it: joined to the next line it would damage both.
  if (FTorn) {
    if (DiskTruncate(FFd, FSize) != 0) {
      const int error = errno;
      throw WriteFailure("Cutting off a line left half-written in the journal " + Path(), FFolder, error);
    }
    FTorn = false;
  }
  int error = 0;
  if (::lseek(FFd, FSize, SEEK_SET) < 0) error = errno;
  for (std::string_view rest = ALines; !error && !rest.empty();) {
    const ssize_t written = DiskWrite(FFd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) error = written < 0 ? errno : EIO;
    else rest.remove_prefix(static_cast<size_t>(written));
  }
  if (!error && DiskDataSync(FFd) != 0) error = errno;
  if (!error) {
    FSize += static_cast<off_t>(ALines.size());
    return;
  }
  // Nothing of a failed write stays: the journal ends with its last whole
  // line, as before the write.
  EExplainedError failure = WriteFailure("Writing the journal " + Path(), FFolder, error);
  if (DiskTruncate(FFd, FSize) == 0) {
    DiskDataSync(FFd);
    throw failure;
  }
  const int cut = errno;
  FTorn = true;
  Log("Cutting the journal " + Path() + " back to its last whole line after a failed write: " + SystemText(cut),
      llError);
  throw EExplainedError(std::string(failure.what()) +
                            " Lo que alcanzó a escribirse no se pudo quitar del registro de la instalación: se "
                            "quitará antes de que se vuelva a escribir en él.",
                        failure.Details() + "; cutting it back: " + SystemText(cut));
}

void TInstallJournal::Append(const std::vector<TEntry>& AEntries) {
  if (AEntries.empty()) return;
  std::string lines;
  for (const TEntry& entry : AEntries) {
    const nlohmann::json line = ChangeLine(entry);
    // Only a change whose line the undo can read back is made: one it would
    // refuse (a path holding a control character) would leave the whole
    // journal set aside, undone by nobody.
    try {
      ReadChange(line, "el cambio");
    } catch (const EJournalForm& e) {
      throw EExplainedError("La instalación se detuvo antes de hacer un cambio que no podría deshacer: " + e.Message() +
                                ". Revise los nombres escritos en las páginas de parámetros.",
                            "Refusing to record a change (" + line.value("op", std::string()) + "): " + e.Message());
    }
    lines += Line(line);
  }
  Write(lines);
  for (const TEntry& entry : AEntries) {
    if (!std::holds_alternative<TFileChanged>(entry)) FEnding.emplace_back(FUndone.size(), entry);
    FUndone.push_back(false);
  }
}

int TInstallJournal::CopiesDescriptor(bool ACreate) {
  if (FCopiesDir >= 0) return FCopiesDir;
  const std::string name = FName + kCopiesSuffix;
  if (ACreate && ::mkdirat(FDir, name.c_str(), 0700) == 0) SyncDescriptor(FDir);
  FCopiesDir = ::openat(FDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (FCopiesDir < 0) return -1;
  struct stat st {};
  if (::fstat(FCopiesDir, &st) != 0 || !UntrustedFolder(st).empty()) {
    ::close(FCopiesDir);
    FCopiesDir = -1;
    errno = EPERM;
  }
  return FCopiesDir;
}

namespace {

// Whether the name AName of ADir is the file AStat.
bool SameFile(int ADir, const std::string& AName, const struct stat& AStat) {
  struct stat named {};
  return ::fstatat(ADir, AName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == AStat.st_ino &&
         named.st_dev == AStat.st_dev;
}

// Keeps the file APath itself as AName of the copies folder ACopies, a
// second name of it (a hard link), whoever owns it and whatever other names
// it has; false when that cannot be (a symbolic link at APath, another disk,
// a file system without links, a system that lets this user link only its
// own files), and its bytes must be copied. ASeen is APath as looked at.
bool LinkCopy(const std::string& APath, const struct stat& ASeen, int ACopies, const std::string& AName) {
  if (!S_ISREG(ASeen.st_mode) || ::linkat(AT_FDCWD, APath.c_str(), ACopies, AName.c_str(), 0) != 0) return false;
  // The name made must be the file looked at, not one put in its place
  // meanwhile.
  if (SameFile(ACopies, AName, ASeen)) return true;
  ::unlinkat(ACopies, AName.c_str(), 0);
  return false;
}

}  // namespace

std::vector<TKeptCopy> TInstallJournal::KeepCopies(const std::vector<std::string>& APaths, TChange AChange) {
  std::vector<TKeptCopy> kept;
  if (APaths.empty()) return kept;
  const auto fail = [&](const std::string& APath, int AErrno) {
    if (IsNoSpace(AErrno))
      return EExplainedError("No hay espacio en el disco de la carpeta " + Quoted(FFolder) + " para guardar una copia de " +
                                 Quoted(APath) + " antes de reemplazarlo: el disco está lleno. Libere espacio en ese "
                                 "disco e intente de nuevo.",
                             "Keeping a copy of \"" + APath + "\": " + SystemText(AErrno));
    return EExplainedError("No se pudo guardar una copia de " + Quoted(APath) +
                               " antes de reemplazarlo. Revise que se pueda leer y que se pueda escribir en la "
                               "carpeta " + Quoted(CopiesFolder()) + "; los detalles dicen qué respondió el sistema.",
                           "Keeping a copy of \"" + APath + "\": " + SystemText(AErrno));
  };
  const int copies = CopiesDescriptor(true);
  if (copies < 0) throw fail(APaths.front(), errno);
  size_t written = 0;  // copies of bytes
  for (const std::string& path : APaths) {
    TKeptCopy copy;
    copy.Known = true;
    copy.Name = std::to_string(++FCopies);
    struct stat seen {};
    if (::lstat(path.c_str(), &seen) != 0) throw fail(path, errno);
    if (S_ISLNK(seen.st_mode)) {
      // Its user's link: the change goes through it.
      std::error_code ec;
      copy.Link = fs::read_symlink(path, ec).string();
      if (ec) throw fail(path, ec.value());
      if (copy.Link.empty()) throw fail(path, EINVAL);
    }
    if (AChange == TChange::Replaced && LinkCopy(path, seen, copies, copy.Name)) {
      copy.Inode = seen.st_ino;
      copy.Owner = seen.st_uid;
      copy.Group = seen.st_gid;
      kept.push_back(std::move(copy));
      continue;
    }
    ++written;
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw fail(path, errno);
    const int out = ::openat(copies, copy.Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
      const int error = errno;
      ::close(in);
      throw fail(path, error);
    }
    // The copy keeps the file's owner (when this user may give it), mode and
    // times, which the undo gives back; the owner first, since its change
    // clears the set-id bits of the mode.
    struct stat source {}, made {};
    int error = ::fstat(in, &source) == 0 ? 0 : errno;
    if (!error) {
      copy.Owner = source.st_uid;
      copy.Group = source.st_gid;
      if (::fchown(out, source.st_uid, source.st_gid) != 0)
        Log("Keeping a copy of " + path + ": it cannot take the owner " + std::to_string(source.st_uid) + ":" +
                std::to_string(source.st_gid) + " (" + SystemText(errno) + "); the undo says so if it must",
            llWarning);
      if (::fchmod(out, source.st_mode & 07777) != 0) error = errno;
    }
    if (!error && !CopyBytes(in, out)) error = errno;
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (!error && (::futimens(out, times) != 0 || ::fstat(out, &made) != 0)) error = errno;
    // One copy is flushed on its own; many at once with one flush of the
    // disk below.
    if (!error && APaths.size() == 1) {
      const TFlushing flushing;
      if (::fsync(out) != 0) error = errno;
    }
    ::close(in);
    ::close(out);
    if (error) throw fail(path, error);
    copy.Inode = made.st_ino;
    if (source.st_nlink > 1) {
      // A file with other names, which a writer may change in place or
      // replace: the file itself is kept too, to be given its bytes back and
      // put back at its path, so that its names stay one file. Where it
      // cannot be, the undo tells that it parts them.
      if (AChange == TChange::InPlace && copy.Link.empty()) {
        const std::string itself = std::to_string(FCopies + 1);
        if (LinkCopy(path, seen, copies, itself)) {
          ++FCopies;
          if (seen.st_ino == source.st_ino && seen.st_dev == source.st_dev) {
            copy.Itself = itself;
            copy.ItselfInode = seen.st_ino;
          }
        }
      }
      if (copy.Itself.empty()) copy.Names = source.st_nlink;
    }
    kept.push_back(std::move(copy));
  }
  // Many copies of bytes reach the disk with one flush of it, and every
  // name, a kept file's or a copy's, with one flush of the folder.
  if (APaths.size() > 1 && written > 0) {
    const TFlushing flushing;
    if (::syncfs(copies) != 0) throw fail(APaths.front(), errno);
  }
  SyncDescriptor(copies);
  return kept;
}

void TInstallJournal::MarkAll(const std::vector<size_t>& AIndexes) {
  if (AIndexes.empty()) return;
  std::string lines;
  for (const size_t index : AIndexes) lines += Line({{"op", kUndoneOp}, {"entry", index}});
  Write(lines);
  for (const size_t index : AIndexes) FUndone[index] = true;
}

namespace {

// A journal's whole lines read back from its file a block at a time, the
// last first, so that an undo holds a block and never the whole journal.
// They end at AEnd, the length of the lines the journal knows as written
// whole (TInstallJournal::FSize): what follows, part of a line or of a
// batch whose write failed, names no change that was made.
class TJournalLines {
public:
  TJournalLines(int AFd, off_t AEnd) : FFd(AFd), FAt(AEnd), FEnd(AEnd) {}

  // The whole line before the last one answered, the last line first; false
  // before the first.
  bool Back(std::string& ALine) {
    while (FEnd > 0) {
      // The buffer holds the file from FAt up to FEnd, which a newline ends.
      const size_t size = FBuffer.size();
      const size_t before = size >= 2 ? FBuffer.rfind('\n', size - 2) : std::string::npos;
      if (before == std::string::npos && FAt > 0) {
        ReadBefore();
        continue;
      }
      const size_t start = before == std::string::npos ? 0 : before + 1;
      ALine.assign(FBuffer, start, size - 1 - start);
      FBuffer.resize(start);
      FEnd = FAt + static_cast<off_t>(start);
      return true;
    }
    return false;
  }

private:
  static constexpr off_t kBlock = 1 << 16;

  void Read(char* AData, size_t ASize, off_t AAt) const {
    for (size_t done = 0; done < ASize;) {
      const ssize_t got = ::pread(FFd, AData + done, ASize - done, AAt + static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw EInOutError("no se pudo leer (" + SystemText(errno) + ")");
      if (got == 0) throw EInOutError("se acortó mientras se leía");
      done += static_cast<size_t>(got);
    }
  }

  // Puts the text before FAt in front of the buffer, a block or as much as
  // the buffer holds (a long line is read in growing steps); false at the
  // start of the file.
  bool ReadBefore() {
    if (FAt == 0) return false;
    const off_t from = std::max<off_t>(0, FAt - std::max<off_t>(kBlock, static_cast<off_t>(FBuffer.size())));
    std::string block(static_cast<size_t>(FAt - from), '\0');
    Read(block.data(), block.size(), from);
    FBuffer.insert(0, block);
    FAt = from;
    return true;
  }

  int FFd;
  std::string FBuffer;
  off_t FAt;   // where the buffer starts in the file
  off_t FEnd;  // where the lines not answered yet end
};

// The changes of a journal on disk, for its undo, read back from the last.
// Raises EJournalForm for a line that does not read.
class TJournalChangesBack {
public:
  TJournalChangesBack(int AFd, off_t AEnd) : FLines(AFd, AEnd) {}

  // The change before the one answered last, the last change first.
  TJournalChange Previous() {
    for (std::string text; FLines.Back(text);)
      if (std::optional<TJournalChange> change = ReadChange(ParseLine(text, "una línea"), "una línea"))
        return std::move(*change);
    throw EJournalForm("tiene menos cambios de los que contó");
  }

private:
  TJournalLines FLines;
};

}  // namespace

std::vector<std::string> TInstallJournal::Undo(const TUndoControl& AControl) {
  std::vector<std::string> left;
  FOtherwise.clear();
  const TJournalCopies copies{CopiesDescriptor(false), CopiesFolder(), &AControl};
  const auto tell = [&AControl](const std::string& AWhat) {
    try {
      if (AControl.OnUndo) AControl.OnUndo(AWhat);
    } catch (...) {
      // What a listener does with the news does not stop the undo.
    }
  };
  const auto unreadable = [&](const std::exception& AError) {
    Log("Reading back the installation journal " + Path() + ": " + AError.what(), llError);
    left.push_back("lo que falta de la instalación, porque su registro " + Quoted(Path()) +
                   " no se pudo leer de nuevo");
  };
  // What was put back is noted in the journal, a batch with one write. A
  // note that cannot be written (a full disk) does not stop the undo:
  // putting a change back again changes nothing, so what is not noted is
  // only looked at again by the next try. But once a change is not back, or
  // not noted, no later note is written: the next try must put back, in
  // order, every change from that one on, or it would put a later change of
  // a path (recorded twice) back over an earlier one already back.
  bool noting = true;
  std::string unnoted;  // from which change on nothing is noted, and why
  const auto note = [&](const std::vector<size_t>& AIndexes, const std::string& AFrom) {
    if (AIndexes.empty() || !noting) return;
    try {
      MarkAll(AIndexes);
    } catch (const std::exception& e) {
      noting = false;
      Log("Noting in " + Path() + " that the changes from " + AFrom + " on were put back: " + e.what(), llError);
      std::string why = e.what();
      if (!why.empty() && why.back() == '.') why.pop_back();
      unnoted = "la anotación en su registro de lo que se deshizo desde " + AFrom + " (" + why +
                "): se revisará de nuevo";
    }
  };
  // The changes come back from the journal on disk, the last first; which
  // of them are put back already is known (FUndone).
  TJournalChangesBack changes(FFd, FSize);
  // Files go back a batch at a time, noted with one write once they are on
  // the disk; a change of another kind waits until the files after it are
  // back and noted, since putting them back again later could undo it.
  TFilePutBacks files(copies);
  std::string firstFile;  // the first file of the batch, in Spanish
  const auto settleFiles = [&] {
    if (files.Empty()) return;
    const TFilePutBacks::TSettled settled = files.Settle(tell);
    for (const TFilePutBacks::TFailure& failure : settled.Failed) {
      left.push_back(failure.What + " (" + failure.Why + ")");
      Log("Undoing " + failure.What + ": " + failure.Why, llError);
    }
    for (const TFilePutBacks::TFailure& otherwise : settled.Otherwise) {
      FOtherwise.push_back(otherwise.What + " (" + otherwise.Why + ")");
      Log("Undoing " + otherwise.What + ": " + otherwise.Why, llError);
    }
    // The batch's files are all of other paths than the one that failed.
    note(settled.Done, firstFile);
    if (!settled.Failed.empty()) noting = false;
  };
  for (size_t i = FUndone.size(); i-- > 0;) {
    std::optional<TJournalChange> change;
    try {
      change = changes.Previous();
    } catch (const std::exception& e) {
      unreadable(e);
      break;
    }
    if (FUndone[i]) continue;
    if (const TFileChanged* file = std::get_if<TFileChanged>(&*change)) {
      if (files.Empty()) firstFile = file->Describe();
      if (files.Add(i, *file)) continue;
      settleFiles();
      firstFile = file->Describe();
      files.Add(i, *file);
      continue;
    }
    settleFiles();
    const std::string what = DescribeChange(*change);
    tell(what);
    try {
      UndoChange(*change, copies);
    } catch (const std::exception& e) {
      left.push_back(what + " (" + e.what() + ")");
      Log("Undoing " + what + ": " + e.what(), llError);
      noting = false;
      continue;
    }
    note({i}, what);
  }
  settleFiles();
  if (left.empty()) {
    // Everything is back, noted or not: nothing is left to undo.
    Remove(WriteEnd());
    return left;
  }
  // What is left stays, with the kept copies, for the next try, which looks
  // again at what could not be noted.
  if (!unnoted.empty()) left.push_back(unnoted);
  // A start's undo of a run cut off says so, so that the next start does
  // not take the run for one that failed.
  nlohmann::json undoLeft = {{"op", kUndoLeftOp}};
  if (FInterrupted) undoLeft[kInterruptedField] = true;
  try {
    Write(Line(undoLeft));
  } catch (const std::exception& e) {
    Log(std::string("Noting the end of the undo in the installation journal: ") + e.what(), llError);
  }
  return left;
}

bool TInstallJournal::WriteEnd() noexcept {
  try {
    Write(Line({{"op", kEndOp}}));
    return true;
  } catch (const std::exception& e) {
    Log(std::string("Ending the installation journal: ") + e.what(), llError);
  }
  // Cutting a file shorter takes no room on the disk.
  if (FHeader > 0 && DiskTruncate(FFd, FHeader) == 0 && DiskDataSync(FFd) == 0) {
    FSize = FHeader;
    FTorn = false;
    Log("The installation journal " + Path() + " is cut back to its first line, with nothing left to undo", llWarning);
    return true;
  }
  Log("Cutting the installation journal " + Path() + " back to its first line: " + SystemText(errno), llError);
  return false;
}

void TInstallJournal::Finish() noexcept {
  const bool ended = WriteEnd();
  EndChanges();
  Remove(ended);
}

void TInstallJournal::EndChanges() const noexcept {
  for (const auto& [index, change] : FEnding)
    if (!FUndone[index]) EndChange(change);
}

std::vector<std::string> TInstallJournal::KeepLoads() const {
  std::vector<TJournalChange> loads;
  for (const auto& [index, change] : FEnding)
    if (std::holds_alternative<TDatabaseLoaded>(change)) loads.push_back(change);
  return KeepUnfinishedLoads(loads);
}

void TInstallJournal::Remove(bool AEnded) noexcept {
  // The kept copies first, when the journal says that nothing is left to
  // undo: a journal that stays without them after a crash here says so
  // already. One that could not say it goes first, so that no later start
  // undoes it without its copies.
  if (!AEnded && ::unlinkat(FDir, (FName + kJournalSuffix).c_str(), 0) == 0) SyncDescriptor(FDir);
  const std::string copies = FName + kCopiesSuffix;
  const int folder = CopiesDescriptor(false);
  if (folder >= 0) {
    // Each as the folder is read: a run may keep many thousands.
    if (DIR* dir = ::fdopendir(::dup(folder))) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (::unlinkat(folder, name.c_str(), 0) != 0)
          Log("Removing the kept copy " + CopiesFolder() + "/" + name + ": " + SystemText(errno), llError);
      }
      ::closedir(dir);
    }
    ::close(FCopiesDir);
    FCopiesDir = -1;
    if (::unlinkat(FDir, copies.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
      Log("Removing the copies folder " + CopiesFolder() + ": " + SystemText(errno), llError);
  }
  if (::unlinkat(FDir, (FName + kJournalSuffix).c_str(), 0) != 0 && errno != ENOENT)
    Log("Removing the installation journal " + Path() + ": " + SystemText(errno), llError);
  SyncDescriptor(FDir);
  FEnding.clear();
  FUndone.clear();
}

// ---- Journals left behind

namespace {

// Earlier versions of the wizard kept the copies of the files a run replaced
// in "qen-undo-XXXXXX" folders of the temporary folder, with nothing on disk
// to undo from; a run killed there left them for good, the database passwords
// of INI files among them. No journal can use them: they are removed.
void RemoveUndoCopiesOfEarlierVersions() {
  // Looked into, never made: a start leaves no temporary folder behind.
  const fs::path temp = win::CurrentSpecialFolders()->TempPathToLookInto();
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

TLeftInstallation Refused(const std::string& APath, const std::string& AReason, bool AFolder = false) {
  Log(std::string(AFolder ? "The folder of installation journals " : "The installation journal ") + APath +
          " is not obeyed: " + AReason,
      llError);
  TLeftInstallation left;
  left.Fate = TLeftInstallation::TFate::Refused;
  left.Journal = APath;
  left.Reason = AReason;
  left.FolderRefused = AFolder;
  return left;
}

// What the line AIndex of a journal read without trust says of its run:
// the first names the installation; "undo-left" says the run's own undo
// left things behind.
void NameLeniently(TLeftInstallation& ALeft, const nlohmann::json& ALine, size_t AIndex) {
  if (AIndex > 0) {
    if (LenientText(ALine, "op") != kUndoLeftOp) return;
    const auto interrupted = ALine.find(kInterruptedField);
    if (interrupted != ALine.end() && *interrupted == true) ALeft.UndoCutShort = true;
    else ALeft.Interrupted = false;
    return;
  }
  ALeft.Installation = LenientText(ALine, "installation");
  ALeft.Identifier = LenientText(ALine, "identifier");
  if (ALine.is_object() && ALine.contains("undone") && ALine["undone"] == true) ALeft.Interrupted = false;
}

// A journal this wizard cannot obey by today's rules: nothing of it is
// undone. It is renamed aside without its passwords, and what it says the
// run did is told, to be checked by hand.
TLeftInstallation SetAside(int ADir, const std::string& AFolder, const std::string& AName, const std::string& AText,
                           const std::string& AReason) {
  const std::string path = AFolder + "/" + AName;
  TLeftInstallation left;
  left.Fate = TLeftInstallation::TFate::SetAside;
  left.Journal = path;
  left.Reason = AReason;
  const std::vector<std::string> lines = WholeLines(AText);
  size_t changes = 0;
  size_t unreadable = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const nlohmann::json line = nlohmann::json::parse(lines[i], nullptr, false);
    NameLeniently(left, line, i);
    if (i == 0) continue;
    std::optional<TJournalChange> change;
    try {
      change = ReadChange(line, "");
    } catch (const std::exception&) {
      change.reset();
    }
    if (change) {
      if (++changes <= kMaxToldChanges) left.ToCheck.push_back(DescribeChange(*change));
    } else if (!line.is_object() || LenientText(line, "op").empty()) {
      ++unreadable;
    } else {
      const std::string op = LenientText(line, "op");
      if (op != kUndoneOp && op != kUndoLeftOp && op != kEndOp) ++unreadable;
    }
  }
  if (changes > kMaxToldChanges)
    left.ToCheck.push_back("y " + std::to_string(changes - kMaxToldChanges) + " cambios más, que nombra el registro");
  if (unreadable > 0)
    left.ToCheck.push_back(std::to_string(unreadable) +
                           (unreadable == 1 ? " línea del registro que no se pudo leer" : " líneas del registro que no se pudieron leer"));
  const std::string aside = AName + kDamagedSuffix;
  try {
    WriteFileIn(ADir, aside, WithoutPasswords(AText));
    if (::unlinkat(ADir, AName.c_str(), 0) != 0) throw std::system_error(errno, std::generic_category());
    left.SetAsideAs = AFolder + "/" + aside;
  } catch (const std::system_error& e) {
    Log("Setting the installation journal " + path + " aside: " + e.what(), llError);
  }
  const std::string copies = AName.substr(0, AName.size() - std::strlen(kJournalSuffix)) + kCopiesSuffix;
  struct stat st {};
  if (::fstatat(ADir, copies.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
    left.Copies = AFolder + "/" + copies;
  Log("The installation journal " + path + " is set aside, nothing of it undone: " + AReason, llError);
  return left;
}

// What became of the lock of a journal left in the folder.
struct TLockedLeft {
  int Fd = -1;    // the journal, opened as asked and locked
  int Error = 0;  // it could not be opened as asked (errno), and no running wizard holds it
};

// Takes the lock of the file AName of ADir when no running wizard holds it.
// Fd is -1 when it is gone, replaced or locked by its running wizard (Error
// 0), or when it cannot be opened as asked (Error): only a lock held means
// that its wizard still runs it, so the file opened to be read tells. ASeen
// is what the folder showed of it, already judged.
TLockedLeft LockLeft(int ADir, const std::string& AName, const struct stat& ASeen, int AFlags) {
  const int fd = ::openat(ADir, AName.c_str(), AFlags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return {};
    const int reading = ::openat(ADir, AName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (reading >= 0) {
      const bool held = ::flock(reading, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      ::close(reading);
      if (held) return {};
    }
    return {-1, error};
  }
  struct stat opened {}, named {};
  if (::fstat(fd, &opened) != 0 || opened.st_ino != ASeen.st_ino || opened.st_dev != ASeen.st_dev ||
      ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstatat(ADir, AName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
    ::close(fd);
    return {};
  }
  return {fd, 0};
}

// Why a journal cannot be opened to be written, and what to check, in
// Spanish.
std::string UnwritableReason(int AErrno, const std::string& AFolder) {
  switch (AErrno) {
    case EROFS:
      return "el disco de su carpeta está montado como de solo lectura. Revise que el disco de la carpeta " +
             Quoted(AFolder) + " esté montado para lectura y escritura";
    case EACCES:
    case EPERM:
      return "no hay permiso para escribir en él. Revise que el usuario que ejecuta el instalador pueda escribirlo "
             "(sus permisos y sus atributos, como el de inmutable)";
    case EMFILE:
    case ENFILE:
      return "el sistema no permitió abrir más archivos. Cierre otros programas y abra de nuevo el instalador";
    case EIO:
      return "el disco no respondió. Revise que el disco de la carpeta " + Quoted(AFolder) + " funcione";
    default:
      return "el sistema no lo permitió (el registro del instalador dice qué respondió). Revise la carpeta " +
             Quoted(AFolder) + " y su disco";
  }
}

// A journal whose wizard no longer runs but that cannot be opened to be
// written (its disk mounted read-only, no permission): nothing of it can be
// undone safely, since the undo notes each change it puts back. It stays as
// it is and is told, named as far as it can be read, until it can be.
TLeftInstallation Unopened(int ADir, const std::string& AFolder, const std::string& AName, int AErrno) {
  TLeftInstallation left;
  left.Fate = TLeftInstallation::TFate::Unopened;
  left.Journal = AFolder + "/" + AName;
  left.Reason = UnwritableReason(AErrno, AFolder);
  Log("The installation journal " + left.Journal + " cannot be opened for writing, nothing of it undone: " +
          SystemText(AErrno),
      llError);
  const int fd = ::openat(ADir, AName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return left;
  try {
    const std::vector<std::string> lines = WholeLines(ReadAll(fd));
    for (size_t i = 0; i < lines.size(); ++i) NameLeniently(left, nlohmann::json::parse(lines[i], nullptr, false), i);
  } catch (const std::exception&) {
    // Told without its name.
  }
  ::close(fd);
  return left;
}

// A journal's first name while it is being started: removed once it is old
// and nobody holds it.
void RemoveUnfinishedStart(int ADir, const std::string& AName, const struct stat& ASeen) {
  const auto age = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(ASeen.st_mtime);
  if (age < kUnfinishedJournalStartAge) return;
  const int fd = LockLeft(ADir, AName, ASeen, O_RDONLY).Fd;
  if (fd < 0) return;
  ::unlinkat(ADir, AName.c_str(), 0);
  ::close(fd);
}

}  // namespace

std::vector<TLeftInstallation> UndoLeftInstallations(const TUndoControl& AControl) {
  std::vector<TLeftInstallation> found;
  RemoveUndoCopiesOfEarlierVersions();
  // A write of the service table or the registry cut off by force left its
  // temporary file beside them.
  win::LockedFile(win::ServiceTable::DefaultPath()).RemoveInterruptedWrites();
  win::LockedFile(win::RegistryHive::DefaultMachineHivePath()).RemoveInterruptedWrites();

  const std::string folder = InstallJournalFolder();
  std::string why;
  const int dir = OpenOwnFolder(folder, why, false);
  if (dir < 0) {
    if (!why.empty()) found.push_back(Refused(folder, why, true));
    return found;
  }
  for (const std::string& name : NamesIn(dir)) {
    const bool started = EndsWith(name, kNewSuffix);
    if (!started && !EndsWith(name, kJournalSuffix)) continue;
    const std::string path = folder + "/" + name;
    try {
      struct stat seen {};
      if (::fstatat(dir, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) continue;
      // A journal is named while it holds its first name too: a start
      // between the two, or one killed there, leaves it with both.
      const std::string stem = name.substr(0, name.size() - std::strlen(started ? kNewSuffix : kJournalSuffix));
      const std::string otherName = stem + (started ? kJournalSuffix : kNewSuffix);
      const bool twoNames = seen.st_nlink == 2 && SameFile(dir, otherName, seen);
      if (const std::string untrusted = UntrustedFile(seen, twoNames ? 2 : 1); !untrusted.empty()) {
        found.push_back(Refused(path, untrusted));
        continue;
      }
      if (started) {
        // With its journal name, it is undone under that name.
        if (!twoNames) RemoveUnfinishedStart(dir, name, seen);
        continue;
      }
      const TLockedLeft locked = LockLeft(dir, name, seen, O_RDWR);
      if (locked.Error != 0) {
        found.push_back(Unopened(dir, folder, name, locked.Error));
        continue;
      }
      const int fd = locked.Fd;
      if (fd < 0) continue;  // gone meanwhile, or its wizard is still running it
      if (twoNames) {
        // No wizard holds it: the one naming it was killed before it
        // removed the first name, which goes now.
        if (SameFile(dir, otherName, seen) && ::unlinkat(dir, otherName.c_str(), 0) == 0) {
          SyncDescriptor(dir);
          Log("Removed the first name " + otherName + " of the installation journal " + path +
                  ", left by a start cut off while naming it",
              llWarning);
        }
      }
      TInstallJournal journal;
      journal.FFolder = folder;
      journal.FName = name.substr(0, name.size() - std::strlen(kJournalSuffix));
      journal.FFd = fd;
      journal.FDir = ::dup(dir);
      const std::string text = ReadAll(fd);
      // A last line cut off is left out; it is cut off before the first
      // write (Write).
      journal.FSize = static_cast<off_t>(text.rfind('\n') + 1);
      journal.FHeader = static_cast<off_t>(text.find('\n') + 1);
      journal.FTorn = journal.FSize != static_cast<off_t>(text.size());
      if (journal.FTorn)
        Log("The installation journal " + path + " ends in a line cut off (" +
                std::to_string(text.size() - static_cast<size_t>(journal.FSize)) + " bytes), which is left out",
            llWarning);
      TParsedJournal parsed;
      try {
        parsed = ParseJournal(text);
      } catch (const EJournalForm& e) {
        found.push_back(SetAside(dir, folder, name, text, e.Message()));
        continue;
      }
      journal.FUndone = std::move(parsed.Undone);
      journal.FEnding = std::move(parsed.Others);
      if (parsed.Ended) {
        // The run ended; only its clean-up was cut off (a file's change
        // has nothing to end).
        journal.EndChanges();
        journal.Remove();
        continue;
      }
      TLeftInstallation left;
      left.Journal = path;
      left.Installation = parsed.Installation;
      left.Identifier = parsed.Identifier;
      left.Interrupted = !parsed.UndoLeft;
      left.UndoCutShort = parsed.UndoCutShort;
      journal.FInterrupted = left.Interrupted;
      left.Kept = journal.KeepLoads();
      Log("Undoing the installation " + left.Installation + " (" + left.Identifier + ") left by an earlier run: " +
              path,
          llWarning);
      left.Left = journal.Undo(AControl);
      left.Otherwise = journal.UndoneOtherwise();
      if (!left.Left.empty()) {
        std::string all;
        for (const std::string& item : left.Left) all += (all.empty() ? "" : "; ") + item;
        Log("The undo of " + path + " could not put back: " + all, llError);
      }
      found.push_back(std::move(left));
    } catch (const std::exception& e) {
      found.push_back(Refused(path, std::string("no se pudo leer (") + e.what() + ")"));
    }
  }
  ::close(dir);
  return found;
}

bool FullyUndone(const TLeftInstallation& ALeft) {
  return ALeft.Fate == TLeftInstallation::TFate::Undone && ALeft.Left.empty() && ALeft.Otherwise.empty();
}

namespace {

// AText of more than AMax characters, cut to its first AHead and its last
// ones, "…" between (AHead 0: only its end).
std::string Shortened(const std::string& AText, size_t AMax, size_t AHead) {
  const size_t length = Utf8Length(AText);
  if (length <= AMax) return AText;
  return Utf8Copy(AText, 0, AHead) + "…" + Utf8Copy(AText, length - (AMax - AHead - 1));
}

}  // namespace

std::string ToldText(const std::string& AText) {
  std::string text;
  size_t at = 0;
  for (size_t open, close; (open = AText.find('"', at)) != std::string::npos &&
                           (close = AText.find('"', open + 1)) != std::string::npos;
       at = close + 1) {
    text.append(AText, at, open + 1 - at);
    text += Shortened(AText.substr(open + 1, close - open - 1), kMaxToldNameChars, 0);
    text += '"';
  }
  text.append(AText, at, std::string::npos);
  return Shortened(text, kMaxToldItemChars, kMaxToldItemChars / 4);
}

std::string ToldList(const std::vector<std::string>& AItems) {
  std::string text;
  for (size_t i = 0; i < AItems.size() && i < kMaxToldChanges; ++i) text += (i ? "; " : "") + ToldText(AItems[i]);
  if (AItems.size() > kMaxToldChanges)
    text += "; y " + std::to_string(AItems.size() - kMaxToldChanges) +
            " más (el registro del instalador, en su carpeta Log, los nombra todos)";
  return text;
}

std::string UndoneOtherwiseText(const std::vector<std::string>& AOtherwise) {
  return AOtherwise.empty() ? "" : " No se pudo devolver del todo: " + ToldList(AOtherwise) + ".";
}

std::string LeftInstallationText(const TLeftInstallation& ALeft, bool AWizardCloses) {
  if (ALeft.Fate == TLeftInstallation::TFate::Refused && ALeft.FolderRefused)
    return "La carpeta de los registros de instalación " + Quoted(ALeft.Journal) + " no se usó ni se cambió: " +
           ALeft.Reason + ". Ningún registro que tenga se siguió: revise a mano esa carpeta y lo que dejaron sus "
           "instalaciones; debe ser una carpeta del usuario que ejecuta el instalador y cerrada a los demás.";
  if (ALeft.Fate == TLeftInstallation::TFate::Refused)
    return "El registro de instalación " + Quoted(ALeft.Journal) + " no se siguió ni se cambió: " + ALeft.Reason +
           ". Si es de una instalación de este equipo, revise a mano lo que esa instalación dejó; si no lo es, "
           "bórrelo.";
  const std::string what = ALeft.Installation.empty()
                               ? std::string("Una instalación anterior")
                               : "La instalación " + ToldText(ALeft.Installation) + " (identificador " +
                                     ToldText(Quoted(ALeft.Identifier)) + ")";
  std::string text = !ALeft.Interrupted ? what + " había fallado sin poder deshacerse por completo. "
                     : ALeft.UndoCutShort
                         ? what + " no terminó: el instalador se cerró antes de acabarla, y la última vez que se "
                                  "abrió no terminó de deshacerla. "
                         : what + " no terminó: el instalador se cerró antes de acabarla. ";
  if (ALeft.Fate == TLeftInstallation::TFate::Unopened)
    return text + "Todavía no se deshizo lo que había hecho: su registro " + Quoted(ALeft.Journal) +
           " no se pudo abrir para escribir en él, porque " + ALeft.Reason +
           (AWizardCloses ? ". El instalador se cerrará ahora, como pidió; se deshará la próxima vez que lo abra, al "
                            "llegar a la selección de módulos, una vez que se pueda escribir en ese registro."
                          : ". Se deshará al volver a la selección de módulos o al abrir otra vez el instalador, una "
                            "vez que se pueda escribir en él.");
  if (ALeft.Fate == TLeftInstallation::TFate::SetAside) {
    text += "No se deshizo nada de lo que había hecho, porque este instalador no sigue su registro " +
            Quoted(ALeft.Journal) + ": " + ToldText(ALeft.Reason);
    text += ALeft.SetAsideAs.empty() ? ". " : "; quedó aparte, sin contraseñas, como " + Quoted(ALeft.SetAsideAs) + ". ";
    if (ALeft.ToCheck.empty()) {
      text += "Revise a mano lo que esa instalación dejó.";
    } else {
      text += "Revise a mano, y deshaga si hace falta: ";
      for (size_t i = 0; i < ALeft.ToCheck.size(); ++i) text += (i ? "; " : "") + ToldText(ALeft.ToCheck[i]);
      text += ".";
    }
    if (!ALeft.Copies.empty())
      text += " Las copias de los archivos que reemplazó están en " + Quoted(ALeft.Copies) + ".";
    return text;
  }
  const std::string otherwise = UndoneOtherwiseText(ALeft.Otherwise);
  if (ALeft.Left.empty() && ALeft.Kept.empty())
    return text + "Se deshizo lo que había hecho; el módulo se puede instalar de nuevo." + otherwise;
  if (ALeft.Left.empty())
    return text + "Se deshizo lo que había hecho, pero se conservó a propósito " + ToldList(ALeft.Kept) +
           ". El módulo se puede instalar de nuevo." + otherwise;
  text += "Se deshizo lo que había hecho, salvo " + ToldList(ALeft.Left) + "." + otherwise;
  if (!ALeft.Kept.empty()) text += " Se conservó a propósito " + ToldList(ALeft.Kept) + ".";
  if (AWizardCloses)
    return text + " Revise lo que se indica. El instalador se cerrará ahora, como pidió; la próxima vez que lo abra, "
                  "al llegar a la selección de módulos, intentará de nuevo deshacer lo que falta.";
  return text +
         " Revise lo que se indica y vuelva a la selección de módulos (o abra de nuevo el instalador) para "
         "intentarlo otra vez.";
}

}  // namespace qen
