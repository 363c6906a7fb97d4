#include "wizard/installation/JournalChanges.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <unordered_map>

#include "common/ControlCharacters.h"
#include "common/Globals.h"
#include "common/Logger.h"
#include "core/CloseOnExit.h"
#include "core/Codec.h"
#include "core/SysUtils.h"
#include "core/TempFile.h"
#include "core/Waits.h"
#include "platform/db/Cancel.h"
#include "platform/db/Connection.h"
#include "platform/db/MariaDbConnection.h"
#include "platform/win/ServiceTable.h"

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
  if (ec) throw EInOutError("no se pudo borrar: " + ec.message());
}

std::string Quoted(const std::string& AText) { return "\"" + AText + "\""; }

// Closes a descriptor opened here.
struct TFd {
  int Fd = -1;
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
};

// Why the system refused a change of a file, in Spanish; its own words go
// to the log.
std::string Refusal(int AErrno) {
  switch (AErrno) {
    case ENOSPC:
    case EDQUOT: return "el disco está lleno";
    case EROFS: return "su disco es de solo lectura";
    case EACCES:
    case EPERM: return "no hay permiso para escribir en su carpeta";
    case ENOENT:
    case ENOTDIR: return "su carpeta ya no está";
    case EISDIR:
    case ENOTEMPTY:
    case EEXIST: return "en su lugar hay una carpeta";
    default: return "el sistema no lo permitió; el registro del instalador dice por qué";
  }
}

// A file change that could not be put back: ASpanish is what the
// technician reads; ADetails (the system's words) go to the log.
[[noreturn]] void Fail(const std::string& APath, const std::string& ASpanish, const std::string& ADetails) {
  Log("Putting back " + APath + ": " + ADetails, llError);
  throw EInOutError(ASpanish);
}

[[noreturn]] void FailOn(const std::string& APath, const std::string& AWhat, const std::string& ADoing, int AErrno) {
  Fail(APath, AWhat + ": " + Refusal(AErrno), ADoing + ": " + SystemText(AErrno));
}

std::string FolderOf(const std::string& APath) {
  const std::string folder = fs::path(APath).parent_path().string();
  return folder.empty() ? "." : folder;
}

// A temporary name beside APath, as TempFile names them
// ("<name>.XXXXXX" + TempFileSuffix), so that what an undo cut off leaves
// is removed as any interrupted write's.
std::string TemporaryNameFor(const std::string& APath) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name = APath + ".";
  for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name + std::string(TempFileSuffix);
}

bool SameFile(const struct stat& A, const struct stat& B) { return A.st_dev == B.st_dev && A.st_ino == B.st_ino; }

// The file a symbolic link at APath leads to, through a chain of them, as
// qen::TempFile follows one (it writes beside that file); APath itself when
// it is no link.
fs::path LinkDestination(const fs::path& APath) {
  fs::path path = APath;
  for (int depth = 0; depth < 8; ++depth) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) break;
    fs::path to = fs::read_symlink(path, ec);
    if (ec) break;
    path = (to.is_relative() ? path.parent_path() / to : to).lexically_normal();
  }
  return path;
}

// Gives APath the kept copy's own file (ACopy, as looked at): linked under a
// temporary name beside it, which is renamed over it. False when the copy's
// disk is not the target's or takes no links: it is then written anew.
bool LinkBack(const TJournalCopies& ACopies, const std::string& AName, const struct stat& ACopy,
              const std::string& APath) {
  std::string temp;
  for (int attempt = 0;; ++attempt) {
    temp = TemporaryNameFor(APath);
    if (::linkat(ACopies.Folder, AName.c_str(), AT_FDCWD, temp.c_str(), 0) == 0) break;
    const int error = errno;
    if (error == EEXIST && attempt < 100) continue;
    if (error == EXDEV || error == EPERM || error == EMLINK || error == EOPNOTSUPP) return false;
    FailOn(APath, "no se pudo poner de nuevo en su lugar", "linking its kept copy to " + temp, error);
  }
  // The name linked must be the copy looked at, not something put in its
  // place meanwhile.
  struct stat linked {};
  if (::lstat(temp.c_str(), &linked) != 0 || !SameFile(linked, ACopy)) {
    ::unlink(temp.c_str());
    Fail(APath, "su copia " + Quoted(ACopies.Path + "/" + AName) + " cambió mientras se ponía de nuevo en su lugar",
         "the kept copy changed while it was linked back");
  }
  if (::rename(temp.c_str(), APath.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    FailOn(APath, "no se pudo poner de nuevo en su lugar", "renaming " + temp + " over it", error);
  }
  return true;
}

// What is told of a file put back without the owner the journal recorded:
// this user cannot give a file to another (only root can).
std::string OwnerNotGivenBack(const TKeptCopy& AKept) {
  return "volvió con su contenido, pero no a su dueño (uid " + std::to_string(AKept.Owner) + ", grupo " +
         std::to_string(AKept.Group) +
         "): el usuario que ejecuta el instalador no puede darle archivos a otro usuario; devuélvaselo como "
         "administrador";
}

// What is told of a file of several names put back as a copy of its bytes.
std::string NamesParted(const TKeptCopy& AKept) {
  const uint64_t others = AKept.Names - 1;
  return "volvió con su contenido, pero ya no es el mismo archivo que " +
         (others == 1 ? std::string("su otro nombre") : "sus otros " + std::to_string(others) + " nombres") +
         " (enlaces duros): revíselos y vuelva a enlazarlos si deben ser uno";
}

void AddNote(std::string& ANotes, const std::string& ANote) { ANotes += (ANotes.empty() ? "" : "; ") + ANote; }

// Writes the kept copy's bytes anew over APath through AWritten, with the
// copy's mode and, for a journal that recorded them (AKept), the owner
// recorded and the copy's times; they are flushed and renamed into place at
// AWritten.Keep(). An owner the system refuses goes to ANotes.
void WriteBack(const TJournalCopies& ACopies, const std::string& AName, const struct stat& ACopy,
               const std::string& APath, TempFileBatch& AWritten, const TKeptCopy* AKept, std::string& ANotes) {
  const std::string copyPath = ACopies.Path + "/" + AName;
  TFd in{::openat(ACopies.Folder, AName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  struct stat opened {};
  if (in.Fd < 0 || ::fstat(in.Fd, &opened) != 0 || !SameFile(opened, ACopy))
    Fail(APath, "no se pudo leer su copia " + Quoted(copyPath), "opening its kept copy: " + SystemText(errno));
  const unsigned mode = ACopy.st_mode & 07777;
  int out = -1;
  try {
    out = AWritten.Create(APath, mode);
  } catch (const ETempFileError& e) {
    Fail(APath,
         "no se pudo escribir de nuevo: revise que su carpeta exista, que se pueda escribir en ella y que su disco "
         "tenga espacio",
         e.Message());
  }
  if (!CopyBytes(in.Fd, out)) {
    const int error = errno;
    AWritten.Discard();
    FailOn(APath, "no se pudo escribir de nuevo", "copying its kept copy back", error);
  }
  if (AKept) {
    // The owner before the mode (a change of owner clears the set-id bits,
    // which the mode then gives back), the times last.
    if (::fchown(out, AKept->Owner, AKept->Group) != 0) {
      Log("Putting back " + APath + ": giving it its owner " + std::to_string(AKept->Owner) + ":" +
              std::to_string(AKept->Group) + ": " + SystemText(errno),
          llError);
      AddNote(ANotes, OwnerNotGivenBack(*AKept));
    }
    const struct timespec times[2] = {ACopy.st_atim, ACopy.st_mtim};
    ::futimens(out, times);
  }
  try {
    AWritten.SetMode(mode);
    AWritten.Close();
  } catch (const ETempFileError& e) {
    AWritten.Discard();
    Fail(APath, "no se pudo escribir de nuevo: revise que su disco tenga espacio y funcione", e.Message());
  }
}

// Whether the open files AA and AB hold the same bytes, read from where
// they stand.
bool SameBytes(int AA, int AB) {
  char a[65536], b[sizeof a];
  for (;;) {
    const ssize_t got = ::read(AA, a, sizeof a);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) {
      char more;
      ssize_t extra;
      while ((extra = ::read(AB, &more, 1)) < 0 && errno == EINTR) {
      }
      return extra == 0;
    }
    for (ssize_t have = 0; have < got;) {
      const ssize_t more = ::read(AB, b + have, static_cast<size_t>(got - have));
      if (more < 0 && errno == EINTR) continue;
      if (more <= 0) return false;
      have += more;
    }
    if (std::memcmp(a, b, static_cast<size_t>(got)) != 0) return false;
  }
}

// Whether the target APath (or the file a link there leads to) holds the
// kept copy's bytes with its mode: a copy of bytes cannot tell by its inode
// whether the run changed the target, and then nothing need be written.
bool HoldsTheCopy(const TJournalCopies& ACopies, const std::string& AName, const struct stat& ACopy,
                  const std::string& APath) {
  TFd copy{::openat(ACopies.Folder, AName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  TFd target{::open(APath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  struct stat opened {}, there {};
  if (copy.Fd < 0 || target.Fd < 0 || ::fstat(copy.Fd, &opened) != 0 || !SameFile(opened, ACopy) ||
      ::fstat(target.Fd, &there) != 0 || !S_ISREG(there.st_mode) || there.st_size != ACopy.st_size ||
      (there.st_mode & 07777) != (ACopy.st_mode & 07777))
    return false;
  return SameBytes(copy.Fd, target.Fd);
}

// The kept copy AName, looked at: a plain file. One that is the very file
// the journal recorded (AInode; journals of the previous version record
// none, 0) may be anyone's and have other names: the file kept. Any other
// (a copy put back by hand) must be this user's, and one that has another
// name besides (AOwnFile: a name of the target's own file excepted) could
// be someone else's file. Raises for what is not to be used.
struct stat LookAtCopy(const TJournalCopies& ACopies, const std::string& APath, const std::string& AName,
                       uint64_t AInode, const struct stat* ATarget = nullptr) {
  const std::string copyPath = ACopies.Path + "/" + AName;
  if (ACopies.Folder < 0)
    Fail(APath, "falta su copia " + Quoted(copyPath) + ": la carpeta de las copias no está", "no copies folder");
  struct stat copy {};
  if (::fstatat(ACopies.Folder, AName.c_str(), &copy, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) Fail(APath, "falta su copia " + Quoted(copyPath), "its kept copy is gone");
    FailOn(APath, "no se pudo leer su copia " + Quoted(copyPath), "looking at its kept copy", errno);
  }
  if (!S_ISREG(copy.st_mode)) Fail(APath, "su copia " + Quoted(copyPath) + " no es un archivo", "its kept copy is no file");
  if (AInode != 0 && copy.st_ino == AInode) return copy;
  if (copy.st_uid != ::geteuid())
    Fail(APath, "su copia " + Quoted(copyPath) + " no es un archivo de este usuario", "its kept copy is not ours");
  if (copy.st_nlink != 1 && !(ATarget && SameFile(*ATarget, copy)))
    Fail(APath,
         "su copia " + Quoted(copyPath) +
             " tiene más de un nombre (enlaces duros), así que podría ser otro archivo, y no se usó",
         "its kept copy has " + std::to_string(copy.st_nlink) + " names");
  return copy;
}

// Gives the file itself, kept as AKept.Itself (AItself as looked at), the
// bytes, mode and times of the copy of its bytes (ACopy) and the owner
// recorded, in place, changing only what differs: the writer of the change
// may have changed it in place (its mode, its bytes). The write is not
// atomic, but the copy stays until the journal goes: an undo cut off here
// writes it again.
void RestoreItself(const TJournalCopies& ACopies, const TKeptCopy& AKept, const struct stat& AItself,
                   const struct stat& ACopy, const std::string& APath, std::string& ANotes) {
  TFd copy{::openat(ACopies.Folder, AKept.Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  struct stat opened {};
  if (copy.Fd < 0 || ::fstat(copy.Fd, &opened) != 0 || !SameFile(opened, ACopy))
    Fail(APath, "no se pudo leer su copia " + Quoted(ACopies.Path + "/" + AKept.Name),
         "opening its kept copy: " + SystemText(errno));
  const auto openItself = [&] {
    return ::openat(ACopies.Folder, AKept.Itself.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  };
  TFd file{openItself()};
  // A file of this user's that its writer made read-only is opened once
  // its owner may write it; the copy's mode follows.
  if (file.Fd < 0 && errno == EACCES && AItself.st_uid == ::geteuid() &&
      ::fchmodat(ACopies.Folder, AKept.Itself.c_str(), (AItself.st_mode & 07777) | S_IWUSR, 0) == 0)
    file.Fd = openItself();
  struct stat now {};
  if (file.Fd < 0 || ::fstat(file.Fd, &now) != 0 || !SameFile(now, AItself))
    FailOn(APath, "no se pudo poner de nuevo en su lugar", "opening the file itself kept", errno);
  bool written = false;
  if (now.st_size != ACopy.st_size || !SameBytes(copy.Fd, file.Fd)) {
    if (::lseek(copy.Fd, 0, SEEK_SET) < 0 || ::lseek(file.Fd, 0, SEEK_SET) < 0 || !CopyBytes(copy.Fd, file.Fd) ||
        ::ftruncate(file.Fd, ACopy.st_size) != 0)
      FailOn(APath, "no se pudo escribir de nuevo", "writing the file itself kept back", errno);
    written = true;
  }
  const bool owned = now.st_uid == AKept.Owner && now.st_gid == AKept.Group;
  if (!owned && ::fchown(file.Fd, AKept.Owner, AKept.Group) != 0) {
    Log("Putting back " + APath + ": giving it its owner: " + SystemText(errno), llError);
    AddNote(ANotes, OwnerNotGivenBack(AKept));
  }
  if ((!owned || (now.st_mode & 07777) != (ACopy.st_mode & 07777)) && ::fchmod(file.Fd, ACopy.st_mode & 07777) != 0)
    FailOn(APath, "no se pudo poner de nuevo en su lugar", "giving the file itself kept its mode", errno);
  if (written || now.st_mtim.tv_sec != ACopy.st_mtim.tv_sec || now.st_mtim.tv_nsec != ACopy.st_mtim.tv_nsec) {
    const struct timespec times[2] = {ACopy.st_atim, ACopy.st_mtim};
    if (::futimens(file.Fd, times) != 0 || ::fsync(file.Fd) != 0)
      FailOn(APath, "no se pudo escribir de nuevo", "flushing the file itself kept", errno);
  }
}

// Puts the symbolic link AText back at APath: made under a temporary name
// beside it and renamed over what is there.
void PutLinkBack(const std::string& APath, const std::string& AText) {
  std::string temp;
  for (int attempt = 0;; ++attempt) {
    temp = TemporaryNameFor(APath);
    if (::symlink(AText.c_str(), temp.c_str()) == 0) break;
    if (errno == EEXIST && attempt < 100) continue;
    FailOn(APath, "no se pudo poner de nuevo su enlace simbólico", "making the link " + temp, errno);
  }
  if (::rename(temp.c_str(), APath.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    FailOn(APath, "no se pudo poner de nuevo su enlace simbólico", "renaming " + temp + " over it", error);
  }
}

// The text of the symbolic link at APath; empty when there is none.
std::string LinkText(const std::string& APath) {
  std::error_code ec;
  const fs::path to = fs::read_symlink(APath, ec);
  return ec ? std::string() : to.string();
}

// Puts a change of a journal of the previous version back as that version
// did, but for a link at the target: such a journal does not say whether
// its user's link stood there before or the run put it there, so nothing is
// written through it.
bool PutBackUnrecorded(const TJournalCopies& ACopies, const TFileChanged& AChange, const struct stat& ACopy,
                       bool AThere, const struct stat& ATarget, TempFileBatch& AWritten) {
  const std::string& path = AChange.Path;
  const std::string& name = AChange.Copy.Name;
  const bool link = AThere && S_ISLNK(ATarget.st_mode);
  if (!link && LinkBack(ACopies, name, ACopy, path)) return false;
  if (AThere && HoldsTheCopy(ACopies, name, ACopy, path)) return false;
  if (link)
    Fail(path,
         "en su lugar hay un enlace simbólico, que no se siguió: revise a dónde lleva y, si hace falta, ponga el "
         "archivo de vuelta a mano desde su copia " + Quoted(ACopies.Path + "/" + name),
         "a symbolic link stands at it, and a journal of the previous version does not say whether it did before");
  std::string notes;
  WriteBack(ACopies, name, ACopy, path, AWritten, nullptr, notes);
  return true;
}

// Puts one file change back as far as renames go; true when its file was
// written anew into AWritten, to be put in place at its Keep(). ANotes gets
// what is told of a file put back, but not whole (an owner, names).
bool PutBack(const TJournalCopies& ACopies, const TFileChanged& AChange, TempFileBatch& AWritten,
             std::string& ANotes) {
  const std::string& path = AChange.Path;
  const TKeptCopy& kept = AChange.Copy;
  struct stat target {};
  const bool there = ::lstat(path.c_str(), &target) == 0;
  if (!there && errno != ENOENT && errno != ENOTDIR)
    FailOn(path, "no se pudo ver cómo quedó", "looking at it", errno);
  if (kept.Name.empty()) {
    // It was not there before the run (a link the run made there goes
    // itself).
    if (!there) return false;
    std::error_code ec;
    if (S_ISDIR(target.st_mode)) fs::remove_all(path, ec);
    else if (::unlink(path.c_str()) != 0) ec.assign(errno, std::generic_category());
    if (ec) FailOn(path, "no se pudo borrar", "removing it", ec.value());
    return false;
  }
  const struct stat copy =
      LookAtCopy(ACopies, path, kept.Name, kept.Known ? kept.Inode : 0, there ? &target : nullptr);
  // Still the copy's own file: the run never replaced it (or an earlier
  // undo already put it back).
  if (there && SameFile(target, copy)) return false;
  if (!kept.Known) return PutBackUnrecorded(ACopies, AChange, copy, there, target, AWritten);

  if (!kept.Link.empty()) {
    // Its user's link stood there, and the change went through it: the link
    // comes back when something else took its place, and the file it leads
    // to gets the copy's bytes, as the change wrote them there.
    if (!there || !S_ISLNK(target.st_mode) || LinkText(path) != kept.Link) PutLinkBack(path, kept.Link);
    if (HoldsTheCopy(ACopies, kept.Name, copy, path)) return false;
    WriteBack(ACopies, kept.Name, copy, path, AWritten, &kept, ANotes);
    return true;
  }

  // A plain file stood there: whatever stands there now, the run's file or
  // a symbolic link it made, is replaced, never followed.
  if (!kept.Itself.empty()) {
    const struct stat itself = LookAtCopy(ACopies, path, kept.Itself, kept.ItselfInode);
    RestoreItself(ACopies, kept, itself, copy, path, ANotes);
    if (there && SameFile(target, itself)) return false;
    if (!LinkBack(ACopies, kept.Itself, itself, path))
      Fail(path, "no se pudo poner de nuevo en su lugar: su carpeta ya no está en el disco de su copia",
           "the file itself kept cannot be linked back");
    return false;
  }
  // A copy of bytes of a file of several names goes back only when the run
  // changed the file: putting it back parts the names.
  if (kept.Names > 1 && there && !S_ISLNK(target.st_mode) && HoldsTheCopy(ACopies, kept.Name, copy, path))
    return false;
  if (copy.st_uid != kept.Owner || copy.st_gid != kept.Group) {
    // A copy of bytes takes the owner recorded before it goes back (the
    // keeping could not give it, or another user runs this undo); the
    // change of owner clears the set-id bits, which its mode gives back.
    if (::fchownat(ACopies.Folder, kept.Name.c_str(), kept.Owner, kept.Group, AT_SYMLINK_NOFOLLOW) == 0) {
      ::fchmodat(ACopies.Folder, kept.Name.c_str(), copy.st_mode & 07777, 0);
    } else {
      Log("Putting back " + path + ": giving its copy the owner " + std::to_string(kept.Owner) + ":" +
              std::to_string(kept.Group) + ": " + SystemText(errno),
          llError);
      AddNote(ANotes, OwnerNotGivenBack(kept));
    }
  }
  if (kept.Names > 1) AddNote(ANotes, NamesParted(kept));
  if (LinkBack(ACopies, kept.Name, copy, path)) return false;
  // The copy is on another disk: written anew, after any link there goes,
  // so that nothing is written where the link leads.
  if (there && S_ISLNK(target.st_mode)) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      FailOn(path, "no se pudo quitar el enlace simbólico que hay en su lugar", "removing the link at it", errno);
  } else if (there && HoldsTheCopy(ACopies, kept.Name, copy, path)) {
    return false;
  }
  WriteBack(ACopies, kept.Name, copy, path, AWritten, &kept, ANotes);
  return true;
}

// Flushes the folder APath so that the names changed in it are on the disk;
// the system's errno when it cannot (a folder that is gone holds nothing to
// flush).
int FlushFolder(const std::string& APath) {
  TFd folder{::open(APath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.Fd < 0) return errno == ENOENT ? 0 : errno;
  return ::fsync(folder.Fd) == 0 ? 0 : errno;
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

}  // namespace

// ---- Reading a line's fields

TJournalFields::TJournalFields(const nlohmann::json& ALine, std::string AWhat) : FLine(ALine), FWhat(std::move(AWhat)) {
  if (!FLine.is_object()) Refuse("no es un objeto");
}

void TJournalFields::Refuse(const std::string& AReason) const { throw EJournalForm(FWhat + " " + AReason); }

bool TJournalFields::Has(const char* AKey) const { return FLine.contains(AKey); }

const nlohmann::json& TJournalFields::At(const char* AKey, bool (nlohmann::json::*AIs)() const noexcept,
                                         const char* AType) {
  const auto it = FLine.find(AKey);
  if (it == FLine.end()) Refuse("no tiene el campo \"" + std::string(AKey) + "\"");
  if (!((*it).*AIs)()) Refuse("tiene el campo \"" + std::string(AKey) + "\" que no es " + AType);
  FRead.emplace_back(AKey);
  return *it;
}

std::string TJournalFields::Text(const char* AKey) {
  return At(AKey, &nlohmann::json::is_string, "un texto").get<std::string>();
}

std::string TJournalFields::Name(const char* AKey) {
  std::string text = Text(AKey);
  if (text.empty()) Refuse("tiene el campo \"" + std::string(AKey) + "\" vacío");
  return text;
}

std::string TJournalFields::Path(const char* AKey) {
  std::string path = Text(AKey);
  if (path.empty() || path.front() != '/') Refuse("tiene el campo \"" + std::string(AKey) + "\" que no es una ruta completa");
  RefuseControlCharacters(AKey, path);
  return path;
}

std::string TJournalFields::PathText(const char* AKey) {
  std::string text = Name(AKey);
  RefuseControlCharacters(AKey, text);
  return text;
}

void TJournalFields::RefuseControlCharacters(const char* AKey, const std::string& AText) const {
  // A NUL would end the path the system acts on before the end of the one
  // the messages name.
  if (HasControlCharacter(AText))
    Refuse("tiene el campo \"" + std::string(AKey) + "\" con caracteres de control, que ninguna ruta puede tener: " +
           Quoted(VisibleName(AText)));
}

bool TJournalFields::Flag(const char* AKey) { return At(AKey, &nlohmann::json::is_boolean, "sí o no").get<bool>(); }

int64_t TJournalFields::Integer(const char* AKey, int64_t AMin, int64_t AMax) {
  const nlohmann::json& value = At(AKey, &nlohmann::json::is_number_integer, "un número entero");
  // An unsigned value above the signed range is out of every range here.
  if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(AMax))
    Refuse("tiene el campo \"" + std::string(AKey) + "\" fuera de su rango");
  const int64_t number = value.get<int64_t>();
  if (number < AMin || number > AMax) Refuse("tiene el campo \"" + std::string(AKey) + "\" fuera de su rango");
  return number;
}

uint64_t TJournalFields::Unsigned(const char* AKey, uint64_t AMin) {
  const nlohmann::json& value = At(AKey, &nlohmann::json::is_number_integer, "un número entero");
  if (!value.is_number_unsigned() || value.get<uint64_t>() < AMin)
    Refuse("tiene el campo \"" + std::string(AKey) + "\" fuera de su rango");
  return value.get<uint64_t>();
}

const nlohmann::json& TJournalFields::Array(const char* AKey) {
  return At(AKey, &nlohmann::json::is_array, "una lista");
}

void TJournalFields::End() const {
  for (const auto& [key, value] : FLine.items())
    if (std::find(FRead.begin(), FRead.end(), key) == FRead.end())
      Refuse("tiene el campo \"" + key + "\", que este instalador no conoce");
}

bool CopyBytes(int AIn, int AOut) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(AIn, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    for (const char* p = buffer; p < buffer + got;) {
      const ssize_t put = ::write(AOut, p, static_cast<size_t>(buffer + got - p));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return false;
      p += put;
    }
  }
}

bool IsCopyName(std::string_view AName) {
  return !AName.empty() && AName.size() <= 9 &&
         std::all_of(AName.begin(), AName.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---- The changes, each kind side by side

void TFolderCreated::Write(nlohmann::json& ALine) const { ALine["path"] = Path; }
TFolderCreated TFolderCreated::Read(TJournalFields& AFields) { return {AFields.Path("path")}; }
std::string TFolderCreated::Describe() const { return "la carpeta " + Quoted(Path); }
void TFolderCreated::Undo(const TJournalCopies&) const { RemoveTree(Path); }

void TFileChanged::Write(nlohmann::json& ALine) const {
  ALine["path"] = Path;
  if (Copy.Name.empty()) return;
  ALine["copy"] = Copy.Name;
  if (!Copy.Known) return;
  ALine["inode"] = Copy.Inode;
  ALine["owner"] = Copy.Owner;
  ALine["group"] = Copy.Group;
  if (Copy.Names > 1) ALine["names"] = Copy.Names;
  if (!Copy.Itself.empty()) {
    ALine["itself"] = Copy.Itself;
    ALine["itself-inode"] = Copy.ItselfInode;
  }
  if (!Copy.Link.empty()) ALine["link"] = Copy.Link;
}
TFileChanged TFileChanged::Read(TJournalFields& AFields) {
  TFileChanged change{AFields.Path("path"), {}};
  if (!AFields.Has("copy")) return change;
  TKeptCopy& copy = change.Copy;
  copy.Name = AFields.Text("copy");
  if (!IsCopyName(copy.Name)) AFields.Refuse("nombra una copia que no es de su carpeta de copias");
  // A journal of the previous version records the name alone.
  if (!AFields.Has("inode")) return change;
  copy.Known = true;
  copy.Inode = AFields.Unsigned("inode", 1);
  copy.Owner = static_cast<uint32_t>(AFields.Integer("owner", 0, std::numeric_limits<uint32_t>::max()));
  copy.Group = static_cast<uint32_t>(AFields.Integer("group", 0, std::numeric_limits<uint32_t>::max()));
  if (AFields.Has("names")) copy.Names = AFields.Unsigned("names", 2);
  if (AFields.Has("itself")) {
    copy.Itself = AFields.Text("itself");
    if (!IsCopyName(copy.Itself) || copy.Itself == copy.Name)
      AFields.Refuse("nombra una copia que no es de su carpeta de copias");
    copy.ItselfInode = AFields.Unsigned("itself-inode", 1);
  }
  if (AFields.Has("link")) copy.Link = AFields.PathText("link");
  return change;
}
std::string TFileChanged::Describe() const { return "el archivo " + Quoted(Path); }
void TFileChanged::Undo(const TJournalCopies& ACopies) const {
  TFilePutBacks batch(ACopies);
  batch.Add(0, *this);
  const TFilePutBacks::TSettled settled = batch.Settle({});
  if (!settled.Failed.empty()) throw EInOutError(settled.Failed.front().Why);
}

bool TFilePutBacks::Add(size_t AIndex, const TFileChanged& AChange) {
  if (FChanges.size() >= kPutBackBatchFiles ||
      !FPaths.insert(fs::path(AChange.Path).lexically_normal().string()).second)
    return false;
  FChanges.emplace_back(AIndex, AChange);
  return true;
}

TFilePutBacks::TSettled TFilePutBacks::Settle(const std::function<void(const std::string&)>& AOnEach) {
  // A write cut off (of the run, or of an undo) left its temporary files
  // beside the targets, or beside the file that its user's link at one
  // leads to (a link the run made is never followed): one look a folder.
  std::unordered_map<std::string, std::unordered_set<std::string>> names;
  for (const auto& [index, change] : FChanges) {
    names[FolderOf(change.Path)].insert(fs::path(change.Path).filename().string());
    if (change.Copy.Known && change.Copy.Link.empty()) continue;
    const fs::path to = LinkDestination(change.Path);
    names[FolderOf(to.string())].insert(to.filename().string());
  }
  for (const auto& [folder, inFolder] : names) RemoveStaleTempFiles(folder, inFolder);
  // Each change in order; what is written anew goes in place at once below.
  std::vector<std::string> failed(FChanges.size());
  std::vector<std::string> notes(FChanges.size());
  std::vector<size_t> written;
  TempFileBatch files;
  for (size_t k = 0; k < FChanges.size(); ++k) {
    const TFileChanged& change = FChanges[k].second;
    try {
      if (AOnEach) AOnEach(change.Describe());
    } catch (...) {
      // What a listener does with the news does not stop the undo.
    }
    try {
      if (PutBack(FCopies, change, files, notes[k])) written.push_back(k);
    } catch (const std::exception& e) {
      failed[k] = e.what();
    }
  }
  if (!written.empty()) {
    try {
      files.Keep();
    } catch (const ETempFileError& e) {
      // Which of them went in place is not known: none is noted, and the
      // next try writes them again.
      Log("Putting back the files written anew: " + e.Message(), llError);
      for (const size_t k : written)
        if (failed[k].empty())
          failed[k] = "no se pudo poner de nuevo en su lugar: revise que su disco tenga espacio y funcione";
    }
  }
  // One flush of each folder makes its renames and removals durable, also
  // those of an earlier try that was cut off before its notes.
  std::unordered_map<std::string, int> flushed;
  for (size_t k = 0; k < FChanges.size(); ++k) {
    if (!failed[k].empty()) continue;
    const std::string folder = FolderOf(FChanges[k].second.Path);
    auto [at, fresh] = flushed.try_emplace(folder, 0);
    if (fresh) {
      at->second = FlushFolder(folder);
      if (at->second != 0) Log("Flushing the folder " + folder + ": " + SystemText(at->second), llError);
    }
    if (at->second != 0) failed[k] = "no quedó guardado en el disco: " + Refusal(at->second);
  }
  TSettled settled;
  for (size_t k = 0; k < FChanges.size(); ++k) {
    if (!failed[k].empty()) {
      settled.Failed.push_back({FChanges[k].first, FChanges[k].second.Describe(), std::move(failed[k])});
      continue;
    }
    settled.Done.push_back(FChanges[k].first);
    if (!notes[k].empty())
      settled.Otherwise.push_back({FChanges[k].first, FChanges[k].second.Describe(), std::move(notes[k])});
  }
  FChanges.clear();
  FPaths.clear();
  return settled;
}

void TServiceRegistered::Write(nlohmann::json& ALine) const { ALine["name"] = Name; }
TServiceRegistered TServiceRegistered::Read(TJournalFields& AFields) { return {AFields.Name("name")}; }
std::string TServiceRegistered::Describe() const { return "el servicio " + Quoted(Name); }
void TServiceRegistered::Undo(const TJournalCopies&) const {
  if (FindService(Name)) RemoveInstalledService(Name);
}

void TServiceStarted::Write(nlohmann::json& ALine) const { ALine["name"] = Name; }
TServiceStarted TServiceStarted::Read(TJournalFields& AFields) { return {AFields.Name("name")}; }
std::string TServiceStarted::Describe() const { return "el servicio " + Quoted(Name) + " en ejecución"; }
void TServiceStarted::Undo(const TJournalCopies&) const { StopInstalledService(Name); }

void TUninstallWritten::Write(nlohmann::json& ALine) const {
  nlohmann::json values = nlohmann::json::array();
  for (const auto& [name, value] : Values)
    values.push_back({{"name", name}, {"type", static_cast<int>(value.type)}, {"text", value.text}, {"number", value.number}});
  ALine["name"] = Name;
  ALine["key"] = Key;
  ALine["existed"] = Existed;
  ALine["values"] = std::move(values);
  if (!CreatedFrom.empty()) ALine["created"] = CreatedFrom;
}
TUninstallWritten TUninstallWritten::Read(TJournalFields& AFields) {
  TUninstallWritten change;
  change.Name = AFields.Name("name");
  change.Key = AFields.Name("key");
  change.Existed = AFields.Flag("existed");
  for (const nlohmann::json& line : AFields.Array("values")) {
    TJournalFields value(line, "un valor de la entrada de desinstalación");
    win::RegistryValue v;
    const int64_t type = value.Integer("type", 1, 4);
    if (type != static_cast<int>(win::RegistryValueType::String) &&
        type != static_cast<int>(win::RegistryValueType::ExpandString) &&
        type != static_cast<int>(win::RegistryValueType::DWord))
      value.Refuse("tiene un tipo que este instalador no conoce");
    v.type = static_cast<win::RegistryValueType>(type);
    v.text = value.Text("text");
    v.number = static_cast<uint32_t>(value.Integer("number", 0, std::numeric_limits<uint32_t>::max()));
    std::string name = value.Text("name");
    value.End();
    change.Values.emplace_back(std::move(name), std::move(v));
  }
  if (AFields.Has("created")) change.CreatedFrom = AFields.Name("created");
  return change;
}
std::string TUninstallWritten::Describe() const { return "la entrada de desinstalación " + Quoted(Name); }
void TUninstallWritten::Undo(const TJournalCopies&) const {
  const win::RegistryHive machine = win::RegistryHive::LocalMachine();
  machine.DeleteKey(Key);
  // The keys above it that the write created go too, innermost first, as
  // long as nothing else came into them.
  if (!CreatedFrom.empty()) {
    std::vector<std::string> names = win::SplitKeyPath(Key);
    const size_t outermost = win::SplitKeyPath(CreatedFrom).size();
    while (names.size() > outermost) {
      names.pop_back();
      std::string key;
      for (const std::string& name : names) key += "\\" + name;
      if (!machine.SubKeyNames(key).empty() || !machine.ValueNames(key).empty()) break;
      machine.DeleteKey(key);
    }
  }
  if (!Existed) return;
  if (!machine.OpenKey(Key, true)) throw EInOutError("no se pudo abrir la clave " + Quoted(Key));
  for (const auto& [name, value] : Values) machine.WriteValue(Key, name, value);
}

void TDatabaseCreated::Write(nlohmann::json& ALine) const {
  ALine["driver"] = DriverName(Database.Driver);
  ALine["server"] = Database.Server;
  ALine["port"] = Database.Port;
  ALine["user"] = Database.User;
  ALine["password"] = Database.Password;
  ALine["name"] = Database.Name;
}
TDatabaseCreated TDatabaseCreated::Read(TJournalFields& AFields) {
  TDatabaseCreated change;
  TJournalDatabase& d = change.Database;
  d.Driver = ParseDriverName(AFields.Text("driver"));
  if (d.Driver == drUnknow || d.Driver == drInterbase) AFields.Refuse("nombra un motor de base de datos que no conoce");
  d.Server = AFields.Text("server");
  d.Port = static_cast<int>(AFields.Integer("port", 0, 65535));
  d.User = AFields.Text("user");
  d.Password = AFields.Text("password");
  d.Name = AFields.Name("name");
  return change;
}
std::string TDatabaseCreated::Describe() const { return "la base de datos " + Quoted(Database.Name); }

namespace {

// What the undo learns of a MySQL database the first time it finds it,
// before its first drop: whether it has tables, and the triggers of each
// table (a drop refused for a trigger file's backup needs them, and by then
// the tables are gone).
struct TDatabaseLook {
  bool Tried = false;
  bool Known = false;  // the server answered the look
  bool HadTables = false;
  // The tables that had triggers, each with its triggers' names.
  std::map<std::string, std::vector<std::string>> Triggers;
};

// Runs AStep, a step of the drop that the drop can do without; false when
// the server refused it, which is logged as AWhat. A cancel or a lost
// connection goes on to the caller.
bool UnlessRefused(const std::string& AWhat, const std::function<void()>& AStep) {
  try {
    AStep();
    return true;
  } catch (const EAbort&) {
    throw;
  } catch (const db::EConnectionLost&) {
    throw;
  } catch (const std::exception& e) {
    Log(AWhat + ": " + e.what(), llError);
    return false;
  }
}

// Learns ALook of the database AName; a look the server does not answer is
// logged and leaves ALook unknown: the drop goes on without it.
void LookAtDatabase(TDataBaseConnection& ADb, const std::string& AName, TDatabaseLook& ALook) {
  ALook.Tried = true;
  const bool known = UnlessRefused("Looking at the tables and triggers of database " + AName, [&] {
    std::unique_ptr<TDataBaseQuery> query = ADb.CreateDBQuery();
    query->SetParamCheck(false);
    query->SetSQL(ADb.GetFixedStatement(
        "SELECT t.TABLE_NAME, g.TRIGGER_NAME FROM information_schema.TABLES t LEFT JOIN information_schema.TRIGGERS g "
        "ON g.EVENT_OBJECT_SCHEMA = t.TABLE_SCHEMA AND g.EVENT_OBJECT_TABLE = t.TABLE_NAME WHERE t.TABLE_SCHEMA = " +
        ADb.GetTextLiteral(AName)));
    query->Open();
    for (; !query->Eof(); query->Next()) {
      ALook.HadTables = true;
      const TDataBaseField trigger = query->FieldByName("TRIGGER_NAME");
      if (!trigger.IsNull()) ALook.Triggers[query->FieldByName("TABLE_NAME").AsString()].push_back(trigger.AsString());
    }
  });
  if (known) {
    ALook.Known = true;
    return;
  }
  ALook = TDatabaseLook();
  ALook.Tried = true;
}

// Clears the backups of trigger files that MariaDB (10.6 and later) can
// leave in the folder of the database AName and never removes
// ("<table>.TRG-", "<trigger>.TRN-"), for the tables and triggers of
// ATriggers, whose tables its drop removed: each table is made again, a
// minimal one under the same name, with the same triggers; a CREATE OR
// REPLACE of each trigger then backs up the table's .TRG file and the
// trigger's .TRN file over the stray copies and deletes its backups, and
// the table goes again. Only tables and triggers of AName are named.
void ClearTriggerBackups(TDataBaseConnection& ADb, const std::string& AName,
                         const std::map<std::string, std::vector<std::string>>& ATriggers) {
  const std::string in = "[" + AName + "].[";
  for (const auto& [table, triggers] : ATriggers) {
    ADb.Execute("CREATE TABLE " + in + table + "] (ID INT)");
    for (const char* create : {"CREATE TRIGGER ", "CREATE OR REPLACE TRIGGER "})
      for (const std::string& trigger : triggers)
        ADb.Execute(create + in + trigger + "] AFTER INSERT ON " + in + table + "] FOR EACH ROW BEGIN END");
    ADb.Execute("DROP TABLE " + in + table + "]");
  }
}

// MySQL's answer to a drop of a database it does not have (ER_DB_DROP_EXISTS).
constexpr unsigned kMySqlNoSuchDatabase = 1008;

// Drops the database AName on the server of AParams when the server lists
// it; on MySQL, the first time it finds it, it learns ALook first. With
// AClear it first clears the trigger files' backups of ALook's tables
// (ClearTriggerBackups); false when that clearing failed (logged), and the
// database was not dropped.
bool DropWhenListed(TConnection& AParams, const std::string& AName, TDatabaseLook& ALook, bool AClear) {
  std::unique_ptr<TDataBaseConnection> db = AParams.CreateDBConnection();
  db->SetNoUseParamsForExecute(true);
  db->SetParseQueryBeforeRun(true);
  db->Open();
  TCloseOnExit closer(*db);
  std::vector<std::string> names;
  db->GetDatabaseNames(names);
  if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, AName); })) return true;
  if (!ALook.Tried && db->Driver() == drMySQL) LookAtDatabase(*db, AName, ALook);
  if (AClear && !UnlessRefused("Clearing the trigger files' backups of database " + AName,
                                [&] { ClearTriggerBackups(*db, AName, ALook.Triggers); }))
    return false;
  try {
    db->Execute("DROP DATABASE [" + AName + "]");
  } catch (const std::exception& e) {
    // A name listed only in another case is another database on a MySQL
    // server that tells names apart by case: this one is gone already.
    if (db::MySqlErrorNumber(e.what()) != kMySqlNoSuchDatabase) throw;
    Log("Dropping database " + AName + ": the server has no such database (" + e.what() + ")", llWarning);
  }
  return true;
}

// Whether a drop failed because the MySQL server has not emptied the
// database's folder: error 1010 with the system's errno 39 (ENOTEMPTY on
// Linux), "Error dropping database (can't rmdir './qen_x', errno: 39
// "Directory not empty")".
bool FolderNotYetEmptied(const std::exception& AError) {
  const std::string_view text = AError.what();
  if (db::MySqlErrorNumber(text) != 1010) return false;
  static constexpr std::string_view kErrno = "errno: 39";
  const size_t at = text.find(kErrno);
  return at != std::string_view::npos &&
         (at + kErrno.size() == text.size() || !std::isdigit(static_cast<unsigned char>(text[at + kErrno.size()])));
}

// The folder of the database AName in the data folder of the MySQL server
// of AParams, quoted, as the server names them (@@datadir; the name in
// lower case where the server folds names, lower_case_table_names 1); when
// the server does not say, the folder's name and where to learn the rest.
std::string DatabaseFolderText(TConnection& AParams, const std::string& AName, const std::atomic<bool>* ACancel) {
  try {
    db::CancelScope scope(ACancel);
    std::unique_ptr<TDataBaseConnection> db = AParams.CreateDBConnection();
    db->Open();
    TCloseOnExit closer(*db);
    std::unique_ptr<TDataBaseQuery> query = db->CreateDBQuery();
    query->SetParamCheck(false);
    query->SetSQL("SELECT @@datadir AS datadir, @@lower_case_table_names AS folding");
    query->Open();
    std::string data = query->FieldByName("datadir").AsString();
    std::string folder = AName;
    if (query->FieldByName("folding").AsString() == "1")
      std::transform(folder.begin(), folder.end(), folder.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (data.empty()) throw EInOutError("the server gave no data folder");
    if (data.back() != '/' && data.back() != '\\') data += data.find('\\') != std::string::npos ? '\\' : '/';
    return Quoted(data + folder);
  } catch (const std::exception& e) {
    Log("Asking the server for the data folder of database " + AName + ": " + e.what(), llError);
    return Quoted(AName) + " de la carpeta de datos del servidor (la que da \"SELECT @@datadir\")";
  }
}

}  // namespace

// Drops the database the run created; nothing when it is not there (the run
// stopped before it was made, or an earlier undo dropped it). A server that
// answers but refuses the drop is asked again, kDatabaseDropTries times in
// all: a busy server refuses for reasons that pass. On MySQL a DROP
// DATABASE waits for every transaction that holds rows of InnoDB's
// statistics tables, whatever database they belong to, and gives up after
// innodb_lock_wait_timeout (1205) or ends a deadlock (1213). A refusal for
// good (no right to drop) only costs the pauses. A cancel ends any wait on
// the server at once and leaves the database for the next try.
//
// MariaDB (10.6 and later) now and then leaves a trigger file's backup
// ("<table>.TRG-", "<trigger>.TRN-") in a database's folder under
// concurrent DDL and never removes it; its drop then removes the tables and
// answers "Error dropping database (can't rmdir ..., errno: 39 "Directory
// not empty")" (1010). Before the first drop the undo learns which tables
// have triggers: on that answer it clears such backups through SQL
// (ClearTriggerBackups) and drops again at once. A database that had no
// tables (a later start, after an earlier drop removed them) leaves nothing
// SQL can clear: the answer is told at once, naming the folder and the
// files to remove by hand, as when the clearing fails. For any other
// database the answer is asked again until Waits().DatabaseDropFolderDeadline
// (the folder may be one the server is still emptying), the undo's listener
// hearing that it waits, and then told so.
void TDatabaseCreated::Undo(const TJournalCopies& ACopies) const {
  const TUndoControl none;
  const TUndoControl& control = ACopies.Control ? *ACopies.Control : none;
  TConnection params;
  params.SetDriver(DriverName(Database.Driver));
  params.SetServer(Database.Server);
  params.SetPort(Database.Port);
  params.SetUsername(Database.User);
  params.SetPassword(Database.Password);
  const std::string server = "el servidor " + params.Driver() + " en " + Quoted(ServerAddress(Database));
  const std::string tries = std::to_string(kDatabaseDropTries);
  const auto cancelled = [&] {
    Log("Dropping database " + Database.Name + ": cancelled while waiting on the server", llError);
    return EInOutError("se canceló la espera por " + server);
  };
  const auto folderLeft = [&] {
    return EInOutError(server + " borró las tablas de la base de datos pero no su carpeta, " +
                       DatabaseFolderText(params, Database.Name, control.Cancel) +
                       ": quedaron en ella archivos que el servidor no borra por sí mismo (copias de respaldo de "
                       "disparadores, \"*.TRG-\" y \"*.TRN-\"); en el equipo del servidor, borre esos archivos de esa "
                       "carpeta y vuelva a iniciar el asistente");
  };
  const auto tell = [&](const std::string& ANews) {
    if (!control.OnUndo) return;
    try {
      control.OnUndo(Describe() + ": " + ANews);
    } catch (...) {
      // What a listener does with the news does not stop the undo.
    }
  };
  const std::chrono::milliseconds folderDeadline = Waits().DatabaseDropFolderDeadline;
  const auto start = std::chrono::steady_clock::now();
  TDatabaseLook look;
  bool clear = false;    // the next try clears the trigger files' backups first
  bool cleared = false;  // a try did
  for (int attempt = 1;; ++attempt) {
    try {
      db::CancelScope scope(control.Cancel);
      const bool dropped = DropWhenListed(params, Database.Name, look, std::exchange(clear, false));
      if (dropped) return;
    } catch (const EAbort&) {
      throw cancelled();
    } catch (const db::EConnectError& e) {
      Log("Dropping database " + Database.Name + ": " + e.Message(), llError);
      throw EInOutError(server + " no respondió");
    } catch (const db::EConnectionLost& e) {
      Log("Dropping database " + Database.Name + ": " + e.Message(), llError);
      throw EInOutError("se perdió la conexión con " + server);
    } catch (const std::exception& e) {
      Log("Dropping database " + Database.Name + " (try " + std::to_string(attempt) + "): " + e.what(), llError);
      const bool folder = FolderNotYetEmptied(e);
      if (folder && !cleared && !look.Triggers.empty()) {
        clear = cleared = true;
        tell("el servidor dejó en su carpeta copias de respaldo de disparadores; se quitan y se intenta de nuevo "
             "(intento " + std::to_string(attempt + 1) + ")");
        continue;
      }
      if (folder && look.Known && !look.HadTables) throw folderLeft();
      const bool waiting = folder && std::chrono::steady_clock::now() - start < folderDeadline;
      if (attempt < kDatabaseDropTries || waiting) {
        if (folder) tell("el servidor aún no vacía su carpeta; se intenta de nuevo (intento " +
                         std::to_string(attempt + 1) + ")");
        if (!SleepUnlessCancelled(Waits().DatabaseDropRetryPause, control.Cancel)) throw cancelled();
        continue;
      }
      if (dynamic_cast<const db::ELockConflict*>(&e))
        throw EInOutError("otra conexión con " + server + " tenía bloqueados los datos que su borrado necesita en los " +
                          tries +
                          " intentos; revise que ningún otro programa esté creando, cambiando o borrando tablas en "
                          "ese servidor");
      if (folder) throw folderLeft();
      throw EInOutError(server + " no la pudo borrar en " + tries + " intentos: " + e.what());
    }
    // The clearing failed: what is left in the folder is for the technician.
    throw folderLeft();
  }
}

void TFolderMovedAside::Write(nlohmann::json& ALine) const {
  ALine["from"] = From;
  ALine["to"] = To;
}
TFolderMovedAside TFolderMovedAside::Read(TJournalFields& AFields) { return {AFields.Path("from"), AFields.Path("to")}; }
std::string TFolderMovedAside::Describe() const { return "la carpeta " + Quoted(From); }
void TFolderMovedAside::Undo(const TJournalCopies&) const {
  if (!Exists(To)) return;  // the move had not happened, or was undone
  if (Exists(From)) RemoveTree(From);
  std::error_code ec;
  fs::rename(To, From, ec);
  if (ec) throw EInOutError("no se pudo devolver desde " + Quoted(To) + ": " + ec.message());
}
void TFolderMovedAside::End() const noexcept {
  std::error_code ec;
  fs::remove_all(To, ec);
  if (ec) Log("Removing the folder " + To + " moved aside by the installation: " + ec.message(), llError);
  // Its parent goes too when nothing else is in it.
  std::error_code kept;
  fs::remove(fs::path(To).parent_path(), kept);
}

void TDatabaseLoaded::Write(nlohmann::json& ALine) const {
  ALine["driver"] = DriverName(Driver);
  ALine["server"] = Server;
  ALine["port"] = Port;
  ALine["name"] = Name;
}
TDatabaseLoaded TDatabaseLoaded::Read(TJournalFields& AFields) {
  TDatabaseLoaded change;
  change.Driver = ParseDriverName(AFields.Text("driver"));
  if (change.Driver != drMySQL && change.Driver != drMSSQL)
    AFields.Refuse("nombra un motor de base de datos que no conoce");
  change.Server = AFields.Text("server");
  change.Port = static_cast<int>(AFields.Integer("port", 0, 65535));
  change.Name = AFields.Name("name");
  return change;
}
std::string TDatabaseLoaded::Describe() const { return "la base de datos " + Quoted(Name) + " que se estaba cargando"; }
std::string TDatabaseLoaded::Kept() const {
  return "la base de datos " + Quoted(Name) + " del servidor " + DriverName(Driver) + " en " +
         Quoted(Server + (Port > 0 ? ":" + std::to_string(Port) : "")) +
         ", con las tablas que la carga alcanzó a llenar: la próxima instalación sigue la carga desde ellas (si "
         "prefiere empezar de cero, bórrela antes)";
}

std::vector<std::string> KeepUnfinishedLoads(const std::vector<TJournalChange>& AChanges) {
  std::vector<std::string> kept;
  for (const TJournalChange& change : AChanges)
    if (const auto* loaded = std::get_if<TDatabaseLoaded>(&change)) kept.push_back(loaded->Kept());
  return kept;
}

// ---- One change of any kind

nlohmann::json ChangeLine(const TJournalChange& AChange) {
  return std::visit(
      [](const auto& change) {
        nlohmann::json line = {{"op", std::string(change.Op)}};
        change.Write(line);
        return line;
      },
      AChange);
}

namespace {

template <typename TChange>
bool ReadAs(std::string_view AOp, TJournalFields& AFields, std::optional<TJournalChange>& AChange) {
  if (AOp != TChange::Op) return false;
  AChange = TChange::Read(AFields);
  return true;
}

template <typename... TChanges>
std::optional<TJournalChange> ReadAny(std::string_view AOp, TJournalFields& AFields, std::variant<TChanges...>*) {
  std::optional<TJournalChange> change;
  (ReadAs<TChanges>(AOp, AFields, change) || ...);
  return change;
}

}  // namespace

std::optional<TJournalChange> ReadChange(const nlohmann::json& ALine, const std::string& AWhat) {
  TJournalFields fields(ALine, AWhat);
  const std::string op = fields.Text("op");
  std::optional<TJournalChange> change = ReadAny(op, fields, static_cast<TJournalChange*>(nullptr));
  if (change) fields.End();
  return change;
}

std::string DescribeChange(const TJournalChange& AChange) {
  return std::visit([](const auto& change) { return change.Describe(); }, AChange);
}

void UndoChange(const TJournalChange& AChange, const TJournalCopies& ACopies) {
  std::visit([&](const auto& change) { change.Undo(ACopies); }, AChange);
}

void EndChange(const TJournalChange& AChange) noexcept {
  std::visit([](const auto& change) { change.End(); }, AChange);
}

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

}  // namespace qen
