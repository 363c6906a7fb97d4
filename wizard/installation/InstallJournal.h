// The journal of one installation run, kept on disk while the run goes on:
// each change the run is about to make on this machine is written, and
// flushed to the disk, before the change is made, together with what puts
// it back (a kept copy of a file it replaces, the values of an uninstall
// entry it overwrites). A run that ends (installed, or failed and undone)
// removes its journal. A journal that stays behind belongs to a run that did
// not end: the wizard was killed or the machine lost power half-way, or an
// undo could not put everything back. The next wizard undoes it
// (UndoLeftInstallations), exactly as a failed run undoes its own, before it
// counts which modules are installed.
//
// One file a run, "<folder>/run-XXXXXX.journal", JSON text a line: a first
// line naming the installation, its identifier and the journal's version,
// then one line a change (JournalChanges.h); an undo adds, flushed, a line
// for each change it has put back, so an undo cut off half-way goes on
// where it stopped and never puts a change back twice. The kept copies go
// into "run-XXXXXX.d/" beside it. The folder and files are closed to other
// users: a database entry holds the password needed to drop the database
// again, as the services' INI files hold it. The running wizard keeps an
// exclusive lock on its journal, so another wizard never undoes a run that
// is still going on.
//
// A journal is obeyed only when its folder and file are real (no link),
// belong to the user running the wizard and are closed to others, and its
// text is one this version writes; any other is left as it is, or set
// aside, and told.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "wizard/installation/JournalChanges.h"

namespace qen {

// The version of the journal's text this wizard writes and obeys.
inline constexpr int kInstallJournalVersion = 2;
// A journal that is being started is written under a name of its own
// ("run-XXXXXX.new") until it is whole and locked; one older than this was
// left by a wizard that died right then, and goes.
inline constexpr std::chrono::seconds kUnfinishedJournalStartAge{60};
// How many of its changes the box names when a journal is set aside, and
// how many items of a list of what could not be put back a message names
// (then how many more; the log names them all).
inline constexpr size_t kMaxToldChanges = 20;
// A quoted name (a path) in a told item longer than this many characters is
// shortened to its end, after "…": the file's own name stays.
inline constexpr size_t kMaxToldNameChars = 300;
// A told item longer than this many characters, once its names are
// shortened, keeps its beginning and its end.
inline constexpr size_t kMaxToldItemChars = 1000;

// What the next start found of a journal left in the folder.
struct TLeftInstallation {
  enum class TFate {
    Undone,    // undone by today's rules; Left says what could not be put back
    SetAside,  // its text is not one this wizard obeys: nothing undone, renamed aside
    Refused,   // not the wizard's own (a link, another owner, open to others): untouched
    Unopened,  // no running wizard holds it, but it cannot be opened to be written: untouched
  };
  TFate Fate = TFate::Undone;
  std::string Journal;       // the journal's path (the folder's, for a refused folder)
  std::string Installation;  // "del Punto de Venta"; empty when the journal does not say
  std::string Identifier;
  // True when the run never ended (the wizard was closed by force or the
  // machine stopped); false when its own undo had left things behind.
  bool Interrupted = true;
  // A run cut off whose undo by an earlier start did not finish: it was
  // cut short (the close question's Yes ended a wait on a server) or left
  // things behind.
  bool UndoCutShort = false;
  // What still could not be put back, in Spanish; empty when all was.
  std::vector<std::string> Left;
  // What the undo kept on purpose (a store database with the tables its
  // load filled), in Spanish, with why.
  std::vector<std::string> Kept;
  // What it put back, but not whole (TInstallJournal::UndoneOtherwise).
  std::vector<std::string> Otherwise;
  // Why it was set aside, refused or not opened, in Spanish (for one not
  // opened, with what to check).
  std::string Reason;
  // Set aside: what the journal says the run did, to be checked by hand
  // (at most kMaxToldChanges, then how many more); the name it was set aside
  // as, without the passwords it held; the folder of the copies it kept.
  std::vector<std::string> ToCheck;
  std::string SetAsideAs;
  std::string Copies;
  // Refused: the folder of the journals itself, not one journal.
  bool FolderRefused = false;
};

class TInstallJournal {
public:
  using TEntry = TJournalChange;

  // Starts the journal of a new run of AInstallation ("del Punto de Venta")
  // for the installation identifier AIdentifier, locked for this object's
  // lifetime. Raises a Spanish EExplainedError when it cannot be written.
  TInstallJournal(const std::string& AInstallation, const std::string& AIdentifier);
  // Lets the lock go; the file stays unless the run ended.
  ~TInstallJournal();
  TInstallJournal(const TInstallJournal&) = delete;
  TInstallJournal& operator=(const TInstallJournal&) = delete;

  // The entries of the changes, each to be written before its change is
  // made.
  static TEntry Folder(const std::string& APath);
  // A file about to be written or removed; ACopy is its kept copy
  // (KeepCopy) when it was there before. A name alone (empty when the file
  // was not there) records nothing else of it, as journals of the previous
  // version did.
  static TEntry File(const std::string& APath, const TKeptCopy& ACopy);
  static TEntry File(const std::string& APath, const std::string& ACopy);
  static TEntry ServiceRegistered(const std::string& AName);
  static TEntry ServiceStarted(const std::string& AName);
  // An uninstall entry about to be written under AKey; AExisted with its
  // values when it was there before.
  static TEntry UninstallEntry(const std::string& AName, const std::string& AKey, bool AExisted,
                               const std::vector<std::pair<std::string, win::RegistryValue>>& AValues,
                               const std::string& ACreatedFrom = "");
  static TEntry Database(const TJournalDatabase& ADatabase);
  // A store database on a server about to be loaded, kept on undo (its user
  // and password are not recorded).
  static TEntry DatabaseLoad(const TJournalDatabase& ADatabase);
  // A folder about to be moved aside from AFrom to ATo; the end of the run
  // removes ATo, an undo moves it back.
  static TEntry MovedFolder(const std::string& AFrom, const std::string& ATo);

  // Writes the entries and flushes them to the disk before it returns.
  void Append(const std::vector<TEntry>& AEntries);
  // How the files about to change will be changed. Replaced: only renamed
  // over or removed (the batch copy, a removal), so the old file itself
  // stays whole and is kept under a second name in the copies folder (a
  // hard link: no byte copied), whoever owns it and whatever other names it
  // has, when it is a plain file on the copies' disk. InPlace: by a writer
  // that may change the file itself (a mode, a rewrite), so its bytes are
  // copied, with its mode, owner (as far as the system lets this user give
  // it) and times; a file with other names is kept itself too, so that the
  // undo can give it its bytes back and bring every name back to one file.
  // A symbolic link at a path is recorded as such: the change goes through
  // it, and the file it leads to is copied.
  enum class TChange { InPlace, Replaced };
  // Keeps a copy of each file of APaths until the run ends, flushed to the
  // disk before it returns; answers the copies for File(), in order.
  std::vector<TKeptCopy> KeepCopies(const std::vector<std::string>& APaths, TChange AChange = TChange::InPlace);
  TKeptCopy KeepCopy(const std::string& APath) { return KeepCopies({APath}).front(); }
  // How many changes are in the journal.
  size_t Size() const { return FUndone.size(); }

  // Undoes every change not yet put back, in reverse order, noting each one
  // in the journal once it is back; answers what could not be put back, in
  // Spanish (empty when everything was). When everything was, the journal
  // is gone; otherwise it stays, for the next try. AControl's listener
  // hears each change as its undo starts, and its cancel ends a wait on a
  // server (TUndoControl). The changes are read back from the journal on
  // disk, a block at a time, and files go back a batch at a time
  // (TFilePutBacks), each batch noted with one write.
  std::vector<std::string> Undo(const TUndoControl& AControl = {});
  // What the last Undo put back, but not whole, in Spanish: a file that
  // could not be given back to its owner, names of a file that were parted.
  // Nothing of it is tried again.
  const std::vector<std::string>& UndoneOtherwise() const { return FOtherwise; }
  // The run ended with every change in place: the journal, its kept copies
  // and the folders it moved aside go. Never raises (what cannot be removed
  // goes to the log).
  void Finish() noexcept;
  // Notes the store databases the run was loading as kept on purpose
  // (KeepUnfinishedLoads) and names them, in Spanish, for the technician.
  std::vector<std::string> KeepLoads() const;

  // Where the kept copies are (named when they could not all go back).
  std::string CopiesFolder() const { return FFolder + "/" + FName + ".d"; }
  std::string Path() const;

  // What a change is, in Spanish, for a message ("el archivo \"...\"").
  static std::string Describe(const TEntry& AEntry) { return DescribeChange(AEntry); }

private:
  TInstallJournal() = default;
  friend std::vector<TLeftInstallation> UndoLeftInstallations(const TUndoControl& AControl);

  void Start(const std::string& AInstallation, const std::string& AIdentifier);
  // Writes ALines after the journal's last whole line and flushes them. A
  // write that fails leaves the journal as it was (or, when even that
  // fails, cuts off what it left before the next write) and raises.
  void Write(const std::string& ALines);
  // Notes that the changes AIndexes were put back, with one write flushed
  // to the disk.
  void MarkAll(const std::vector<size_t>& AIndexes);
  // Opens the copies folder, creating it when ACreate.
  int CopiesDescriptor(bool ACreate);
  // Writes the journal's end; when the disk has no room for it, cuts the
  // journal back to its first line, which says as much (nothing to undo).
  // False when neither could be done.
  bool WriteEnd() noexcept;
  // Removes the journal and its copies; AEnded: the journal says that
  // nothing is left to undo (WriteEnd), so its copies may go first.
  void Remove(bool AEnded = true) noexcept;
  // Ends what its changes of other kinds than files, not put back, leave
  // after a run that ended (EndChange).
  void EndChanges() const noexcept;

  std::string FFolder;  // the journals' folder
  std::string FName;    // "run-XXXXXX"
  int FDir = -1;        // the journals' folder, opened
  int FFd = -1;         // the journal, locked
  int FCopiesDir = -1;  // the copies folder, once opened
  // A start undoes the journal of a run that was cut off (it never
  // failed): an undo that leaves things says so.
  bool FInterrupted = false;
  off_t FSize = 0;      // the length of the journal's whole lines
  off_t FHeader = 0;    // the length of its first line
  bool FTorn = false;   // whether part of a line may follow them
  // One flag a change of the journal: put back. The changes themselves stay
  // on the disk (a run's files may be many thousands); only those of other
  // kinds than files, few, are held, with their place, for Finish().
  std::vector<bool> FUndone;
  std::vector<std::pair<size_t, TEntry>> FEnding;
  std::vector<std::string> FOtherwise;
  int FCopies = 0;
};

// The calls that put a journal's lines on the disk: write(2), fdatasync(2)
// and ftruncate(2), unless a test put others in their place
// (TScopedJournalDisk) to cut a write off part-way, as a full disk or a
// power cut does.
struct TJournalDisk {
  std::function<ssize_t(int AFd, const void* AData, size_t ASize)> Write;
  std::function<int(int AFd)> DataSync;
  std::function<int(int AFd, off_t ASize)> Truncate;
};

// Puts the calls ADisk has in place of the journal's for the object's
// lifetime (those it leaves empty stay the system's).
class TScopedJournalDisk {
public:
  explicit TScopedJournalDisk(TJournalDisk ADisk);
  ~TScopedJournalDisk();
  TScopedJournalDisk(const TScopedJournalDisk&) = delete;
  TScopedJournalDisk& operator=(const TScopedJournalDisk&) = delete;

private:
  TJournalDisk FPrevious;
};

// The folder of the journals: "QEN/InstallJournal" in the machine's common
// application data.
std::string InstallJournalFolder();

// Undoes every journal left in the folder by a run that no longer runs
// (one whose wizard still runs is left alone), and answers what it found.
// Never raises: a journal it cannot obey is told with the reason. Also
// removes what a cut-off write of the service table or the registry left
// beside them. AControl hears each change as its undo starts and can end a
// wait on a server (a change so cut short stays for the next start); the
// start runs it on a worker while the window shows it.
std::vector<TLeftInstallation> UndoLeftInstallations(const TUndoControl& AControl = {});

// What the technician is told of it, in Spanish. AWizardCloses: the
// technician chose to leave, and the wizard closes once it has told this,
// so what is left waits for the next start rather than for the module
// page.
std::string LeftInstallationText(const TLeftInstallation& ALeft, bool AWizardCloses = false);

// AText bounded for a message: each quoted name longer than
// kMaxToldNameChars keeps its end, and the whole, when longer than
// kMaxToldItemChars, its beginning and end.
std::string ToldText(const std::string& AText);
// The items joined with "; " for a message: the first kMaxToldChanges, each
// bounded (ToldText), then how many more there are.
std::string ToldList(const std::vector<std::string>& AItems);
// What an undo put back but not whole (TInstallJournal::UndoneOtherwise),
// as the sentence that follows what it did: " No se pudo devolver del
// todo: ...."; empty when there is nothing of it.
std::string UndoneOtherwiseText(const std::vector<std::string>& AOtherwise);
// Whether it was undone whole (told as news, not as a warning).
bool FullyUndone(const TLeftInstallation& ALeft);

}  // namespace qen
