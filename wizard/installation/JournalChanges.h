// The changes an installation run makes on this machine, as its journal
// records them: one type a kind of change, each with what it records, how
// it is written to the journal and read back (refusing what does not fit),
// how it is told in Spanish, how it is put back, and what the end of a run
// that keeps it does. TInstallJournal writes and reads the journal's lines;
// TInstallRun decides which change to record before it makes it.
//
// Every undo may run again over its own work when it was cut off before the
// journal noted it as done: putting one change back twice in a row changes
// nothing the first time did not.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "connections/Connections.h"
#include "core/Exception.h"
#include "platform/win/Registry.h"

namespace qen {

// A journal whose text this reader does not know: a damaged line, another
// version, an operation or field it does not know, a field of the wrong
// type or out of range. Its message says what, in Spanish.
QEN_DECLARE_EXCEPTION(EJournalForm, EInOutError)

// A database a run created, and how to reach its server again to drop it.
struct TJournalDatabase {
  TDriverOption Driver = drUnknow;
  std::string Server;
  int Port = 0;
  std::string User;
  std::string Password;
  std::string Name;
};

// The fields of one journal line, read by name and type once: each read
// raises EJournalForm when the field is missing or of another type or
// range, and End() when the line holds a field nobody read.
class TJournalFields {
public:
  // ALine is the line's object; AWhat names it in a reason ("la línea 3").
  TJournalFields(const nlohmann::json& ALine, std::string AWhat);
  std::string Text(const char* AKey);
  // A text that must not be empty.
  std::string Name(const char* AKey);
  // An absolute path. Neither reader of a path takes a control character
  // (HasControlCharacter).
  std::string Path(const char* AKey);
  // A path that may be relative (a link's text), not empty.
  std::string PathText(const char* AKey);
  bool Flag(const char* AKey);
  int64_t Integer(const char* AKey, int64_t AMin, int64_t AMax);
  // A number of 0 and up, to the top of 64 bits (an inode's).
  uint64_t Unsigned(const char* AKey, uint64_t AMin);
  const nlohmann::json& Array(const char* AKey);
  bool Has(const char* AKey) const;
  // Raises when the line holds a field that was not read.
  void End() const;
  [[noreturn]] void Refuse(const std::string& AReason) const;

private:
  const nlohmann::json& At(const char* AKey, bool (nlohmann::json::*AIs)() const noexcept, const char* AType);
  void RefuseControlCharacters(const char* AKey, const std::string& AText) const;
  const nlohmann::json& FLine;
  std::string FWhat;
  std::vector<std::string> FRead;
};

// Who hears an undo as it goes, and what ends its waits.
struct TUndoControl {
  // Hears each change as its undo starts ("la carpeta \"...\""), and again
  // with what keeps a change waiting ("la base de datos \"...\": ...").
  std::function<void(const std::string& AWhat)> OnUndo;
  // Once set, a wait on a server ends at once and its change stays in the
  // journal for the next try; the rest of the undo goes on. Null: the
  // waits run to their own ends.
  const std::atomic<bool>* Cancel = nullptr;
};

// Where an undo finds the kept copies of the files the run replaced: the
// run's copies folder, opened as a folder of its own (-1 when the run kept
// none, or the folder is gone), and its path for messages; and the undo's
// control (null: nobody hears it and nothing cancels it).
struct TJournalCopies {
  int Folder = -1;
  std::string Path;
  const TUndoControl* Control = nullptr;
};

// The folders a run created; the undo removes the outermost one with all it
// holds.
struct TFolderCreated {
  static constexpr std::string_view Op = "folder";
  std::string Path;

  void Write(nlohmann::json& ALine) const;
  static TFolderCreated Read(TJournalFields& AFields);
  std::string Describe() const;
  void Undo(const TJournalCopies& ACopies) const;
  void End() const noexcept {}
};

// What the journal records of a file kept before a change
// (TInstallJournal::KeepCopies), beside the name of its copy. Journals of
// the previous version record only the name: Known is false, and their
// copies are put back by the rules they were written under (a copy of one
// name, of this user; a link at the target is never written through).
struct TKeptCopy {
  // The copy in the copies folder: the file itself under a second name, or
  // a copy of its bytes with its mode, owner and times. Empty: the file was
  // not there.
  std::string Name;
  bool Known = false;
  // The copy's inode: the copy found under Name must be it, whatever its
  // owner and its other names.
  uint64_t Inode = 0;
  // The file itself, kept beside the copy of its bytes when a writer that
  // may change it in place changes a file with other names: the undo gives
  // it its bytes back and puts it back at its path, so that every name is
  // one file again. Empty when it was not kept.
  std::string Itself;
  uint64_t ItselfInode = 0;
  // How many names the file had, when a copy of its bytes stands for a file
  // of several names with no Itself (1 otherwise): putting such a copy back
  // parts the names, which is told.
  uint64_t Names = 1;
  // The file's owner and group, which a copy of its bytes takes when the
  // system allows it.
  uint32_t Owner = 0;
  uint32_t Group = 0;
  // The text of the symbolic link that stood at the path (its user's): the
  // change went through it, and its undo writes the file it leads to.
  // Empty: a plain file stood there, and a link found there at the undo
  // was put there since, so it is replaced, never followed.
  std::string Link;
};

// A file about to be written or removed: Copy names its kept copy in the
// copies folder when it was there before, empty when it was not. Its undo
// goes through TFilePutBacks (below), as a batch of one.
struct TFileChanged {
  static constexpr std::string_view Op = "file";
  std::string Path;
  TKeptCopy Copy;

  void Write(nlohmann::json& ALine) const;
  static TFileChanged Read(TJournalFields& AFields);
  std::string Describe() const;
  void Undo(const TJournalCopies& ACopies) const;
  void End() const noexcept {}
};

// A service the run registered (it was not registered before).
struct TServiceRegistered {
  static constexpr std::string_view Op = "service";
  std::string Name;

  void Write(nlohmann::json& ALine) const;
  static TServiceRegistered Read(TJournalFields& AFields);
  std::string Describe() const;
  void Undo(const TJournalCopies& ACopies) const;
  void End() const noexcept {}
};

// A service the run started (it was not running before).
struct TServiceStarted {
  static constexpr std::string_view Op = "service-start";
  std::string Name;

  void Write(nlohmann::json& ALine) const;
  static TServiceStarted Read(TJournalFields& AFields);
  std::string Describe() const;
  void Undo(const TJournalCopies& ACopies) const;
  void End() const noexcept {}
};

// An uninstall entry about to be written under Key; Existed with its values
// when it was there before. CreatedFrom is the outermost key above it that
// the write creates (empty when they were all there): the undo removes the
// keys it created that nothing else came to fill.
struct TUninstallWritten {
  static constexpr std::string_view Op = "uninstall";
  std::string Name;
  std::string Key;
  bool Existed = false;
  std::vector<std::pair<std::string, win::RegistryValue>> Values;
  std::string CreatedFrom;

  void Write(nlohmann::json& ALine) const;
  static TUninstallWritten Read(TJournalFields& AFields);
  std::string Describe() const;
  void Undo(const TJournalCopies& ACopies) const;
  void End() const noexcept {}
};

// How many times the undo tries to drop a database that a server refuses to
// drop (another session's lock; each try may wait the server's own lock
// time-out, 50 s on MySQL), Waits().DatabaseDropRetryPause apart. A MySQL
// server that has not emptied the database's folder yet is asked again
// until Waits().DatabaseDropFolderDeadline.
inline constexpr int kDatabaseDropTries = 3;

// A database the run created; the undo drops it when it is there.
struct TDatabaseCreated {
  static constexpr std::string_view Op = "database";
  TJournalDatabase Database;

  void Write(nlohmann::json& ALine) const;
  static TDatabaseCreated Read(TJournalFields& AFields);
  std::string Describe() const;
  void Undo(const TJournalCopies& ACopies) const;
  void End() const noexcept {}
};

// A folder moved aside from From to To until the run ends: the end of the
// run removes To, an undo moves it back.
struct TFolderMovedAside {
  static constexpr std::string_view Op = "moved";
  std::string From;
  std::string To;

  void Write(nlohmann::json& ALine) const;
  static TFolderMovedAside Read(TJournalFields& AFields);
  std::string Describe() const;
  void Undo(const TJournalCopies& ACopies) const;
  void End() const noexcept;
};

// A database on a server (MySQL, SQL Server) that the store load is about to
// fill. Its undo keeps it on purpose, with the tables loaded so far: the next
// installation's load goes on from them (the load's own notes, kept with the
// database's, say that it did not finish: StoreLoadNotes.h). No password is
// recorded, since the undo never reaches the server.
struct TDatabaseLoaded {
  static constexpr std::string_view Op = "database-load";
  TDriverOption Driver = drUnknow;
  std::string Server;
  int Port = 0;
  std::string Name;

  void Write(nlohmann::json& ALine) const;
  static TDatabaseLoaded Read(TJournalFields& AFields);
  std::string Describe() const;
  void Undo(const TJournalCopies&) const {}
  void End() const noexcept {}
  // What is told of it once an undo kept it, in Spanish: which database, on
  // which server, and why.
  std::string Kept() const;
};

using TJournalChange = std::variant<TFolderCreated, TFileChanged, TServiceRegistered, TServiceStarted,
                                    TUninstallWritten, TDatabaseCreated, TFolderMovedAside, TDatabaseLoaded>;

// The journal line of a change.
nlohmann::json ChangeLine(const TJournalChange& AChange);
// The change a line records; nothing when its "op" is not a change's (the
// journal's own records), EJournalForm when it is one but does not fit.
std::optional<TJournalChange> ReadChange(const nlohmann::json& ALine, const std::string& AWhat);
// What a change is, in Spanish, for a message ("el archivo \"...\"").
std::string DescribeChange(const TJournalChange& AChange);
void UndoChange(const TJournalChange& AChange, const TJournalCopies& ACopies);
void EndChange(const TJournalChange& AChange) noexcept;

// What is told of every store database being loaded among AChanges
// (TDatabaseLoaded) once an undo kept it (TDatabaseLoaded::Kept).
std::vector<std::string> KeepUnfinishedLoads(const std::vector<TJournalChange>& AChanges);

// Whether a kept copy's name is one a journal may hold: a plain name of
// digits, inside the run's own copies folder.
bool IsCopyName(std::string_view AName);

// Copies what is left to read of AIn to AOut; false, with errno set, when a
// read or a write fails.
bool CopyBytes(int AIn, int AOut);

// The most file changes put back together (as many as the batch copy puts
// in place together, kCopyBatchFiles).
inline constexpr size_t kPutBackBatchFiles = 4096;

// File changes put back together, with the economy of the copy that made
// them: only what was changed is touched, and a batch is made durable with
// one flush of each folder (and of each disk for a file written anew), not
// one a file.
//
// A kept copy is usually the old file itself under a second name (a hard
// link, TInstallJournal::KeepCopies): a target that is still that file was
// never changed, and nothing is put back. A changed one gets the copy's
// file back by a link under a temporary name renamed over it, which keeps
// its inode, mode, owner, times and other names; the copy keeps its name
// until the journal goes, so a try after one cut off finds the target
// already is its copy. A symbolic link the run put at the target is
// replaced the same way, never followed. A file itself kept beside a copy
// of its bytes first gets those bytes back in place. A copy on another disk
// than its target, or for a target that was its user's symbolic link, is
// written anew (through qen::TempFileBatch, with the copy's mode, owner and
// times). A kept copy that is not the file the journal recorded (another
// inode; for a journal of the previous version, one with another name
// besides) is refused: it may be someone else's file.
class TFilePutBacks {
public:
  explicit TFilePutBacks(const TJournalCopies& ACopies) : FCopies(ACopies) {}

  // Adds the change AIndex of the journal; false when the batch is full or
  // already holds its path: a path's changes go back one batch after the
  // other.
  bool Add(size_t AIndex, const TFileChanged& AChange);
  bool Empty() const { return FChanges.empty(); }

  struct TFailure {
    size_t Index;
    std::string What;  // "el archivo \"...\""
    std::string Why;   // in Spanish; the system's words go to the log
  };
  struct TSettled {
    // Back, and on the disk, in the order added.
    std::vector<size_t> Done;
    std::vector<TFailure> Failed;
    // Back, but not whole: an owner that could not be given back, names
    // that were parted (Why says which and what to do). Also in Done.
    std::vector<TFailure> Otherwise;
  };
  // Puts back the changes added, in the order added; AOnEach (may be empty)
  // hears each as its undo starts. The batch is empty afterwards.
  TSettled Settle(const std::function<void(const std::string& AWhat)>& AOnEach);

private:
  TJournalCopies FCopies;
  std::vector<std::pair<size_t, TFileChanged>> FChanges;
  std::unordered_set<std::string> FPaths;
};

// Whether the service is registered and not stopped; false when the
// service table cannot be read.
bool InstalledServiceRuns(const std::string& AServiceName);
// Stops the service when it runs: its process group gets SIGTERM, then,
// after Waits().ServiceStopDeadline, SIGKILL. Raises when it still runs.
void StopInstalledService(const std::string& AServiceName);
// Stops the service and removes it from the service table.
void RemoveInstalledService(const std::string& AServiceName);

}  // namespace qen
